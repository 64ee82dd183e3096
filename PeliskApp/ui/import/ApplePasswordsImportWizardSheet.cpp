#include "ui/import/ApplePasswordsImportWizardSheet.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/PeliskButtonStyle.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/import/ImportViewText.hpp"
#include "ui/import/ImportWidgets.hpp"

namespace pelisk {

namespace {

using namespace importui;
using Case = AutoImportCoordinator::RadarState::Case;
using Kind = ExternalCredentialSource::Kind;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The application icon of a source, from the icon theme; a globe when the
// theme has none.
QWidget* sourceIcon(const ExternalCredentialSource& source, int size, QWidget* parent) {
    const QIcon icon = QIcon::fromTheme(q(source.iconName));
    if (icon.isNull()) return symbol(QStringLiteral("globe"), size * 0.8, PeliskTheme::bronzeGold(), parent);
    auto* l = new QLabel(parent);
    l->setPixmap(icon.pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}

void setAccessible(QWidget* w, const QString& name) {
    w->setAccessibleName(name);
}

// The screen's room: as tall as the screen shown asks for at the sheet's
// width, scrolling only when the desktop is lower than that.
class ScreenScroll final : public QScrollArea {
public:
    explicit ScreenScroll(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("importScreenScroll"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (content == nullptr) return QScrollArea::sizeHint();
        const int width = std::max(viewport()->width(), content->minimumSizeHint().width());
        const int height =
            content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        return {width, height};
    }
};

}  // namespace

ApplePasswordsImportWizardSheet::ApplePasswordsImportWizardSheet(
    std::unique_ptr<AutoImportCoordinator> coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)) {
    setObjectName(QStringLiteral("importWizardSheet"));
    setFixedWidth(sheetWidth);
    isAXTrusted_ = coordinator_->canSendKeys();
    chooser_ = std::make_shared<DialogFileChooser>();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);
    stack->addWidget(headerBar());
    auto* scroll = new ScreenScroll(this);
    screenScroll_ = scroll;
    auto* holder = new QWidget(scroll);
    holder->setObjectName(QStringLiteral("importScreenHolder"));
    screenHolder_ = new QVBoxLayout(holder);
    screenHolder_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(holder);
    stack->addWidget(scroll, 1);
    // A scroll bar takes its room beside the screen, never from it, and stands
    // a gap apart from the screen's card.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, scroll](int, int maximum) {
        const int gap = maximum > 0 ? scrollBarGap : 0;
        const int gutter = maximum > 0 ? scroll->verticalScrollBar()->sizeHint().width() + gap : 0;
        screenHolder_->setContentsMargins(0, 0, gap, 0);
        if (width() == sheetWidth + gutter) return;
        setFixedWidth(sheetWidth + gutter);
        fitWindow();
    });

    auto* footer = new QHBoxLayout();
    anotherButton_ = new QPushButton(this);
    anotherButton_->setObjectName(QStringLiteral("importAnotherButton"));
    anotherButton_->setText(PeliskViewText::shownLiterally(
        ImportViewText::text(QStringLiteral("Nhập thêm từ nguồn khác"), this)));
    setAccessible(anotherButton_, anotherButton_->text());
    PeliskButtonStyle::bordered(anotherButton_);
    connect(anotherButton_, &QPushButton::clicked, this, [this] { coordinator_->resetToIdle(); });
    footer->addWidget(anotherButton_);
    footer->addStretch(1);
    doneButton_ = new QPushButton(this);
    doneButton_->setObjectName(QStringLiteral("importDoneButton"));
    doneButton_->setDefault(true);
    doneButton_->setAutoDefault(true);
    doneButton_->setStyleSheet(QStringLiteral("QPushButton#importDoneButton { background: %1; color: black; "
                                              "border-radius: 6px; padding: 5px 16px; font-weight: 600; }")
                                   .arg(css(PeliskTheme::bronzeGold())));
    connect(doneButton_, &QPushButton::clicked, this, &ApplePasswordsImportWizardSheet::finish);
    footer->addWidget(doneButton_);
    stack->addLayout(footer);

    connect(coordinator_.get(), &AutoImportCoordinator::stateChanged, this, [this] {
        rebuildScreen();
        refreshFooter();
    });
    rebuildScreen();
    refreshFooter();
}

