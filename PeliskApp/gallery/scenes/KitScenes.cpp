// The shared look's own scenes: the glass controls, the labelled fields in
// both colour schemes, and every registered symbol.
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "gallery/GalleryScene.hpp"
#include "ui/LiquidAmbientBackdrop.hpp"
#include "ui/LiquidGlassCard.hpp"
#include "ui/LiquidGlassFields.hpp"
#include "ui/LiquidGlassPrimaryButton.hpp"
#include "ui/LiquidWindowChromeConfigurator.hpp"
#include "ui/PeliskFloatingToastOverlay.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"

using namespace pelisk;

namespace {

// The scenes build throwaway widget trees that put the shared controls side by side on an ambient
// backdrop, with callbacks that do nothing. Each one creates the backdrop first, lays its content
// out on it and returns it as the root, so parts added to its layouts go with it. The small
// helpers come first: one makes wrapping text in a given colour, the other two set the palettes
// that separate the dark panel from the light one. Sample texts come from the fixture in its
// language, and the symbol grid also adapts to the fixture's width.
QLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& color) {
    auto* l = new QLabel(text);
    l->setFont(PeliskFonts::system(size, weight));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(true);
    return l;
}

// Starts from the palette the widget already has and replaces four roles, so the others keep their
// values. The colour parts run from 0 to 1, and the last one is opacity: placeholders are white at
// 0.35.
void darkPalette(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, PeliskTheme::shieldNavyDark());
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::PlaceholderText, PeliskTheme::rgb(1, 1, 1, 0.35));
    w->setPalette(pal);
}

// Leaves PlaceholderText as it was, unlike the dark variant. The Window colour set here is painted
// only if the widget also fills its own background.
void lightPalette(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, PeliskTheme::rgb(0.95, 0.95, 0.96));
    pal.setColor(QPalette::WindowText, PeliskTheme::rgb(0.1, 0.1, 0.12));
    pal.setColor(QPalette::Text, PeliskTheme::rgb(0.1, 0.1, 0.12));
    w->setPalette(pal);
}

}  // namespace

PELISK_GALLERY_SCENE(glassKit, "glass-kit") {
    auto* backdrop = new LiquidAmbientBackdrop;
    new LiquidWindowChromeConfigurator(true, backdrop);

    // Has no parent yet; it is handed to the card below once its column is complete.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(label(QStringLiteral("Pelisk"), 26, QFont::Bold, Qt::white));
    column->addWidget(label(fixture.text("Kho mật khẩu cá nhân của bạn", "Your personal password vault"), 13,
                            QFont::Normal, PeliskTheme::rgb(1, 1, 1, 0.62)));
    // Comes on top of the column's spacing of 12, so the gap between the subtitle and the first
    // field is 18 px.
    column->addSpacing(6);
    column->addWidget(new LiquidGlassPasswordField(fixture.text("Mật khẩu chủ", "Master password"),
                                                   QStringLiteral("key.fill"), std::nullopt, [] {}));
    // The same caption as the field above, now in its filled state: text shown in clear, with a
    // badge. The badge's word and green are fixed here and are not worked out from the text.
    auto* revealed = new LiquidGlassPasswordField(
        fixture.text("Mật khẩu chủ", "Master password"), QStringLiteral("lock.shield.fill"),
        LiquidGlassPasswordField::TrailingBadge{fixture.text("Mạnh", "Strong"),
                                                PeliskTheme::rgb(0.30, 0.85, 0.55)});
    revealed->setText(QStringLiteral("ngựa-đúng-pin-kẹp"));
    revealed->setRevealed(true);
    column->addWidget(revealed);
    auto* path = new LiquidGlassTextField(fixture.text("Tệp chìa khóa", "Key file"),
                                          QStringLiteral("folder.fill"), true);
    path->setText(QStringLiteral("~/Documents/Personal.pxkey"));
    column->addWidget(path);
    column->addWidget(new LiquidGlassTextField(fixture.text("Mã khôi phục", "Recovery code"),
                                               QStringLiteral("lifepreserver.fill")));
    column->addSpacing(4);
    // The two buttons cover both forms: this one has a symbol and passes false, the next has no
    // symbol and passes true.
    column->addWidget(new LiquidGlassPrimaryButton(fixture.text("Mở khóa kho", "Unlock vault"),
                                                   QStringLiteral("lock.open.fill"), false, [] {}));
    column->addWidget(new LiquidGlassPrimaryButton(fixture.text("Tạo kho mới", "Create a new vault"),
                                                   std::nullopt, true, [] {}));

    auto* card = new LiquidGlassCard(26, 26, form);
    card->setFixedWidth(430);
    // Equal stretches above and below hold the card at mid-height, and AlignHCenter lets it keep
    // its fixed 430 px instead of being placed at the left of a wider backdrop.
    auto* centre = new QVBoxLayout(backdrop);
    centre->addStretch(1);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch(1);

    // Given the backdrop but not added to its layout, so it takes no room there and the card stays
    // centred.
    new PeliskFloatingToastOverlay(backdrop, fixture.text("Đã chuyển \"Gmail công việc\" vào Thùng rác",
                                                          "Moved \"Work Gmail\" to the Trash"));
    return backdrop;
}

