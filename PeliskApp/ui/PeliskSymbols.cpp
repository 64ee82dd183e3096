#include "ui/PeliskSymbols.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <mutex>

namespace pelisk {

namespace {

// Drawn here: symbols Adwaita has nothing close to. 16 x 16 like Adwaita's
// symbolic icons; only the shape counts, the colour is painted over it.
struct DrawnSymbol {
    const char* name;
    const char* body;
};

constexpr DrawnSymbol drawn[] = {
    {"1.circle.fill",
     R"(<circle cx="8" cy="8" r="6.9" fill="none" stroke="#000" stroke-width="1.4"/>)"
     R"(<path d="M6.4 5.6 8.5 4.3v7.5" fill="none" stroke="#000" stroke-width="1.5" stroke-linejoin="round" stroke-linecap="round"/>)"},
    {"2.circle.fill",
     R"(<circle cx="8" cy="8" r="6.9" fill="none" stroke="#000" stroke-width="1.4"/>)"
     R"(<path d="M5.8 6.2a2.2 2.2 0 0 1 4.4 0c0 1.6-2.2 2.5-4.4 5.5h4.6" fill="none" stroke="#000" stroke-width="1.4" stroke-linejoin="round" stroke-linecap="round"/>)"},
    {"3.circle.fill",
     R"(<circle cx="8" cy="8" r="6.9" fill="none" stroke="#000" stroke-width="1.4"/>)"
     R"(<path d="M5.9 5.2a2.1 2.1 0 0 1 4.1.6c0 1.1-.9 1.9-2.1 1.9 1.3 0 2.3.8 2.3 2a2.2 2.2 0 0 1-4.3.7" fill="none" stroke="#000" stroke-width="1.4" stroke-linejoin="round" stroke-linecap="round"/>)"},
    {"bitcoinsign.circle.fill",
     R"(<circle cx="8" cy="8" r="6.9" fill="none" stroke="#000" stroke-width="1.4"/>)"
     R"(<path d="M6 4.6v6.8M6 4.6h2.4a1.6 1.6 0 0 1 0 3.2H6M6 7.8h2.8a1.8 1.8 0 0 1 0 3.6H6M6.9 3.4v1.2M6.9 11.4v1.2M8.5 3.4v1.2M8.5 11.4v1.2" fill="none" stroke="#000" stroke-width="1.2"/>)"},
    {"creditcard.fill",
     R"(<path d="M3 2.5h10a2 2 0 0 1 2 2v1H1v-1a2 2 0 0 1 2-2zM1 7.5h14v4a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2zM3 10h3v1.5H3z" fill="#000" fill-rule="evenodd"/>)"},
    {"curlybraces.square.fill",
     R"(<rect x="1.2" y="1.2" width="13.6" height="13.6" rx="3" fill="none" stroke="#000" stroke-width="1.4"/>)"
     R"(<path d="M6.6 4.4c-1 0-1.5.5-1.5 1.5v1c0 .6-.4 1.1-1 1.1.6 0 1 .5 1 1.1v1c0 1 .5 1.5 1.5 1.5M9.4 4.4c1 0 1.5.5 1.5 1.5v1c0 .6.4 1.1 1 1.1-.6 0-1 .5-1 1.1v1c0 1-.5 1.5-1.5 1.5" fill="none" stroke="#000" stroke-width="1.2"/>)"},
    {"cylinder.split.1x2.fill",
     R"(<ellipse cx="8" cy="3.5" rx="6" ry="2.5" fill="#000"/>)"
     R"(<path d="M2 5.6v2.6c0 1.4 2.7 2.5 6 2.5s6-1.1 6-2.5V5.6c0 1.4-2.7 2.5-6 2.5S2 7 2 5.6zM2 10.4v2.1c0 1.4 2.7 2.5 6 2.5s6-1.1 6-2.5v-2.1c0 1.4-2.7 2.5-6 2.5s-6-1.1-6-2.5z" fill="#000"/>)"},
    {"lock.doc.fill",
     R"(<path d="M3.4 1.4h5.2l4 4v9.2H3.4z" fill="none" stroke="#000" stroke-width="1.3" stroke-linejoin="round"/>)"
     R"(<rect x="5.4" y="8.4" width="5.2" height="4.2" rx=".8" fill="#000"/>)"
     R"(<path d="M6.5 8.6V7.4a1.5 1.5 0 0 1 3 0v1.2" fill="none" stroke="#000" stroke-width="1.1"/>)"},
    {"theatermasks.fill",
     R"(<path d="M1 2.4c2-1 5-1 7 0v4.2c0 2.6-1.6 4.6-3.5 4.6S1 9.2 1 6.6zM3 5h1.2v1H3zM5 5h1.2v1H5z" fill="#000" fill-rule="evenodd"/>)"
     R"(<path d="M9.2 5.6c1.8-.8 4-.8 5.8 0v3.8c0 2.6-1.4 4.6-2.9 4.6s-2.9-2-2.9-4.6z" fill="none" stroke="#000" stroke-width="1.2"/>)"},
    {"flame.fill",
     R"(<path d="M8 1c.6 2.6 4.5 4.4 4.5 8.4A4.5 4.5 0 0 1 3.5 9.6c0-1.7.9-3 2-3.8-.1 1.3.4 2.3 1.3 2.8C6.6 6 7.3 3.4 8 1z" fill="#000"/>)"},
    {"sparkles",
     R"(<path d="M6 1l1.2 3.8L11 6 7.2 7.2 6 11 4.8 7.2 1 6l3.8-1.2zM12 9l.7 1.8 1.8.7-1.8.7L12 14l-.7-1.8-1.8-.7 1.8-.7z" fill="#000"/>)"},
    {"wand.and.stars",
     R"(<path d="M2 14l8-8" stroke="#000" stroke-width="1.8" stroke-linecap="round"/>)"
     R"(<path d="M11 1l.8 2.2L14 4l-2.2.8L11 7l-.8-2.2L8 4l2.2-.8zM5 2l.5 1.1 1.1.5-1.1.5L5 5.2l-.5-1.1-1.1-.5 1.1-.5zM13 9l.5 1.1 1.1.5-1.1.5-.5 1.1-.5-1.1-1.1-.5 1.1-.5z" fill="#000"/>)"},
    {"globe",
     R"(<g fill="none" stroke="#000" stroke-width="1.2"><circle cx="8" cy="8" r="6.6"/><ellipse cx="8" cy="8" rx="2.9" ry="6.6"/>)"
     R"(<path d="M1.4 8h13.2M2.6 4.6h10.8M2.6 11.4h10.8"/></g>)"},
    {"safari.fill",
     R"(<circle cx="8" cy="8" r="6.6" fill="none" stroke="#000" stroke-width="1.2"/><path d="M11.2 4.8 9 9 4.8 11.2 7 7z" fill="#000"/>)"},
    {"info.circle.fill",
     R"(<path d="M8 1a7 7 0 1 1 0 14A7 7 0 0 1 8 1zM7.1 6.8v5.2h1.8V6.8zM8 3.6a1.1 1.1 0 1 0 0 2.2 1.1 1.1 0 0 0 0-2.2z" fill="#000" fill-rule="evenodd"/>)"},
    {"cpu.fill",
     R"(<rect x="4" y="4" width="8" height="8" rx="1.2" fill="#000"/>)"
     R"(<path d="M6 1.5V4M8 1.5V4M10 1.5V4M6 12v2.5M8 12v2.5M10 12v2.5M1.5 6H4M1.5 8H4M1.5 10H4M12 6h2.5M12 8h2.5M12 10h2.5" stroke="#000" stroke-width="1.1"/>)"},
    {"xmark.circle.fill",
     R"(<path d="M8 1a7 7 0 1 1 0 14A7 7 0 0 1 8 1zM5.2 4.2 4.2 5.2 7 8l-2.8 2.8 1 1L8 9l2.8 2.8 1-1L9 8l2.8-2.8-1-1L8 7z" fill="#000" fill-rule="evenodd"/>)"},
    {"checkmark.circle.fill",
     R"(<path d="M8 1a7 7 0 1 1 0 14A7 7 0 0 1 8 1zm3.3 4.1L7 9.4 4.9 7.3l-1.1 1.1L7 11.6l5.4-5.4z" fill="#000" fill-rule="evenodd"/>)"},
    {"chevron.up.chevron.down",
     R"(<path d="M4.5 6 8 2.5 11.5 6M4.5 10 8 13.5 11.5 10" fill="none" stroke="#000" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"/>)"},
    {"chevron.down",
     R"(<path d="M3.5 6 8 10.5 12.5 6" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
    {"dot.radiowaves.left.and.right",
     R"(<circle cx="8" cy="8" r="1.7" fill="#000"/>)"
     R"(<path d="M5.4 5.2a4 4 0 0 0 0 5.6M10.6 5.2a4 4 0 0 1 0 5.6M3.2 3a7.1 7.1 0 0 0 0 10M12.8 3a7.1 7.1 0 0 1 0 10" fill="none" stroke="#000" stroke-width="1.4" stroke-linecap="round"/>)"},
    {"point.3.connected.trianglepath.dotted",
     R"(<path d="M8 3.4 3.6 12M8 3.4l4.4 8.6M4.6 12.6h6.8" fill="none" stroke="#000" stroke-width="1.2" stroke-dasharray="1.3 1.3"/>)"
     R"(<circle cx="8" cy="3" r="2" fill="#000"/><circle cx="3" cy="12.7" r="2" fill="#000"/><circle cx="13" cy="12.7" r="2" fill="#000"/>)"},
    {"tag.fill",
     R"(<path d="M1.5 2.2v5l7.3 7.3 5.7-5.7-7.3-7.3h-5a.7.7 0 0 0-.7.7zM4.6 3.4a1.2 1.2 0 1 1 0 2.4 1.2 1.2 0 0 1 0-2.4z" fill="#000" fill-rule="evenodd"/>)"},
};

// Shields told apart by the mark inside one outline.
constexpr const char* shieldOutline =
    R"(<path d="M8 1.3 2.5 3.3v4.2c0 3.3 2.3 5.9 5.5 7.2 3.2-1.3 5.5-3.9 5.5-7.2V3.3z" fill="none" stroke="#000" stroke-width="1.3" stroke-linejoin="round"/>)";
constexpr DrawnSymbol shields[] = {
    {"bolt.shield.fill", R"(<path d="M8.9 3.9 5.6 8.6h2.2l-.7 3.5 3.3-4.7H8.2z" fill="#000"/>)"},
    {"checkmark.shield",
     R"(<path d="M5.4 7.9 7.3 9.8l3.4-3.7" fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)"},
    {"checkmark.shield.fill",
     R"(<path d="M5.4 7.9 7.3 9.8l3.4-3.7" fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)"},
    {"exclamationmark.shield.fill",
     R"(<path d="M8 4.6v3.9" stroke="#000" stroke-width="1.6" stroke-linecap="round"/><circle cx="8" cy="10.7" r=".95" fill="#000"/>)"},
    {"lock.shield",
     R"(<rect x="5.5" y="7.3" width="5" height="3.9" rx=".7" fill="#000"/><path d="M6.5 7.5V6.4a1.5 1.5 0 0 1 3 0v1.1" fill="none" stroke="#000" stroke-width="1.1"/>)"},
    {"lock.shield.fill",
     R"(<rect x="5.5" y="7.3" width="5" height="3.9" rx=".7" fill="#000"/><path d="M6.5 7.5V6.4a1.5 1.5 0 0 1 3 0v1.1" fill="none" stroke="#000" stroke-width="1.1"/>)"},
    {"plus.shield.fill",
     R"(<path d="M8 5v5.4M5.3 7.7h5.4" stroke="#000" stroke-width="1.6" stroke-linecap="round"/>)"},
};

// Symbol name, Adwaita symbolic icon name.
constexpr const char* themed[][2] = {
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.down.doc.fill", "document-save-symbolic"},
    {"arrow.right.circle.fill", "go-next-symbolic"},
    {"arrow.turn.down.right", "mail-forward-symbolic"},
    {"arrow.turn.left.up", "mail-reply-sender-symbolic"},
    {"arrow.up.arrow.down", "view-sort-ascending-symbolic"},
    {"arrow.up.arrow.down.square", "view-sort-descending-symbolic"},
    {"arrow.up.forward.circle.fill", "send-to-symbolic"},
    {"arrow.up.right.square.fill", "go-jump-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"bolt.fill", "thunderbolt-symbolic"},
    {"bolt.horizontal.circle.fill", "power-profile-performance-symbolic"},
    {"calendar.badge.checkmark", "x-office-calendar-symbolic"},
    {"calendar.badge.clock", "appointment-soon-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.seal.fill", "emblem-default-symbolic"},
    {"chevron.down.circle.fill", "pan-down-symbolic"},
    {"circle", "radio-symbolic"},
    {"circle.grid.2x3.fill", "view-app-grid-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"clock.badge.checkmark.fill", "preferences-system-time-symbolic"},
    {"doc.badge.gearshape", "document-properties-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"exclamationmark.arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    {"exclamationmark.lock.fill", "channel-insecure-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"externaldrive.fill.badge.checkmark", "drive-harddisk-symbolic"},
    {"eye.fill", "view-reveal-symbolic"},
    {"eye.slash.fill", "view-conceal-symbolic"},
    {"eyeglasses", "face-glasses-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"gearshape.2.fill", "emblem-system-symbolic"},
    {"hand.tap.fill", "input-touchpad-symbolic"},
    {"key.fill", "dialog-password-symbolic"},
    {"key.horizontal", "dialog-password-symbolic"},
    {"key.horizontal.fill", "dialog-password-symbolic"},
    {"key.radiowaves.forward.fill", "dialog-password-symbolic"},
    {"keyboard.badge.ellipsis", "input-keyboard-symbolic"},
    {"lifepreserver.fill", "help-browser-symbolic"},
    {"link", "insert-link-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"lock.magnifyingglass", "edit-find-symbolic"},
    {"lock.open.fill", "changes-allow-symbolic"},
    {"lock.rotation", "system-lock-screen-symbolic"},
    {"lock.trianglebadge.exclamationmark.fill", "changes-prevent-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"magnifyingglass.circle", "system-search-symbolic"},
    {"note.text", "text-x-generic-symbolic"},
    {"paperclip.badge.ellipsis", "mail-attachment-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"person.2.badge.key.fill", "system-users-symbolic"},
    {"person.crop.circle.fill", "avatar-default-symbolic"},
    {"person.text.rectangle.fill", "x-office-address-book-symbolic"},
    {"plus.circle.fill", "list-add-symbolic"},
    {"plus.square.on.square", "window-new-symbolic"},
    {"printer.fill", "printer-symbolic"},
    {"server.rack", "network-server-symbolic"},
    {"shield.lefthalf.filled", "security-medium-symbolic"},
    {"shield.lefthalf.filled.badge.checkmark", "security-high-symbolic"},
    {"shippingbox.and.arrow.backward.fill", "package-x-generic-symbolic"},
    {"shippingbox.fill", "package-x-generic-symbolic"},
    {"sidebar.right", "sidebar-show-right-symbolic"},
    {"slider.horizontal.3", "preferences-system-symbolic"},
    {"star.fill", "starred-symbolic"},
    {"terminal.fill", "utilities-terminal-symbolic"},
    {"textformat.abc", "format-text-plaintext-symbolic"},
    {"timer", "alarm-symbolic"},
    {"touchid", "auth-fingerprint-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"trash.slash", "edit-delete-symbolic"},
    {"trash.slash.fill", "edit-delete-symbolic"},
    {"tray", "mail-read-symbolic"},
    {"tray.and.arrow.down.fill", "folder-download-symbolic"},
    {"tray.full.fill", "folder-documents-symbolic"},
    {"wifi", "network-wireless-symbolic"},
    {"wifi.slash", "network-wireless-offline-symbolic"},
    {"xmark", "window-close-symbolic"},
};

struct Registry {
    QHash<QString, QByteArray> drawnSvg;
    QHash<QString, QString> themedName;
    QHash<QString, QString> themeFiles;  // Adwaita icon name -> file
    QStringList names;
};

// Adwaita keeps its scalable icons in one folder per context; the index is
// made once from every data folder that has the theme.
void indexTheme(Registry& r) {
    QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    dataDirs << QStringLiteral("/usr/share");
    for (const QString& data : dataDirs) {
        QDir scalable(data + QStringLiteral("/icons/Adwaita/scalable"));
        if (!scalable.exists()) continue;
        for (const QString& context : scalable.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            QDir dir(scalable.filePath(context));
            for (const QString& file : dir.entryList({QStringLiteral("*-symbolic.svg")}, QDir::Files)) {
                const QString icon = file.chopped(4);
                if (!r.themeFiles.contains(icon)) r.themeFiles.insert(icon, dir.filePath(file));
            }
        }
    }
}

const Registry& registry() {
    static const Registry r = [] {
        Registry made;
        const auto addDrawn = [&made](const char* name, const QByteArray& body) {
            made.drawnSvg.insert(
                QString::fromLatin1(name),
                QByteArrayLiteral(
                    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)") +
                    body + QByteArrayLiteral("</svg>"));
            made.names << QString::fromLatin1(name);
        };
        for (const auto& d : drawn) addDrawn(d.name, d.body);
        for (const auto& d : shields) addDrawn(d.name, QByteArray(shieldOutline) + d.body);
        for (const auto& t : themed) {
            made.themedName.insert(QString::fromLatin1(t[0]), QString::fromLatin1(t[1]));
            made.names << QString::fromLatin1(t[0]);
        }
        made.names.sort();
        indexTheme(made);
        return made;
    }();
    return r;
}

}  // namespace

namespace PeliskSymbols {

bool contains(const QString& name) {
    const Registry& r = registry();
    return r.drawnSvg.contains(name) || r.themedName.contains(name);
}

QStringList names() {
    return registry().names;
}

QByteArray svg(const QString& name) {
    const Registry& r = registry();
    if (auto d = r.drawnSvg.constFind(name); d != r.drawnSvg.constEnd()) return *d;
    const auto t = r.themedName.constFind(name);
    if (t == r.themedName.constEnd()) return {};
    const QString path = r.themeFiles.value(*t);
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QPixmap pixmap(const QString& name, qreal pixelSize, const QColor& color, qreal devicePixelRatio) {
    const int side = qMax(1, qRound(pixelSize * devicePixelRatio));
    // Painted in the colour the key names, so what is cached does not depend
    // on which of the colours sharing a key (frames of a fade) came first.
    const QColor keyed = QColor::fromRgba(color.rgba());
    const QString key = QStringLiteral("pelisk-symbol:%1:%2:%3").arg(name).arg(side).arg(keyed.rgba(), 8, 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    const QByteArray document = svg(name);
    QSvgRenderer renderer(document);
    if (document.isEmpty() || !renderer.isValid()) {
        qWarning("Pelisk: no icon for the symbol \"%s\"", qPrintable(name));
        return {};
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, side, side));
        // Symbolic icons are shapes only: paint the colour through their alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), keyed);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon icon(const QString& name, qreal pixelSize, const QColor& color) {
    QIcon result;
    result.addPixmap(pixmap(name, pixelSize, color, 1.0));
    result.addPixmap(pixmap(name, pixelSize, color, 2.0));
    return result;
}

void apply(QAbstractButton* button, const QString& name, qreal pixelSize, const QColor& color) {
    const qreal dpr = button->devicePixelRatioF();
    QIcon i;
    i.addPixmap(pixmap(name, pixelSize, color, dpr));
    button->setIcon(i);
    const int side = qRound(pixelSize);
    button->setIconSize(QSize(side, side));
    button->setProperty(symbolProperty, name);
}

}  // namespace PeliskSymbols

PeliskSymbolView::PeliskSymbolView(const QString& name, qreal pixelSize, QColor color, QWidget* parent)
    : QWidget(parent), name_(name), pixelSize_(pixelSize), color_(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PeliskSymbolView::setSymbol(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void PeliskSymbolView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void PeliskSymbolView::setPixelSize(qreal pixelSize) {
    pixelSize_ = pixelSize;
    updateGeometry();
    update();
}

QSize PeliskSymbolView::sizeHint() const {
    const int side = qCeil(pixelSize_);
    return {side, side};
}

void PeliskSymbolView::paintEvent(QPaintEvent*) {
    if (name_.isEmpty()) return;
    const qreal dpr = devicePixelRatioF();
    // Kept while name, colour and size stay: it is drawn on every frame of a moving backdrop.
    if (pixmap_.isNull() || pixmapKey_ != std::tuple(name_, color_.rgba(), pixelSize_, dpr)) {
        pixmap_ = PeliskSymbols::pixmap(name_, pixelSize_, color_, dpr);
        pixmapKey_ = std::tuple(name_, color_.rgba(), pixelSize_, dpr);
    }
    const QPixmap& pm = pixmap_;
    if (pm.isNull()) return;
    const QSizeF s = QSizeF(pm.size()) / dpr;
    QPainter p(this);
    p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pm);
}

}  // namespace pelisk