ApplePasswordsImportWizardSheet::~ApplePasswordsImportWizardSheet() {
    coordinator_->stopRadar();
}

bool ApplePasswordsImportWizardSheet::isCompletedState() const {
    return coordinator_->state().kind == Case::completed;
}

void ApplePasswordsImportWizardSheet::finish() {
    coordinator_->stopRadar();
    emit closeRequested();
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog != nullptr) dialog->reject();
}

void ApplePasswordsImportWizardSheet::showEvent(QShowEvent* event) {
    isAXTrusted_ = coordinator_->canSendKeys();
    QWidget::showEvent(event);
    fitWindow();
}

void ApplePasswordsImportWizardSheet::hideEvent(QHideEvent* event) {
    coordinator_->stopRadar();
    QWidget::hideEvent(event);
}

void ApplePasswordsImportWizardSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        doneButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ApplePasswordsImportWizardSheet::refreshFooter() {
    const bool completed = isCompletedState();
    anotherButton_->setVisible(completed);
    doneButton_->setText(
        ImportViewText::text(completed ? QStringLiteral("Hoàn tất") : QStringLiteral("Đóng"), this));
    setAccessible(doneButton_, doneButton_->text());
}

void ApplePasswordsImportWizardSheet::rebuildScreen() {
    if (screen_) {
        // The old screen may be the sender of the change (its own button).
        screenHolder_->removeWidget(screen_);
        screen_->hide();
        screen_->setParent(nullptr);
        screen_->deleteLater();
    }
    const auto& state = coordinator_->state();
    QWidget* next = nullptr;
    switch (state.kind) {
        case Case::idle:
            next = idleSourcesView();
            break;
        case Case::listening:
            next = listeningRadarView(q(state.sourceName), q(state.hint));
            break;
        case Case::processing:
            next = processingView(q(state.fileName));
            break;
        case Case::completed:
            next = completedSummaryView(state.report);
            break;
        case Case::failed:
            next = failedView(q(state.message));
            break;
    }
    screen_ = next;
    screenHolder_->addWidget(next);
    if (isVisible()) next->show();
    fitWindow();
}

void ApplePasswordsImportWizardSheet::fitWindow() {
    auto* host = qobject_cast<QDialog*>(window());
    if (host == nullptr) return;  // drawn inside another view: its size is the view's
    // Each screen at the height it needs, within the desktop's free area
    // (less the window's title bar).
    screenHolder_->activate();
    screenScroll_->updateGeometry();
    if (QLayout* own = layout()) own->activate();
    if (QLayout* outer = host->layout()) outer->activate();
    const QScreen* screen = host->screen() != nullptr ? host->screen() : QGuiApplication::primaryScreen();
    const int room =
        screen != nullptr ? screen->availableGeometry().height() - titleBarAllowance : QWIDGETSIZE_MAX;
    const QSize wanted = host->sizeHint();
    host->resize(wanted.width(), std::min(wanted.height(), room));
}

QWidget* ApplePasswordsImportWizardSheet::headerBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("importHeaderBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);
    QFrame* tile = card("importHeaderIcon", PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.16), 12, {},
                        0, false, bar);
    tile->setFixedSize(46, 46);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(symbol(QStringLiteral("wand.and.stars"), 21, PeliskTheme::bronzeGold(), tile), 0,
                          Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(3);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    QLabel* title = label(ImportViewText::text(QStringLiteral("Tự động Nhập & Phân loại Thông minh"), this),
                          PeliskFonts::system(17, QFont::Bold), palette().color(QPalette::WindowText), bar);
    title->setObjectName(QStringLiteral("importTitle"));
    title->setWordWrap(false);
    titleRow->addWidget(title);
    QLabel* badge = label(ImportViewText::text(QStringLiteral("100% OFFLINE AI HEURISTIC"), this),
                          PeliskFonts::system(9.5, QFont::Bold), PeliskTheme::bronzeGold(), bar);
    badge->setObjectName(QStringLiteral("importBadge"));
    badge->setWordWrap(false);
    badge->setStyleSheet(
        QStringLiteral("QLabel#importBadge { background: %1; border-radius: 8px; padding: 2px 7px; }")
            .arg(css(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.18))));
    titleRow->addWidget(badge);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    QLabel* subtitle = label(
        ImportViewText::text(QStringLiteral("Tự động kích hoạt Xuất, hút dữ liệu trong 0.2 giây, "
                                            "xóa sạch file tạm và tự chia vào 12 danh mục chuyên biệt."),
                             this),
        PeliskFonts::system(11), secondaryText(this), bar);
    subtitle->setObjectName(QStringLiteral("importSubtitle"));
    column->addWidget(subtitle);
    row->addLayout(column, 1);
    return bar;
}

