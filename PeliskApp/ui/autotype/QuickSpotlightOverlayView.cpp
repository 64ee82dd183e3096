#include "ui/autotype/QuickSpotlightOverlayView.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/ItemKinds.hpp"
#include "model/VaultItemWipe.hpp"
#include "search/SmartVaultSearch.hpp"
#include "session/ItemsService.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionPreferences.hpp"
#include "session/UnlockService.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"

namespace pelisk {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The panel's texts in the program's language (the view's locale).
QString t(const QWidget* view, const char* key) {
    return PeliskViewText::lookup(QString::fromUtf8(key), view);
}

QString secondaryStyle() {
    return QStringLiteral("color: rgba(255,255,255,0.62);");
}

QPushButton* rowButton(const char* name, const QString& text, bool prominent, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFont(PeliskFonts::system(11));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setStyleSheet(prominent
                         ? QStringLiteral("QPushButton { background: %1; color: black; border: none; "
                                          "border-radius: 5px; padding: 3px 8px; }")
                               .arg(PeliskTheme::bronzeGold().name())
                         : QStringLiteral("QPushButton { background: rgba(255,255,255,0.10); color: white; "
                                          "border: 1px solid rgba(255,255,255,0.18); border-radius: 5px; "
                                          "padding: 3px 8px; }"));
    return b;
}

}  // namespace

QuickSpotlightOverlayView::QuickSpotlightOverlayView(Parts parts, QString targetAppName,
                                                     std::function<void()> onDismiss,
                                                     PerformType onPerformType, QWidget* parent)
    : QWidget(parent),
      parts_(parts),
      targetAppName_(std::move(targetAppName)),
      onDismiss_(std::move(onDismiss)),
      onPerformType_(std::move(onPerformType)) {
    setObjectName(QStringLiteral("quickSpotlightOverlay"));
    setLocale(PeliskViewText::localeOf(parts_.preferences.appLanguage()));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QLabel { color: white; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* bolt =
        new PeliskSymbolView(QStringLiteral("bolt.shield.fill"), 20, PeliskTheme::bronzeGold(), this);
    bolt->setObjectName(QStringLiteral("quickSpotlightSymbol"));
    header->addWidget(bolt);
    auto* title = new QLabel(t(this, "Ghost Auto-Type → %1").arg(targetAppName_), this);
    title->setObjectName(QStringLiteral("quickSpotlightTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(PeliskFonts::system(14, QFont::DemiBold));
    title->setMinimumWidth(60);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    auto* escHint = new QLabel(t(this, "Esc để đóng"), this);
    escHint->setObjectName(QStringLiteral("quickSpotlightEscHint"));
    escHint->setFont(PeliskFonts::system(10));
    escHint->setStyleSheet(secondaryStyle());
    header->addWidget(escHint);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("quickSpotlightClose"));
    close->setAccessibleName(t(this, "Đóng"));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    PeliskSymbols::apply(close, QStringLiteral("xmark.circle.fill"), 16, QColor(255, 255, 255, 160));
    connect(close, &QPushButton::clicked, this, [this] {
        if (onDismiss_) onDismiss_();
    });
    header->addWidget(close);
    layout->addLayout(header);

    unlockedPart_ = new QWidget(this);
    auto* unlocked = new QVBoxLayout(unlockedPart_);
    unlocked->setContentsMargins(0, 0, 0, 0);
    unlocked->setSpacing(12);
    search_ = new QLineEdit(unlockedPart_);
    search_->setObjectName(QStringLiteral("quickSpotlightSearch"));
    search_->setPlaceholderText(t(this, "Gõ tên web, máy chủ, tài khoản cần điền tự động..."));
    search_->setAccessibleName(search_->placeholderText());
    search_->setFont(PeliskFonts::system(14));
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255,255,255,0.08); color: white; "
                       "border: 1px solid rgba(255,255,255,0.2); border-radius: 6px; "
                       "padding: 5px 8px; }"));
    connect(search_, &QLineEdit::textChanged, this, &QuickSpotlightOverlayView::rebuildRows);
    unlocked->addWidget(search_);
    auto* scroll = new QScrollArea(unlockedPart_);
    scroll->setObjectName(QStringLiteral("quickSpotlightResults"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 4px; min-height: "
        "24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    rows_ = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    rowsLayout_->addStretch(1);
    scroll->setWidget(rows_);
    unlocked->addWidget(scroll, 1);
    layout->addWidget(unlockedPart_, 1);

    lockedPart_ = new QWidget(this);
    auto* locked = new QVBoxLayout(lockedPart_);
    locked->setSpacing(12);
    locked->addStretch(1);
    auto* lockedText = new QLabel(t(this, "Kho Pelisk hiện đang khóa."), lockedPart_);
    lockedText->setObjectName(QStringLiteral("quickSpotlightLockedText"));
    lockedText->setAlignment(Qt::AlignCenter);
    lockedText->setFont(PeliskFonts::system(13));
    locked->addWidget(lockedText);
    touchID_ = rowButton("quickSpotlightTouchID", t(this, "Chạm vân tay để Mở nhanh"), true, lockedPart_);
    touchID_->setAccessibleName(touchID_->text());
    PeliskSymbols::apply(touchID_, QStringLiteral("touchid"), 14, Qt::black);
    connect(touchID_, &QPushButton::clicked, this, [this] {
        parts_.unlock.unlockWithTouchID([](std::exception_ptr) {});  // a failure leaves the locked body
    });
    locked->addWidget(touchID_, 0, Qt::AlignHCenter);
    lockedHint_ =
        new QLabel(t(this, "Vui lòng mở cửa sổ chính Pelisk để nhập Master Password."), lockedPart_);
    lockedHint_->setObjectName(QStringLiteral("quickSpotlightLockedHint"));
    lockedHint_->setAlignment(Qt::AlignCenter);
    lockedHint_->setWordWrap(true);
    lockedHint_->setFont(PeliskFonts::system(11));
    lockedHint_->setStyleSheet(secondaryStyle());
    locked->addWidget(lockedHint_);
    locked->addStretch(1);
    layout->addWidget(lockedPart_, 1);

    connect(&parts_.unlock, &UnlockService::isUnlockedChanged, this, &QuickSpotlightOverlayView::refresh);
    connect(&parts_.unlock, &UnlockService::hasTouchIDEnrolledChanged, this,
            &QuickSpotlightOverlayView::refresh);
    connect(&parts_.items, &ItemsService::summariesChanged, this, &QuickSpotlightOverlayView::rebuildRows);
    refresh();
}

void QuickSpotlightOverlayView::refresh() {
    const bool unlocked = parts_.unlock.isUnlocked();
    unlockedPart_->setVisible(unlocked);
    lockedPart_->setVisible(!unlocked);
    touchID_->setVisible(!unlocked && parts_.unlock.hasTouchIDEnrolled());
    lockedHint_->setVisible(!unlocked && !parts_.unlock.hasTouchIDEnrolled());
    rebuildRows();
}

void QuickSpotlightOverlayView::rebuildRows() {
    while (rowsLayout_->count() > 1) {
        QLayoutItem* item = rowsLayout_->takeAt(0);
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    shownIDs_.clear();
    if (!parts_.unlock.isUnlocked()) return;
    const std::vector<VaultItemSummary> results =
        SmartVaultSearch::filterAndSort(parts_.navigation.activeNonTrashedSummaries(),
                                        search_->text().toStdString(), VaultSortOrder::recentlyUpdated);
    for (std::size_t i = 0; i < results.size() && i < kMaxRows; ++i) {
        rowsLayout_->insertWidget(static_cast<int>(i), makeRow(results[i]));
        shownIDs_.push_back(results[i].id);
    }
}

QWidget* QuickSpotlightOverlayView::makeRow(const VaultItemSummary& summary) {
    auto* row = new QWidget(rows_);
    row->setObjectName(QStringLiteral("quickSpotlightRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(
        QStringLiteral("#quickSpotlightRow { background: rgba(255,255,255,0.05); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    auto* symbol =
        new PeliskSymbolView(qs(sfSymbolName(summary.category)), 16, PeliskTheme::bronzeGold(), row);
    symbol->setObjectName(QStringLiteral("quickSpotlightRowSymbol"));
    symbol->setFixedWidth(22);
    layout->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(qs(summary.title), row);
    title->setObjectName(QStringLiteral("quickSpotlightRowTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(PeliskFonts::system(12, QFont::DemiBold));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    const std::string second = summary.subtitle.empty() ? displayName(summary.category) : summary.subtitle;
    auto* subtitle = new QLabel(qs(second), row);
    subtitle->setObjectName(QStringLiteral("quickSpotlightRowSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setFont(PeliskFonts::system(10.5));
    subtitle->setStyleSheet(secondaryStyle());
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    struct Choice {
        const char* name;
        const char* key;
        bool prominent;
        AutoTypeSequenceMode mode;
    };
    const Choice choices[] = {
        {"quickSpotlightRowUserPass", "User + Pass ⏎", true, AutoTypeSequenceMode::usernameTabPasswordEnter},
        {"quickSpotlightRowPassOnly", "Chỉ Pass", false, AutoTypeSequenceMode::passwordOnly},
        {"quickSpotlightRowTotpOnly", "Chỉ 2FA", false, AutoTypeSequenceMode::totpOnly},
    };
    for (const Choice& choice : choices) {
        auto* b = rowButton(choice.name, t(this, choice.key), choice.prominent, row);
        b->setAccessibleName(b->text() + QStringLiteral(" — ") + qs(summary.title));
        connect(b, &QPushButton::clicked, this,
                [this, summary, mode = choice.mode] { triggerItem(summary, mode); });
        layout->addWidget(b);
    }
    return row;
}

void QuickSpotlightOverlayView::triggerItem(const VaultItemSummary& summary, AutoTypeSequenceMode mode) {
    // Holds the callback, not the view: a choice runs to its end even when
    // the panel was hidden or rebuilt meanwhile.
    parts_.items.useSecretOnce(
        summary,
        PeliskViewText::fill(t(this, "Xác nhận vân tay để Ghost Auto-Type \"%@\""), {qs(summary.title)})
            .toStdString(),
        [summary, mode, perform = onPerformType_](const VaultItemSecret& secret) {
            if (perform) perform(summary, secret, mode);
        });
}

void QuickSpotlightOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What the user types next is the search.
    if (parts_.unlock.isUnlocked()) search_->setFocus(Qt::PopupFocusReason);
}

void QuickSpotlightOverlayView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onDismiss_) onDismiss_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickSpotlightOverlayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(path, QColor(24, 24, 30, 240));
    QColor outline = QColor(Qt::yellow);
    outline.setAlphaF(0.35f);
    p.setPen(QPen(outline, 1));
    p.drawPath(path);
}

}  // namespace pelisk
