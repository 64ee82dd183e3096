#include "app/PlaceholderViews.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"

namespace pelisk {
namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* label(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton* button(const char* name, const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(title);
    return b;
}

}  // namespace

PlaceholderUnlockView::PlaceholderUnlockView(VaultSessionController& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("unlockView"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("unlockPasswordField"));
    password_->setAccessibleName(QStringLiteral("Mật khẩu chính"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaximumWidth(360);
    layout->addWidget(password_, 0, Qt::AlignHCenter);
    unlock_ = button("unlockButton", QString(), this);
    layout->addWidget(unlock_, 0, Qt::AlignHCenter);
    banner_ = label("unlockBanner", this);
    error_ = label("unlockError", this);
    layout->addWidget(banner_);
    layout->addWidget(error_);
    layout->addStretch();

    connect(password_, &QLineEdit::returnPressed, this, &PlaceholderUnlockView::submit);
    connect(unlock_, &QPushButton::clicked, this, &PlaceholderUnlockView::submit);
    connect(&session_, &VaultSessionController::stateChanged, this, &PlaceholderUnlockView::refresh);
    refresh();
}

void PlaceholderUnlockView::submit() {
    std::string password = password_->text().toStdString();
    password_->clear();
    if (password.empty()) return;
    QPointer<PlaceholderUnlockView> self(this);
    auto done = [self](std::exception_ptr error) {
        if (self && error && !isSuperseded(error)) self->error_->setText(qs(errorText(error)));
    };
    error_->clear();
    if (session_.isVaultFilePresent())
        session_.unlockWithPassword(std::move(password), std::nullopt, done);
    else
        session_.createVault(session_.currentVaultURL(), std::move(password), std::nullopt, std::nullopt,
                             false, done);
}

void PlaceholderUnlockView::refresh() {
    const QString title =
        session_.isVaultFilePresent() ? QStringLiteral("Mở khóa") : QStringLiteral("Tạo kho");
    unlock_->setText(title);
    unlock_->setAccessibleName(title);
    unlock_->setEnabled(!session_.isUnlockInProgress());
    banner_->setText(qs(session_.statusBannerMessage().value_or(std::string())));
    if (session_.errorAlertMessage()) error_->setText(qs(*session_.errorAlertMessage()));
}

PlaceholderWorkspaceView::PlaceholderWorkspaceView(VaultSessionController& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("workspaceView"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    count_ = label("workspaceItemCount", this);
    layout->addWidget(count_);
    auto* lock = button("workspaceLockButton", QStringLiteral("Khóa"), this);
    layout->addWidget(lock, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(lock, &QPushButton::clicked, this, [this] { session_.lockNow(std::nullopt); });
    connect(&session_, &VaultSessionController::stateChanged, this, &PlaceholderWorkspaceView::refresh);
    refresh();
}

void PlaceholderWorkspaceView::refresh() {
    count_->setText(QStringLiteral("%1 mục").arg(session_.activeNonTrashedSummaries().size()));
}

PlaceholderQuickVaultView::PlaceholderQuickVaultView(VaultSessionController& session,
                                                     std::function<void()> onOpenMainWindow, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("quickVaultView"));
    auto* layout = new QVBoxLayout(this);
    state_ = label("quickVaultState", this);
    layout->addWidget(state_);
    auto* open = button("quickVaultOpenMainWindow", QStringLiteral("Mở Pelisk"), this);
    layout->addWidget(open);
    connect(open, &QPushButton::clicked, this, [onOpenMainWindow] {
        if (onOpenMainWindow) onOpenMainWindow();
    });
    connect(&session_, &VaultSessionController::stateChanged, this, &PlaceholderQuickVaultView::refresh);
    refresh();
}

void PlaceholderQuickVaultView::refresh() {
    if (!session_.isUnlocked()) {
        state_->setText(QStringLiteral("Kho đang khóa"));
        return;
    }
    state_->setText(QStringLiteral("%1 mục sắp hết hạn").arg(session_.expiringSoonSummaries().size()));
}

}  // namespace pelisk
