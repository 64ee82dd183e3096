// The SSH server and database cards. Ports are whole numbers as typed, with no
// range check; the engine picker writes only the engine.
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QLabel>

#include "ui/PeliskFonts.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/editor/CategoryEditorCards.hpp"

namespace pelisk {

namespace {

using pelisk::DatabaseDetails;
using pelisk::DatabaseEngine;
using pelisk::ServerSSHDetails;

// Shows host, port, user, sudo password, jump host and key; the key passphrase
// and fingerprint pass through.
class ServerSSHCard final : public RecordEditorCard<ServerSSHDetails> {
public:
    ServerSSHCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        auto* host = new PeliskLabeledField(
            QStringLiteral("Địa chỉ IP hoặc Hostname (Hiển thị đuôi ••.x.y để dễ phân biệt nhiều VPS)"),
            QStringLiteral("VD: 203.0.113.24"), true, this);
        host->setObjectName(QStringLiteral("sshHostField"));
        bindText(host, &ServerSSHDetails::host);
        auto* port = new PeliskLabeledIntField(QStringLiteral("Cổng SSH"), 0, this);
        port->setObjectName(QStringLiteral("sshPortField"));
        port->setFixedWidth(110);
        bindInt(port, &ServerSSHDetails::port);
        row1->addWidget(host, 1);
        row1->addWidget(port);
        addRow(row1);

        auto* row2 = editorRow();
        auto* user = new PeliskLabeledField(QStringLiteral("Tài khoản SSH"), QStringLiteral("root / ubuntu"),
                                            true, this);
        user->setObjectName(QStringLiteral("sshUsernameField"));
        bindText(user, &ServerSSHDetails::username);
        auto* sudo = new PeliskLabeledSecretField(QStringLiteral("Mật khẩu Sudo (Tùy chọn)"),
                                                  QStringLiteral("Mật khẩu quyền sudo"), this);
        sudo->setObjectName(QStringLiteral("sshSudoPasswordField"));
        bindText(sudo, &ServerSSHDetails::sudoPassword);
        row2->addWidget(user, 1);
        row2->addWidget(sudo, 1);
        addRow(row2);

        auto* jump = new PeliskLabeledField(QStringLiteral("Bastion / ProxyJump (Tùy chọn)"),
                                            QStringLiteral("VD: deploy@10.0.0.5:22"), true, this);
        jump->setObjectName(QStringLiteral("sshJumpHostField"));
        bindText(jump, &ServerSSHDetails::jumpHost);
        addRow(jump);

        auto* key = new PeliskLabeledMultilineField(
            QStringLiteral(
                "Khóa SSH Private Key (.pem / Ed25519 — dùng cho 1-Click SSH không cần lưu khóa ở ~/.ssh)"),
            QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n..."), true, 92, this);
        key->setObjectName(QStringLiteral("sshPrivateKeyField"));
        bindText(key, &ServerSSHDetails::privateKeyPEM);
        fitToMinimumHeight(key);
        addRow(key);
    }
};

// Shows engine, host, port, database and user; SSL mode and replica host pass through.
class DatabaseCard final : public RecordEditorCard<DatabaseDetails> {
public:
    DatabaseCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        const CaptionedPicker engine = captionedPicker(this, 160, QStringLiteral("databaseEngineCaption"),
                                                       QStringLiteral("databaseEnginePicker"));
        caption_ = engine.caption;
        engine_ = engine.picker;
        for (DatabaseEngine e : pelisk::allCases<DatabaseEngine>()) {
            engine_->addItem(QString::fromUtf8(pelisk::rawValue(e).data(),
                                               static_cast<qsizetype>(pelisk::rawValue(e).size()))
                                 .toUpper(),
                             static_cast<int>(e));
        }
        connect(engine_, &QComboBox::activated, this, [this](int index) {
            const auto e = static_cast<DatabaseEngine>(engine_->itemData(index).toInt());
            write([e](DatabaseDetails& r) { r.engine = e; });
        });

        auto* host = new PeliskLabeledField(QStringLiteral("Host / IP DB"),
                                            QStringLiteral("127.0.0.1 hoặc IP VPS"), true, this);
        host->setObjectName(QStringLiteral("databaseHostField"));
        bindText(host, &DatabaseDetails::host);
        auto* port = new PeliskLabeledIntField(QStringLiteral("Cổng"), 0, this);
        port->setObjectName(QStringLiteral("databasePortField"));
        port->setFixedWidth(110);
        bindInt(port, &DatabaseDetails::port);
        row1->addWidget(engine.column);
        row1->addWidget(host, 1);
        row1->addWidget(port);
        addRow(row1);

        auto* row2 = editorRow();
        auto* name = new PeliskLabeledField(QStringLiteral("Tên Database"),
                                            QStringLiteral("VD: shop_production"), true, this);
        name->setObjectName(QStringLiteral("databaseNameField"));
        bindText(name, &DatabaseDetails::databaseName);
        auto* user = new PeliskLabeledField(QStringLiteral("DB Username"),
                                            QStringLiteral("VD: postgres / root"), true, this);
        user->setObjectName(QStringLiteral("databaseUsernameField"));
        bindText(user, &DatabaseDetails::username);
        row2->addWidget(name, 1);
        row2->addWidget(user, 1);
        addRow(row2);
        retranslate();
        showEngine();
    }

    void refresh() override {
        RecordEditorCard::refresh();
        showEngine();
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) retranslate();
        RecordEditorCard::changeEvent(event);
    }

private:
    void showEngine() { engine_->setCurrentIndex(engine_->findData(static_cast<int>(working_.engine))); }
    void retranslate() {
        const QString text = PeliskViewText::lookup(QStringLiteral("Hệ quản trị"), this);
        caption_->setText(text);
        engine_->setAccessibleName(text);
        QPalette pal = caption_->palette();
        pal.setColor(QPalette::WindowText,
                     PeliskTheme::withAlpha(palette().color(QPalette::WindowText), 0.6));
        caption_->setPalette(pal);
    }

    QLabel* caption_;
    QComboBox* engine_;
};

}  // namespace

CategoryEditorCard* makeServerSSHCard(ItemEditorDraft& draft, QWidget* parent) {
    return new ServerSSHCard(draft, parent);
}
CategoryEditorCard* makeDatabaseCard(ItemEditorDraft& draft, QWidget* parent) {
    return new DatabaseCard(draft, parent);
}

}  // namespace pelisk