PELISK_GALLERY_SCENE(labeledFields, "labeled-fields") {
    auto* backdrop = new LiquidAmbientBackdrop;
    auto* row = new QHBoxLayout(backdrop);
    row->setContentsMargins(40, 40, 40, 40);
    row->setSpacing(40);

    // Builds the same column for both panels, so that only the palette and the surface differ
    // between them. The panel must not have a layout yet, because a widget keeps its first one and
    // refuses a second.
    auto fill = [&fixture](QWidget* panel) {
        auto* column = new QVBoxLayout(panel);
        column->setSpacing(14);
        // Captions are the calling screen's texts; here sample ones in the fixture's language.
        auto* user = new PeliskLabeledField(fixture.text("Tên đăng nhập", "User name"), QString(), false);
        user->setText(QStringLiteral("nguyen.van.an@example.vn"));
        column->addWidget(user);
        column->addWidget(new PeliskLabeledIntField(fixture.text("Cổng", "Port"), 2222));
        auto* secret = new PeliskLabeledSecretField(fixture.text("Mật khẩu", "Password"), QString());
        secret->setText(QStringLiteral("Bí-mật-2026"));
        column->addWidget(secret);
        column->addWidget(new PeliskLabeledField(fixture.text("Máy chủ", "Host"),
                                                 fixture.text("vd. 203.0.113.7", "e.g. 203.0.113.7"), true));
        column->addWidget(new PeliskLabeledMultilineField(
            fixture.text("Ghi chú", "Notes"), fixture.text("Ghi chú riêng tư...", "Private notes..."), false,
            90));
        // Takes the spare height, so the fields stay together at the top.
        column->addStretch(1);
    };

    // Does not fill its background, so the card behind stays visible and only the text roles of
    // the dark palette matter here.
    auto* dark = new QWidget;
    darkPalette(dark);
    fill(dark);
    auto* darkCard = new LiquidGlassCard(22, 22, dark);
    row->addWidget(darkCard, 1);

    auto* light = new QWidget;
    light->setObjectName(QStringLiteral("lightPanel"));
    // Without this the light Window colour would not be painted and the dark backdrop would show
    // through.
    light->setAutoFillBackground(true);
    lightPalette(light);
    fill(light);
    // Must follow fill, which creates the layout; before that, layout() is null.
    light->layout()->setContentsMargins(22, 22, 22, 22);
    row->addWidget(light, 1);
    return backdrop;
}

PELISK_GALLERY_SCENE(symbols, "symbols") {
    auto* backdrop = new LiquidAmbientBackdrop;
    auto* grid = new QGridLayout(backdrop);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(4);
    const QStringList names = PeliskSymbols::names();
    // Two densities share one threshold: from 1440 px there are 7 columns with larger symbols and
    // text, below that 5 columns with smaller ones.
    const int columns = fixture.size.width() >= 1440 ? 7 : 5;
    const bool roomy = fixture.size.width() >= 1440;
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto* cell = new QWidget;
        auto* h = new QHBoxLayout(cell);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* symbol = new PeliskSymbolView(names[i], roomy ? 18 : 14, PeliskTheme::bronzeLight());
        // A little wider than the symbol's size, 22 for 18 or 16 for 14, and the same in each
        // cell, so the names in a column start at the same place.
        symbol->setFixedWidth(roomy ? 22 : 16);
        h->addWidget(symbol);
        auto* name = label(names[i], roomy ? 10.5 : 8.5, QFont::Normal, PeliskTheme::rgb(1, 1, 1, 0.75));
        // Undoes the wrapping that label() turns on, so a name stays on one line.
        name->setWordWrap(false);
        // The longest names may be cut; they must not widen the window.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(name, 1);
        // Fills row by row: index 9 lands in row 1, column 2 with 7 columns, and in row 1, column
        // 4 with 5.
        grid->addWidget(cell, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
    return backdrop;
}
