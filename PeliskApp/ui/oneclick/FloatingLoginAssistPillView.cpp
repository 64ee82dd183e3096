#include "ui/oneclick/FloatingLoginAssistPillView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"

namespace pelisk {

namespace {

using Kind = PillPhase::Kind;

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString rgba(const QColor& color, qreal alpha) {
    const QColor c = PeliskTheme::withAlpha(color, alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

QString gradientCss() {
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:0.5 %2, stop:1 %3)")
        .arg(PeliskTheme::bronzeLight().name(), PeliskTheme::bronzeGold().name(),
             PeliskTheme::bronzeDeep().name());
}

// A capsule button of the pill; its height fixes the capsule's radius.
QPushButton* capsule(const char* name, const QFont& font, int horizontalPadding, const QString& background,
                     const QString& textColor, const QString& border, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const int height = QFontMetrics(font).height() + 12;
    b->setFixedHeight(height);
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px; "
                       "padding: 0px %5px; }"
                       "QPushButton:pressed { padding-top: 1px; }")
            .arg(background, textColor, border)
            .arg(height / 2)
            .arg(horizontalPadding));
    return b;
}

// The status badge: a faint gold disc behind the phase's symbol.
class StatusBadge final : public QWidget {
public:
    explicit StatusBadge(QWidget* parent) : QWidget(parent) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.22));
        p.drawEllipse(rect());
    }
};

}  // namespace

