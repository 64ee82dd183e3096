// The login and hosting cards: free-text fields, the FTP password concealed.
#include <QBoxLayout>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/editor/CategoryEditorCards.hpp"

namespace pelisk {

namespace {

using pelisk::HostingDetails;
using pelisk::LoginDetails;

// Shows username; additionalURLs pass through.
class LoginCard final : public RecordEditorCard<LoginDetails> {
public:
    // The base receives the draft first, as the binding below works on it. The field is created,
    // named and placed, then bound.
    LoginCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* user = new PeliskLabeledField(QStringLiteral("Username hoặc Email đăng nhập"),
                                            QStringLiteral("VD: nguyenvana@gmail.com"), false, this);
        user->setObjectName(QStringLiteral("loginUsernameField"));
        addRow(user);
        // The pointer to member says which part of LoginDetails the field edits, so no connection
        // has to be written out here.
        bindText(user, &LoginDetails::username);
    }
};

// Shows seven fields; nameservers and ftpPort pass through.
class HostingCard final : public RecordEditorCard<HostingDetails> {
public:
    // Lays the fields out in three rows of two, two and three. textField() and secretField() are
    // given the member along with the texts, so no separate bindText() call follows as it does in
    // LoginCard.
    HostingCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        row1->addWidget(textField("hostingProviderField", QStringLiteral("Nhà cung cấp"),
                                  QStringLiteral("VD: AZDIGI, Cloudflare, Vultr..."), false,
                                  &HostingDetails::providerName));
        row1->addWidget(textField("hostingPanelTypeField", QStringLiteral("Loại Bảng điều khiển"),
                                  QStringLiteral("cPanel / DirectAdmin / Plesk"), false,
                                  &HostingDetails::panelType));
        addRow(row1);
        auto* row2 = editorRow();
        row2->addWidget(textField("hostingPanelUserField", QStringLiteral("Tài khoản Panel"),
                                  QStringLiteral("VD: admin_khachhang"), false,
                                  &HostingDetails::panelUsername));
        row2->addWidget(textField("hostingServerIPField",
                                  QStringLiteral("IP Máy chủ (Tự hiển thị đuôi ••.x.y trên danh sách)"),
                                  QStringLiteral("VD: 203.0.113.10"), true, &HostingDetails::serverIP));
        addRow(row2);
        auto* row3 = editorRow();
        row3->addWidget(textField("hostingFtpHostField", QStringLiteral("FTP / SFTP Host"),
                                  QStringLiteral("ftp.khachhang.vn"), true, &HostingDetails::ftpHost));
        row3->addWidget(textField("hostingFtpUserField", QStringLiteral("FTP Username"),
                                  QStringLiteral("ftp_user"), false, &HostingDetails::ftpUsername));
        // The one field of this card made with secretField(), since its value is a password and
        // not plain text.
        row3->addWidget(secretField("hostingFtpPasswordField", QStringLiteral("FTP Password"),
                                    QStringLiteral("Mật khẩu FTP"), &HostingDetails::ftpPassword));
        addRow(row3);
    }
};

}  // namespace

// LoginCard is local to this file, so this function is the way to create one from elsewhere. The
// caller sees only the common base type. The draft goes in by reference, so the card edits the
// form's own draft and not a copy, and the parent owns the card.
CategoryEditorCard* makeLoginCard(ItemEditorDraft& draft, QWidget* parent) {
    return new LoginCard(draft, parent);
}
// Works like makeLoginCard(): the draft must be the one the form saves, and the card is deleted
// with its parent.
CategoryEditorCard* makeHostingCard(ItemEditorDraft& draft, QWidget* parent) {
    return new HostingCard(draft, parent);
}

}  // namespace pelisk
