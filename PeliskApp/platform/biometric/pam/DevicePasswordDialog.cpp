#include "platform/biometric/pam/DevicePasswordDialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Translate.hpp"
#include "native/plx_native.h"
#include "platform/biometric/ApprovalPromptFields.hpp"

namespace pelisk {

namespace {
QString tr8(const char* vietnamese) {
    return QString::fromStdString(translateText(vietnamese));
}

QLabel* plainLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
}  // namespace

DevicePasswordDialog::DevicePasswordDialog(const QString& reason, const QString& userName, QWidget* parent)
    : DevicePasswordDialog(ApprovalPrompt{reason.toStdString(), {}, {}}, userName, parent) {}

DevicePasswordDialog::DevicePasswordDialog(const ApprovalPrompt& prompt, const QString& userName,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("devicePasswordDialog"));
    setWindowTitle(tr8("Xác thực bằng mật khẩu thiết bị"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(tr8(prompt.reason.c_str()), "devicePasswordReason", this));
    ApprovalPromptFields::add(layout, this, prompt);
    layout->addWidget(
        plainLabel(tr8("Nhập mật khẩu đăng nhập của tài khoản %1 trên máy tính này.").arg(userName),
                   "devicePasswordPrompt", this));

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("devicePasswordField"));
    field_->setAccessibleName(tr8("Mật khẩu thiết bị"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    layout->addWidget(field_);

    error_ = plainLabel({}, "devicePasswordError", this);
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(tr8("Hủy"), this);
    cancel_->setObjectName(QStringLiteral("devicePasswordCancelButton"));
    cancel_->setAccessibleName(cancel_->text());
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(tr8("Xác nhận"), this);
    confirm_->setObjectName(QStringLiteral("devicePasswordConfirmButton"));
    confirm_->setAccessibleName(confirm_->text());
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &DevicePasswordDialog::submit);
    connect(field_, &QLineEdit::returnPressed, this, &DevicePasswordDialog::submit);
    setWindowModality(Qt::ApplicationModal);
    ApprovalPromptFields::capToScreen(this);
}

void DevicePasswordDialog::submit() {
    if (!field_->isEnabled() || !submit_) return;
    QString text = field_->text();
    if (text.isEmpty()) return;
    QByteArray utf8 = text.toUtf8();
    SecureBytesRef password = SecureBytes::fromBytes(ByteView(
        reinterpret_cast<const std::uint8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
    plx_secure_zero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    // text shares its buffer with the field's own copy: zero it in place.
    plx_secure_zero(const_cast<QChar*>(text.constData()),
                    static_cast<std::size_t>(text.size()) * sizeof(QChar));
    field_->clear();
    submit_(std::move(password));
}

void DevicePasswordDialog::setBusy(bool busy) {
    field_->setEnabled(!busy);
    confirm_->setEnabled(!busy);
    if (busy) {
        error_->setText(tr8("Đang kiểm tra mật khẩu…"));
        error_->show();
    }
}

void DevicePasswordDialog::showError(const QString& text) {
    error_->setText(text);
    error_->show();
    field_->setFocus();
}

}  // namespace pelisk