FloatingLoginAssistPillView::FloatingLoginAssistPillView(OneClickLoginCoordinator& coordinator,
                                                         const QLocale& locale, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), locale_(locale) {
    setObjectName(QStringLiteral("floatingLoginAssistPill"));
    setLocale(locale);
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* handle = new PeliskSymbolView(QStringLiteral("circle.grid.2x3.fill"), 11,
                                        PeliskTheme::withAlpha(Qt::white, 0.38), this);
    handle->setObjectName(QStringLiteral("loginPillDragHandle"));
    handle->setToolTip(text("Giữ chuột kéo để di chuyển thanh này sang vị trí bất kỳ trên màn hình"));
    handle->setCursor(Qt::OpenHandCursor);
    header->addWidget(handle);

    badge_ = new StatusBadge(this);
    badge_->setObjectName(QStringLiteral("loginPillStatusBadge"));
    auto* badgeLayout = new QHBoxLayout(badge_);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    statusSymbol_ = new PeliskSymbolView(QString(), 14, PeliskTheme::bronzeLight(), badge_);
    statusSymbol_->setObjectName(QStringLiteral("loginPillStatusIcon"));
    badgeLayout->addWidget(statusSymbol_, 0, Qt::AlignCenter);
    header->addWidget(badge_);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("loginPillTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(PeliskFonts::system(13.5, QFont::Bold));
    title_->setStyleSheet(QStringLiteral("color: white;"));
    title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    header->addWidget(title_, 1);

    domain_ = new QLabel(this);
    domain_->setObjectName(QStringLiteral("loginPillDomain"));
    domain_->setTextFormat(Qt::PlainText);
    domain_->setFont(PeliskFonts::monospaced(10.5, QFont::DemiBold));
    const int chipHeight = QFontMetrics(domain_->font()).height() + 4;
    domain_->setFixedHeight(chipHeight);
    domain_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    domain_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; "
                                          "padding: 0px 8px; }")
                               .arg(PeliskTheme::bronzeLight().name(), rgba(Qt::white, 0.11))
                               .arg(chipHeight / 2));
    header->addWidget(domain_);
    header->addStretch(1);

    const QColor orange = colorOf(StatusColor::orange);
    regrant_ = capsule("loginPillRegrant", PeliskFonts::system(11, QFont::DemiBold), 10, rgba(orange, 0.24),
                       QStringLiteral("white"), QStringLiteral("1px solid %1").arg(rgba(orange, 0.65)), this);
    regrant_->setText(PeliskViewText::shownLiterally(text("Cấp lại Trợ năng")));
    regrant_->setAccessibleName(regrant_->text());
    PeliskSymbols::apply(regrant_, QStringLiteral("checkmark.shield.fill"), 12, Qt::white);
    connect(regrant_, &QPushButton::clicked, this, [this] { coordinator_.triggerRefreshAccessibility(); });
    header->addWidget(regrant_);

    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("loginPillClose"));
    close->setAccessibleName(text("Đóng"));
    close->setFixedSize(24, 24);
    close->setFocusPolicy(Qt::NoFocus);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; }")
                             .arg(rgba(Qt::white, 0.12)));
    PeliskSymbols::apply(close, QStringLiteral("xmark"), 10.5, PeliskTheme::withAlpha(Qt::white, 0.78));
    connect(close, &QPushButton::clicked, this, [this] { coordinator_.closeAssistPill(); });
    header->addWidget(close);
    layout->addLayout(header);

    sentence_ = new QLabel(this);
    sentence_->setObjectName(QStringLiteral("loginPillSentence"));
    sentence_->setTextFormat(Qt::PlainText);
    sentence_->setWordWrap(true);
    sentence_->setFont(PeliskFonts::system(12, QFont::Medium));
    sentence_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(sentence_);

    actionRow_ = new QWidget(this);
    actionRow_->setObjectName(QStringLiteral("loginPillActions"));
    auto* actions = new QHBoxLayout(actionRow_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(6);
    actions->addStretch(1);
    const QString dark = QStringLiteral("rgba(0,0,0,0.88)");
    fillBoth_ = capsule("loginPillFillBoth", PeliskFonts::system(11.5, QFont::Bold), 11, gradientCss(), dark,
                        QStringLiteral("none"), actionRow_);
    fillBoth_->setText(PeliskViewText::shownLiterally(text("Điền cả 2 ⏎")));
    fillBoth_->setAccessibleName(fillBoth_->text());
    PeliskSymbols::apply(fillBoth_, QStringLiteral("bolt.fill"), 10, PeliskTheme::withAlpha(Qt::black, 0.88));
    user_ = capsule("loginPillUser", PeliskFonts::system(11, QFont::DemiBold), 10, rgba(Qt::white, 0.13),
                    QStringLiteral("white"), QStringLiteral("none"), actionRow_);
    user_->setText(PeliskViewText::shownLiterally(text("User ⏎")));
    user_->setAccessibleName(user_->text());
    password_ = capsule("loginPillPassword", PeliskFonts::system(11, QFont::DemiBold), 10,
                        rgba(Qt::white, 0.13), QStringLiteral("white"), QStringLiteral("none"), actionRow_);
    password_->setText(PeliskViewText::shownLiterally(text("Pass ⏎")));
    password_->setAccessibleName(password_->text());
    // The code is on the label only: the accessible names stay generic.
    code_ = capsule("loginPillCode", PeliskFonts::monospaced(11, QFont::Bold), 10,
                    rgba(PeliskTheme::bronzeGold(), 0.24), PeliskTheme::bronzeLight().name(),
                    QStringLiteral("none"), actionRow_);
    code_->setAccessibleName(text("Mã 2FA TOTP"));
    fillTwoFactor_ =
        capsule("loginPillFillTwoFactor", PeliskFonts::monospaced(12, QFont::Bold), 12, gradientCss(),
                QStringLiteral("rgba(0,0,0,0.9)"), QStringLiteral("none"), actionRow_);
    fillTwoFactor_->setAccessibleName(text("Mã 2FA TOTP"));
    PeliskSymbols::apply(fillTwoFactor_, QStringLiteral("clock.badge.checkmark.fill"), 12,
                         PeliskTheme::withAlpha(Qt::black, 0.9));
    const std::pair<QPushButton*, FillStepKind> steps[] = {
        {fillBoth_, FillStepKind::fullOneStepUserTabPassEnter},
        {user_, FillStepKind::usernameEnterForTwoStep},
        {password_, FillStepKind::passwordEnterOnly},
        {code_, FillStepKind::totpEnterOnly},
        {fillTwoFactor_, FillStepKind::totpEnterOnly},
    };
    for (const auto& [button, kind] : steps) {
        actions->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, kind = kind] { startFillStep(kind); });
    }
    layout->addWidget(actionRow_);

    clock_ = new QTimer(this);
    clock_->setObjectName(QStringLiteral("loginPillClock"));
    clock_->setInterval(kClockMilliseconds);
    connect(clock_, &QTimer::timeout, this, &FloatingLoginAssistPillView::tick);
    clock_->start();

    connect(&coordinator, &OneClickLoginCoordinator::changed, this, &FloatingLoginAssistPillView::refresh);
    refresh();
}

QString FloatingLoginAssistPillView::text(const char* key) const {
    return PeliskViewText::lookup(QString::fromUtf8(key), locale_);
}

QString FloatingLoginAssistPillView::statusIcon(const PillPhase& phase) {
    switch (phase.kind) {
        case Kind::typingNow:
            return QStringLiteral("bolt.shield.fill");
        case Kind::completed:
            return QStringLiteral("checkmark.circle.fill");
        case Kind::blockedWarning:
            return QStringLiteral("exclamationmark.triangle.fill");
        case Kind::waitingForUsernameField:
        case Kind::waitingForPasswordField:
            return QStringLiteral("dot.radiowaves.left.and.right");
        case Kind::awaitingTwoFactor:
            return QStringLiteral("lock.rotation");
    }
    return {};
}