// ---- source picker ----

void ApplePasswordsImportWizardSheet::startSource(const ExternalCredentialSource& source) {
    activeSource_ = source;
    coordinator_->startAutomatedBridge(source);
}

bool ApplePasswordsImportWizardSheet::handleDroppedProviders(const QMimeData* dropped) {
    if (dropped == nullptr || !dropped->hasUrls()) return false;
    for (const QUrl& url : dropped->urls()) {
        if (!url.isLocalFile()) continue;
        const std::filesystem::path file = pathFromQString(url.toLocalFile());
        const bool shred = shredManualFileAfterImport_;
        QPointer<ApplePasswordsImportWizardSheet> self(this);
        // Out of the drop's own event handling, as a drop is finished first.
        QMetaObject::invokeMethod(
            this,
            [self, file, shred] {
                if (auto* sheet = self.data()) sheet->coordinator_->ingestFileDirectly(file, shred);
            },
            Qt::QueuedConnection);
        return true;
    }
    return false;
}

void ApplePasswordsImportWizardSheet::pickExistingFileManually() {
    if (!chooser_) return;
    QPointer<ApplePasswordsImportWizardSheet> self(this);
    chooser_->chooseFileToOpen(
        this,
        ImportViewText::text(
            QStringLiteral("Chọn tệp CSV hoặc JSON (trình quản lý mật khẩu, Chrome, Brave, Edge, 1Password, "
                           "Bitwarden)"),
            this),
        [self](std::optional<std::filesystem::path> file) {
            auto* sheet = self.data();
            if (sheet != nullptr && file)
                sheet->coordinator_->ingestFileDirectly(*file, sheet->shredManualFileAfterImport_);
        },
        {QStringLiteral("CSV / JSON (*.csv *.CSV *.json *.JSON *.txt)")});
}

