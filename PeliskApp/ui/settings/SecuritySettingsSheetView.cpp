// The sheet's frame: the two tabs, the explainer header and section box every
// section sits in, the status line and the footer.
#include "ui/settings/SecuritySettingsSheetView.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "print/QRCodeAndPDFRenderer.hpp"
#include "session/UnlockService.hpp"
#include "ui/FileChooser.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/settings/SettingsSheetText.hpp"

namespace pelisk {
namespace {

// A rounded rectangle filled and outlined in the given colours.
class RoundedPanel final : public QWidget {
public:
    // Both colours are functions, not values: paintEvent calls them again on each paint with the
    // panel itself as argument. A colour read from the panel's palette therefore follows a palette
    // change at the next repaint, with no need to rebuild the panel.
    RoundedPanel(qreal radius, std::function<QColor(const QWidget&)> fill,
                 std::function<QColor(const QWidget&)> border, QWidget* parent)
        : QWidget(parent), radius_(radius), fill_(std::move(fill)), border_(std::move(border)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A pen of width 1 is centred on its path, so the path is drawn in by half a pixel on each
        // side to keep the stroke inside the widget. The 44 x 44 badge, for example, gets a path
        // from 0.5 to 43.5, and its stroke covers 0 to 44. Without the inset the outer half of the
        // line would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        p.fillPath(path, fill_(*this));
        // The border comes after the fill, which would otherwise paint over its inner half.
        p.setPen(QPen(border_(*this), 1));
        p.drawPath(path);
    }

private:
    qreal radius_;
    std::function<QColor(const QWidget&)> fill_;
    std::function<QColor(const QWidget&)> border_;
};

QColor primaryText(const QWidget& w) {
    return w.palette().color(QPalette::WindowText);
}

}  // namespace

// Builds the widgets with empty texts first, then fills them in one pass at the end. The builders
// add their closures to texts_ as they go, so both tabs and the footer must exist before
// retranslate runs. parts_ copies references, not objects.
SecuritySettingsSheetView::SecuritySettingsSheetView(SettingsSheetParts parts,
                                                     std::shared_ptr<FileChooser> files, QWidget* parent)
    : QWidget(parent),
      parts_(parts),
      files_(files ? std::move(files) : std::make_shared<DialogFileChooser>()) {
    setObjectName(QStringLiteral("securitySettingsSheet"));
    setFixedSize(620, 540);
    setAutoFillBackground(true);
    // Default writer, in place from the start so that an export works without setSheetWriter,
    // which replaces it.
    writeSheets_ = [](const RecoverySheetCodes& codes, const std::string& vaultFileName,
                      const std::filesystem::path& folder) {
        return QRCodeAndPDFRenderer::exportEmergencyRecoveryPDFs(codes, vaultFileName, folder);
    };

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setDocumentMode(true);
    // The order of the two addTab calls fixes index 0 as security and 1 as decoy. The icons, the
    // titles, activeTab and setActiveTab all use these numbers, so a new or moved tab means
    // changing them together.
    tabs_->addTab(buildSecurityTab(), QString());
    tabs_->addTab(buildDecoyTab(), QString());
    tabs_->setTabIcon(
        0, PeliskSymbols::icon(QStringLiteral("shield.lefthalf.filled"), 14, PeliskTheme::bronzeGold()));
    tabs_->setTabIcon(
        1, PeliskSymbols::icon(QStringLiteral("theatermasks.fill"), 14, PeliskTheme::bronzeGold()));
    texts_.push_back([this] {
        // In a Qt tab title a lone & marks a shortcut letter and is not drawn. This title contains
        // one, so it passes through shownLiterally on its way to the tab.
        tabs_->setTabText(0, PeliskViewText::shownLiterally(viewText(QStringLiteral("Bảo mật & Cứu hộ"))));
        tabs_->setTabText(1, PeliskViewText::shownLiterally(viewText(QStringLiteral("Hầm Mồi nhử"))));
    });
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab:selected { color: rgb(%1,%2,%3); }")
                             .arg(PeliskTheme::bronzeDeep().red())
                             .arg(PeliskTheme::bronzeDeep().green())
                             .arg(PeliskTheme::bronzeDeep().blue()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_, 1);
    layout->addWidget(buildFooter());

    // Connected after the tabs are added, because adding the first one already changes the current
    // index. The signal follows the index, so setActiveTab raises it as well as a click does;
    // choosing the tab already shown raises nothing.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { emit activeTabChanged(); });
    connect(&parts_.unlock, &UnlockService::stateChanged, this, &SecuritySettingsSheetView::refresh);

    // The first call gives the labels, tab titles and close button their text. The order, texts
    // first and then refresh, is the same as in changeEvent.
    retranslate();
    refresh();
}

SecuritySettingsSheetView::~SecuritySettingsSheetView() = default;

SettingsSheetTab SecuritySettingsSheetView::activeTab() const {
    // Any index other than 1 counts as security, including the -1 that Qt uses for no current tab.
    return tabs_->currentIndex() == 1 ? SettingsSheetTab::decoy : SettingsSheetTab::security;
}

void SecuritySettingsSheetView::setActiveTab(SettingsSheetTab tab) {
    tabs_->setCurrentIndex(tab == SettingsSheetTab::decoy ? 1 : 0);
}

// The inverse of settingsSheetTabFromRawValue, so the two strings must match in both functions.
// The view points at a literal and stays valid for the whole run.
std::string_view rawValue(SettingsSheetTab tab) {
    return tab == SettingsSheetTab::decoy ? "decoy" : "security";
}

// The match is exact and case-sensitive: "decoy" gives the decoy tab, while "Decoy" or an empty
// string gives nullopt and leaves the fallback to the caller.
std::optional<SettingsSheetTab> settingsSheetTabFromRawValue(std::string_view raw) {
    if (raw == "security") return SettingsSheetTab::security;
    if (raw == "decoy") return SettingsSheetTab::decoy;
    return std::nullopt;
}

// The Vietnamese wording is itself the lookup key, so rewording a literal in this view also
// changes the key.
QString SecuritySettingsSheetView::viewText(const QString& key) const {
    return PeliskViewText::lookup(key, this);
}

void SecuritySettingsSheetView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        retranslate();
        refresh();
    }
    QWidget::changeEvent(event);
}