FloatingLoginAssistPillView::StatusColor FloatingLoginAssistPillView::statusColor(const PillPhase& phase) {
    switch (phase.kind) {
        case Kind::completed:
            return StatusColor::green;
        case Kind::blockedWarning:
            return StatusColor::orange;
        default:
            return StatusColor::bronzeLight;
    }
}

QColor FloatingLoginAssistPillView::colorOf(StatusColor color) {
    switch (color) {
        case StatusColor::green:
            return QColor(52, 199, 89);
        case StatusColor::orange:
            return QColor(255, 149, 0);
        case StatusColor::bronzeLight:
            break;
    }
    return PeliskTheme::bronzeLight();
}

bool FloatingLoginAssistPillView::isWarningState() const {
    return coordinator_.pillPhase().kind == Kind::blockedWarning;
}

QString FloatingLoginAssistPillView::statusSubtitle() const {
    const PillPhase& phase = coordinator_.pillPhase();
    switch (phase.kind) {
        case Kind::typingNow:
        case Kind::completed:
        case Kind::blockedWarning:
            return PeliskViewText::lookupMessage(qs(phase.text), locale_);
        case Kind::waitingForUsernameField:
            return coordinator_.isAutoWatchEnabled()
                       ? text("Đang canh ô nhập tài khoản trên trình duyệt (tự động gõ ngay khi sẵn sàng)...")
                       : text(
                             "Bấm 'Cấp lại Trợ năng' ở góc trên để bật tự gõ 100%, hoặc bấm nút bên phải để "
                             "chép nhanh.");
        case Kind::waitingForPasswordField:
            return text("Đang chờ ô Mật khẩu xuất hiện để tự động gõ tiếp...");
        case Kind::awaitingTwoFactor:
            return text("Bấm vào ô mã xác thực 2 bước rồi chọn nút Điền 2FA →");
    }
    return {};
}

void FloatingLoginAssistPillView::refresh() {
    const PillPhase& phase = coordinator_.pillPhase();
    const StatusColor role = statusColor(phase);
    statusSymbol_->setSymbol(statusIcon(phase));
    statusSymbol_->setColor(colorOf(role));
    statusSymbol_->setProperty("statusColor", static_cast<int>(role));
    title_->setText(qs(coordinator_.activeTitle()));
    domain_->setText(qs(coordinator_.activeDomain()));
    domain_->setVisible(!coordinator_.activeDomain().empty());
    regrant_->setVisible(!coordinator_.isAutoWatchEnabled());
    sentence_->setText(statusSubtitle());
    sentence_->setStyleSheet(isWarningState()
                                 ? QStringLiteral("color: %1;").arg(colorOf(StatusColor::orange).name())
                                 : QStringLiteral("color: %1;").arg(rgba(Qt::white, 0.86)));
    refreshActions();
}

void FloatingLoginAssistPillView::tick() {
    refreshActions();
}

void FloatingLoginAssistPillView::refreshActions() {
    const Kind kind = coordinator_.pillPhase().kind;
    const bool general = kind != Kind::awaitingTwoFactor && kind != Kind::completed;
    const std::optional<std::string> code =
        kind == Kind::completed ? std::nullopt : coordinator_.currentLiveTOTPCode();
    const bool user = general && coordinator_.hasUsernameToFill();
    fillBoth_->setVisible(user);
    user_->setVisible(user);
    password_->setVisible(general);
    code_->setVisible(general && code.has_value());
    fillTwoFactor_->setVisible(kind == Kind::awaitingTwoFactor && code.has_value());
    if (code) {
        const QString shown = qs(*code);
        code_->setText(PeliskViewText::fill(text("2FA %@"), {shown}));
        fillTwoFactor_->setText(PeliskViewText::fill(text("Điền 2FA %@ ⏎"), {shown}));
    } else {
        code_->setText(QString());
        fillTwoFactor_->setText(QString());
    }
    actionRow_->setVisible(general || code.has_value());
}

void FloatingLoginAssistPillView::startFillStep(FillStepKind kind) {
    // The press returns at once; the step runs from the event loop.
    QTimer::singleShot(0, &coordinator_,
                       [coordinator = &coordinator_, kind] { coordinator->performPillFillStep(kind); });
}

void FloatingLoginAssistPillView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    QPainterPath pill;
    pill.addRoundedRect(area, 18, 18);
    p.fillPath(pill, PeliskTheme::withAlpha(PeliskTheme::shieldNavyDark(), 0.96));
    p.setPen(QPen(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.72), 1.2));
    p.drawPath(pill);
}

}  // namespace pelisk