QWidget* ApplePasswordsImportWizardSheet::idleSourcesView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("importSourcePicker"));
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    const QColor gold = PeliskTheme::bronzeGold();

    if (!isAXTrusted_) {
        QFrame* hint =
            card("importAccessibilityHint", PeliskTheme::withAlpha(gold, 0.09), 10, {}, 0, false, view);
        auto* row = new QHBoxLayout(hint);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(symbol(QStringLiteral("hand.tap.fill"), 16, gold, hint), 0, Qt::AlignVCenter);
        QLabel* text =
            label(ImportViewText::markedHtml(ImportViewText::text(
                      QStringLiteral("Mẹo: Trên màn hình X11, Pelisk tự gõ địa chỉ trang **Xuất** vào trình "
                                     "duyệt nó vừa mở; ở đây bạn dán địa chỉ đã chép sẵn (Radar tự hút 0.2s "
                                     "vẫn hoạt động)."),
                      this)),
                  PeliskFonts::system(11), secondaryText(this), hint, true);
        text->setObjectName(QStringLiteral("importAccessibilityHintText"));
        row->addWidget(text, 1);
        stack->addWidget(hint);
    }

    std::optional<ExternalCredentialSource> featured;
    std::vector<ExternalCredentialSource> browsers;
    for (const auto& s : coordinator_->availableSources()) {
        if (s.kind == Kind::applePasswords) {
            if (!featured) featured = s;
        } else {
            browsers.push_back(s);
        }
    }

    if (featured) {
        auto* button =
            new CardButton(controlBackground(this), PeliskTheme::withAlpha(gold, 0.45), 1.2, 13, view);
        button->setObjectName(QStringLiteral("importFeaturedSource"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(14);
        row->addWidget(sourceIcon(*featured, 44, button), 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout();
        column->setSpacing(3);
        auto* titleRow = new QHBoxLayout();
        titleRow->setSpacing(6);
        // The password tool's name and line are our own texts, not a product's.
        const QString name = ImportViewText::format(QStringLiteral("Nhập 1-Chạm từ %@"), this,
                                                    {ImportViewText::text(q(featured->name), this)});
        QLabel* title = label(name, PeliskFonts::system(14.5, QFont::Bold),
                              palette().color(QPalette::WindowText), button);
        // Wraps, so a long name in another language never widens the sheet past its side.
        title->setWordWrap(true);
        titleRow->addWidget(title, 1);
        QLabel* badge = label(ImportViewText::text(QStringLiteral("Khuyên dùng"), this),
                              PeliskFonts::system(10, QFont::Bold), QColor(0, 0, 0, 217), button);
        badge->setObjectName(QStringLiteral("importRecommendedBadge"));
        badge->setWordWrap(false);
        badge->setStyleSheet(
            QStringLiteral("QLabel#importRecommendedBadge { background: %1; border-radius: 7px; "
                           "padding: 2px 6px; }")
                .arg(css(gold)));
        titleRow->addWidget(badge, 0, Qt::AlignTop);
        column->addLayout(titleRow);
        column->addWidget(label(ImportViewText::text(q(featured->subtitle), this), PeliskFonts::system(11),
                                secondaryText(this), button));
        row->addLayout(column, 1);
        QLabel* pill = label(ImportViewText::text(QStringLiteral("Tự động hút"), this),
                             PeliskFonts::system(12, QFont::DemiBold), QColor(0, 0, 0, 224), button);
        pill->setObjectName(QStringLiteral("importAutoPill"));
        pill->setWordWrap(false);
        pill->setStyleSheet(
            QStringLiteral("QLabel#importAutoPill { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                           "stop:0 %1, stop:0.5 %2, stop:1 %3); border-radius: 13px; padding: 7px 12px; }")
                .arg(css(PeliskTheme::bronzeLight()), css(gold), css(PeliskTheme::bronzeDeep())));
        row->addWidget(pill, 0, Qt::AlignVCenter);
        setAccessible(button, name);
        const ExternalCredentialSource source = *featured;
        connect(button, &QAbstractButton::clicked, this, [this, source] { startSource(source); });
        stack->addWidget(button);
    }

    if (!browsers.empty()) {
        auto* section = new QWidget(view);
        section->setObjectName(QStringLiteral("importBrowserSection"));
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(label(
            ImportViewText::text(QStringLiteral("TRÌNH DUYỆT ĐÃ CÀI TRÊN MÁY TÍNH CỦA BẠN (1-CHẠM)"), this),
            PeliskFonts::system(10.5, QFont::Bold), secondaryText(this), section));
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(10);
        for (std::size_t i = 0; i < browsers.size(); ++i) {
            const ExternalCredentialSource& b = browsers[i];
            QColor border = palette().color(QPalette::WindowText);
            border = PeliskTheme::withAlpha(border, 0.09);
            auto* cell = new CardButton(controlBackground(this), border, 1, 11, section);
            cell->setObjectName(QStringLiteral("importBrowser_") + q(b.id));
            auto* row = new QHBoxLayout(cell);
            row->setContentsMargins(10, 10, 10, 10);
            row->setSpacing(10);
            row->addWidget(sourceIcon(b, 32, cell), 0, Qt::AlignVCenter);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(2);
            QLabel* name = label(q(b.name), PeliskFonts::system(13, QFont::DemiBold),
                                 palette().color(QPalette::WindowText), cell);
            name->setWordWrap(false);
            texts->addWidget(name);
            // Wraps: two cells side by side fit the sheet in every language.
            QLabel* sub = label(ImportViewText::text(QStringLiteral("Tự mở trang Xuất & hút file"), this),
                                PeliskFonts::system(10.5), secondaryText(this), cell);
            sub->setWordWrap(true);
            texts->addWidget(sub);
            row->addLayout(texts, 1);
            row->addSpacing(4);
            row->addWidget(
                symbol(QStringLiteral("arrow.up.forward.circle.fill"), 15, PeliskTheme::bronzeGold(), cell));
            setAccessible(cell, q(b.name));
            const ExternalCredentialSource source = b;
            connect(cell, &QAbstractButton::clicked, this, [this, source] { startSource(source); });
            grid->addWidget(cell, static_cast<int>(i / 2), static_cast<int>(i % 2));
        }
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
        stack->addWidget(section);
    }

    auto* zone =
        new DropZone([this](const QMimeData* dropped) { return handleDroppedProviders(dropped); }, view);
    zone->setObjectName(QStringLiteral("importDropZone"));
    const auto styleZone = [zone, this, gold](bool targeted) {
        QColor border = palette().color(QPalette::WindowText);
        border = PeliskTheme::withAlpha(border, 0.25);
        zone->setStyleSheet(
            QStringLiteral(
                "QFrame#importDropZone { background: %1; border-radius: 12px; border: %2px dashed %3; }")
                .arg(targeted ? css(PeliskTheme::withAlpha(gold, 0.14)) : css(controlBackground(this, 0.65)))
                .arg(targeted ? 1.8 : 1.0)
                .arg(targeted ? css(gold) : css(border)));
    };
    styleZone(false);
    auto* zoneColumn = new QVBoxLayout(zone);
    zoneColumn->setContentsMargins(13, 13, 13, 13);
    zoneColumn->setSpacing(10);
    auto* first = new QHBoxLayout();
    first->setSpacing(12);
    auto* zoneSymbol = new PeliskSymbolView(QStringLiteral("doc.badge.gearshape"), 20, gold, zone);
    zoneSymbol->setObjectName(QStringLiteral("importDropSymbol"));
    connect(zone, &DropZone::isDropTargetedChanged, this, [zoneSymbol, styleZone](bool targeted) {
        zoneSymbol->setSymbol(targeted ? QStringLiteral("tray.and.arrow.down.fill")
                                       : QStringLiteral("doc.badge.gearshape"));
        styleZone(targeted);
    });
    first->addWidget(zoneSymbol, 0, Qt::AlignVCenter);
    auto* zoneTexts = new QVBoxLayout();
    zoneTexts->setSpacing(2);
    zoneTexts->addWidget(label(
        ImportViewText::markedHtml(ImportViewText::text(
            QStringLiteral("Hoặc kéo thả trực tiếp tệp `.csv` / `.json` (1Password, Bitwarden, KeePass...)"),
            this)),
        PeliskFonts::system(12.5, QFont::DemiBold), palette().color(QPalette::WindowText), zone, true));
    zoneTexts->addWidget(label(
        ImportViewText::text(QStringLiteral("Tự nhận diện Server/VPS, Hosting cPanel, Database, Ví Crypto, "
                                            "API Key, Thẻ & Mạng xã hội."),
                             this),
        PeliskFonts::system(11), secondaryText(this), zone));
    first->addLayout(zoneTexts, 1);
    auto* pick = new QPushButton(zone);
    pick->setObjectName(QStringLiteral("importPickFileButton"));
    pick->setText(
        PeliskViewText::shownLiterally(ImportViewText::text(QStringLiteral("Chọn tệp có sẵn..."), this)));
    pick->setFont(PeliskFonts::system(12, QFont::Medium));
    PeliskSymbols::apply(pick, QStringLiteral("folder"), 14, palette().color(QPalette::ButtonText));
    setAccessible(pick, pick->text());
    connect(pick, &QPushButton::clicked, this, &ApplePasswordsImportWizardSheet::pickExistingFileManually);
    first->addWidget(pick, 0, Qt::AlignVCenter);
    zoneColumn->addLayout(first);
    auto* shred = new QCheckBox(zone);
    shred->setObjectName(QStringLiteral("importShredCheckBox"));
    const QString shredText = ImportViewText::text(
        QStringLiteral("Tự động băm nhuyễn & xóa sạch file nguồn không mã hóa ngay sau khi hút vào két"),
        this);
    shred->setText(PeliskViewText::shownLiterally(shredText));
    shred->setFont(PeliskFonts::system(11));
    shred->setChecked(shredManualFileAfterImport_);
    setAccessible(shred, shredText);
    connect(shred, &QCheckBox::toggled, this, [this](bool on) { shredManualFileAfterImport_ = on; });
    zoneColumn->addWidget(shred);
    stack->addWidget(zone);
    return view;
}

}  // namespace pelisk
