// The social media card. The backup codes are one free text parsed on every
// edit by the backup-code rule; security questions and the OAuth note pass through.
#include <QBoxLayout>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/editor/CategoryEditorCards.hpp"
#include "ui/editor/EditorTextRules.hpp"

namespace pelisk {

namespace {

using pelisk::SocialMediaDetails;

class SocialMediaCard final : public RecordEditorCard<SocialMediaDetails> {
public:
    SocialMediaCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        row1->addWidget(textField("socialPlatformField", QStringLiteral("Nền tảng"),
                                  QStringLiteral("VD: Google, Facebook, TikTok, X, Apple ID..."), false,
                                  &SocialMediaDetails::platform),
                        1);
        row1->addWidget(
            textField("socialHandleField", QStringLiteral("Username / @Handle"),
                      QStringLiteral("VD: @nguyen.van.an"), false, &SocialMediaDetails::handleOrUsername),
            1);
        addRow(row1);
        auto* row2 = editorRow();
        row2->addWidget(
            textField("socialRegisteredEmailField", QStringLiteral("Email đăng ký gốc"),
                      QStringLiteral("nguyenvanan@gmail.com"), false, &SocialMediaDetails::registeredEmail),
            1);
        row2->addWidget(
            textField("socialRecoveryEmailField", QStringLiteral("Email khôi phục"),
                      QStringLiteral("khoiphuc.an@outlook.com"), false, &SocialMediaDetails::recoveryEmail),
            1);
        row2->addWidget(
            textField("socialRecoveryPhoneField", QStringLiteral("SĐT / SIM khôi phục"),
                      QStringLiteral("VD: 090xxxxxxx"), false, &SocialMediaDetails::recoveryPhone),
            1);
        addRow(row2);

        auto* codes = new PeliskLabeledMultilineField(
            QStringLiteral(
                "Danh sách Mã Dự phòng 2FA (Backup Codes — cách nhau bằng dấu cách hoặc xuống dòng)"),
            QStringLiteral("5091-7362  2736-1905 ..."), true, 68, this);
        codes->setObjectName(QStringLiteral("socialBackupCodesField"));
        sync_->bind(
            codes, [this] { return EditorTextRules::backupCodesText(working_.backupCodes); },
            [this](const QString& typed) {
                write([&](SocialMediaDetails& r) {
                    r.backupCodes = EditorTextRules::parseBackupCodes(typed, r.backupCodes);
                });
            });
        fitToMinimumHeight(codes);
        addRow(codes);
    }
};

}  // namespace

CategoryEditorCard* makeSocialMediaCard(ItemEditorDraft& draft, QWidget* parent) {
    return new SocialMediaCard(draft, parent);
}

}  // namespace pelisk