// Runs the closures in the order they were added. They hold plain pointers to widgets and are not
// removed when a widget goes, so a widget registered here must live as long as the sheet.
void SecuritySettingsSheetView::retranslate() {
    for (const auto& apply : texts_) apply();
}

// Returns a label that is still empty: its text arrives with the next retranslate. A label made
// after the constructor has finished needs such a call before it shows anything. The key is
// captured by value, so the caller's string may go away.
QLabel* SecuritySettingsSheetView::textLabel(const QString& key, bool rich, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // With PlainText, characters such as < and & appear as written; rich labels have their text
    // converted by markup first.
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    texts_.push_back([this, label, key, rich] {
        const QString shown = viewText(key);
        label->setText(rich ? SettingsSheetText::markup(shown) : shown);
    });
    return label;
}

// The panel is returned without a parent; scrollingTab's layout adopts it. The badge and both
// labels are its children and are deleted with it.
QWidget* SecuritySettingsSheetView::explainerHeader(const QString& icon, const QString& title,
                                                    const QString& description) {
    auto* header = new RoundedPanel(
        13, [](const QWidget&) { return PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.07); },
        [](const QWidget&) { return PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.25); }, nullptr);
    header->setObjectName(QStringLiteral("settingsExplainerHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto* badge = new RoundedPanel(
        12, [](const QWidget&) { return PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.15); },
        [](const QWidget&) { return QColor(Qt::transparent); }, header);
    badge->setFixedSize(44, 44);
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new PeliskSymbolView(icon, 24, PeliskTheme::bronzeGold(), badge);
    symbol->setObjectName(QStringLiteral("settingsExplainerIcon"));
    badgeLayout->addWidget(symbol, 0, Qt::AlignCenter);
    // Top alignment keeps the badge level with the title when the description wraps over several
    // lines.
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    QLabel* titleLabel = textLabel(title, false, header);
    titleLabel->setObjectName(QStringLiteral("settingsExplainerTitle"));
    titleLabel->setFont(PeliskFonts::system(16, QFont::Bold));
    QLabel* descriptionLabel = textLabel(description, false, header);
    descriptionLabel->setObjectName(QStringLiteral("settingsExplainerDescription"));
    descriptionLabel->setFont(PeliskFonts::system(12.5));
    SettingsSheetText::secondary(descriptionLabel);
    column->addWidget(titleLabel);
    column->addWidget(descriptionLabel);
    row->addLayout(column, 1);
    return header;
}

// Takes ownership of content by making it a child of the box. The title label's object name is
// derived from the box's: "touchIDBox" gives "touchIDBoxTitle". The box itself has no parent until
// scrollingTab adds it to a column.
QWidget* SecuritySettingsSheetView::sectionBox(const QString& objectName, const QString& title,
                                               QWidget* content) {
    auto* box = new RoundedPanel(
        12, [](const QWidget& w) { return w.palette().color(QPalette::Base); },
        [](const QWidget& w) { return PeliskTheme::withAlpha(primaryText(w), 0.07); }, nullptr);
    box->setObjectName(objectName);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    QLabel* titleLabel = textLabel(title, false, box);
    titleLabel->setObjectName(objectName + QStringLiteral("Title"));
    titleLabel->setFont(PeliskFonts::system(13.5, QFont::Bold));
    column->addWidget(titleLabel);
    content->setParent(box);
    column->addWidget(content);
    return box;
}

namespace {

// Ownership passes upward here: the column makes the children belong to content, setWidget gives
// content to the scroll area, and the area is returned without a parent for addTab to adopt.
QWidget* scrollingTab(const QString& objectName, const std::vector<QWidget*>& children) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    // Lets content take the width of the viewport, so long labels wrap. This matters because the
    // horizontal bar is switched off and wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    content->setObjectName(objectName + QStringLiteral("Content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20 + 34);
    column->setSpacing(16);
    for (QWidget* child : children) column->addWidget(child);
    // Takes up spare height, so the boxes of a short tab stay together at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

QWidget* SecuritySettingsSheetView::buildSecurityTab() {
    // A braced list is evaluated from left to right, so the header and boxes are created in the
    // order in which they appear. Each section's content is built before the box that wraps it.
    return scrollingTab(
        QStringLiteral("securityTab"),
        {explainerHeader(
             QStringLiteral("shield.lefthalf.filled.badge.checkmark"),
             QStringLiteral("Bảo vệ Tự động & Cứu hộ Khẩn cấp"),
             QStringLiteral("Tự động đóng két khi bạn rời máy, che mật khẩu khi đang họp chia sẻ màn hình "
                            "(Zoom/Meet), và tạo sẵn 3 tờ phiếu cứu hộ đề phòng trường hợp bạn quên sạch "
                            "Master Password.")),
         sectionBox(QStringLiteral("touchIDBox"), QStringLiteral("1. Mở nhanh bằng Vân tay"),
                    touchIDSection()),
         sectionBox(QStringLiteral("protectionBox"), QStringLiteral("2. Chống Nhìn trộm & Tự động Khóa Két"),
                    protectionSection()),
         sectionBox(QStringLiteral("recoveryBox"),
                    QStringLiteral("3. Di chúc số — Cứu hộ khi quên Master Password"), recoverySection()),
         sectionBox(QStringLiteral("bridgeBox"),
                    QStringLiteral("4. Dành riêng cho Lập trình viên (Tùy chọn)"), bridgeSection())});
}

QWidget* SecuritySettingsSheetView::buildDecoyTab() {
    return scrollingTab(
        QStringLiteral("decoyTab"),
        {explainerHeader(
             QStringLiteral("theatermasks.fill"),
             QStringLiteral("Hầm Mồi nhử — Mật khẩu Phụ khi bị ép mở máy"),
             QStringLiteral("Tính năng bảo vệ bạn trong tình huống nhạy cảm (như bị kiểm tra thiết bị hoặc "
                            "bị ai đó ép phải đọc mật khẩu mở app ngay trước mặt họ).")),
         sectionBox(QStringLiteral("decoyHowItWorksBox"), QStringLiteral("Cách hoạt động thực tế"),
                    decoyExplanation()),
         sectionBox(QStringLiteral("decoyFormBox"), QStringLiteral("Thiết lập hoặc Đổi Mật khẩu Mồi nhử"),
                    decoyForm())});
}

QWidget* SecuritySettingsSheetView::buildFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("settingsFooter"));
    footer->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(18, 10, 18, 10);
    status_ = new QLabel(footer);
    status_->setObjectName(QStringLiteral("settingsStatusLine"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setFont(PeliskFonts::system(11, QFont::Medium));
    // Hidden until the first setStatus call. A hidden widget takes no room in the row, and the
    // button's right alignment keeps it at the edge meanwhile.
    status_->setVisible(false);
    row->addWidget(status_, 1);
    close_ = new QPushButton(footer);
    close_->setObjectName(QStringLiteral("settingsCloseButton"));
    texts_.push_back([this] {
        close_->setText(PeliskViewText::shownLiterally(viewText(QStringLiteral("Đóng"))));
        // The accessible name takes the looked-up text directly, without the shownLiterally step
        // used for the visible caption.
        close_->setAccessibleName(viewText(QStringLiteral("Đóng")));
    });
    close_->setShortcut(Qt::Key_Escape);
    row->addWidget(close_, 0, Qt::AlignRight);
    connect(close_, &QPushButton::clicked, this, [this] {
        // window() is the dialog when the sheet sits inside one, and rejecting it closes both. In
        // any other host the sheet does not close itself but leaves that to the receiver of
        // closeRequested.
        if (auto* dialog = qobject_cast<QDialog*>(window())) {
            dialog->reject();
        } else {
            emit closeRequested();
        }
    });
    return footer;
}

// Needs the footer, which creates status_. msg_ keeps the message as given, and msg() returns
// that, while the label shows the looked-up text. Each call replaces the previous message and its
// colour, red for an error and green otherwise.
void SecuritySettingsSheetView::setStatus(std::string text, bool error) {
    isError_ = error;
    msg_ = std::move(text);
    // Reads from msg_ because text has just been moved from.
    status_->setText(PeliskViewText::lookupMessage(QString::fromStdString(*msg_), this));
    QPalette pal = status_->palette();
    pal.setColor(QPalette::WindowText, error ? QColor(0xD7, 0x26, 0x1E) : QColor(0x1E, 0x8E, 0x3E));
    status_->setPalette(pal);
    status_->setProperty("isError", error);
    status_->setVisible(true);
}

}  // namespace pelisk
