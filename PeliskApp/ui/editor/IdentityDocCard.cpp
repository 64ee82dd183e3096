// The identity document card: five free-text fields sharing their rows; the
// address passes through.
#include <QBoxLayout>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/editor/CategoryEditorCards.hpp"

namespace {

using pelisk::IdentityDocDetails;

class IdentityDocCard final : public RecordEditorCard<IdentityDocDetails> {
public:
    IdentityDocCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto text = [this](const char* name, const QString& label, const QString& placeholder, bool mono,
                           std::string IdentityDocDetails::*member) {
            auto* f = new PeliskLabeledField(label, placeholder, mono, this);
            f->setObjectName(QString::fromLatin1(name));
            bindText(f, member);
            return f;
        };
        auto* row1 = editorRow();
        row1->addWidget(text("identityTypeField", QStringLiteral("Loại giấy tờ"),
                             QStringLiteral("CCCD / Hộ chiếu / Bằng lái / MST"), false, &IdentityDocDetails::documentType), 1);
        row1->addWidget(text("identityFullNameField", QStringLiteral("Họ và tên"), QStringLiteral("Họ tên đầy đủ"), false,
                             &IdentityDocDetails::fullName), 1);
        addRow(row1);
        auto* row2 = editorRow();
        row2->addWidget(text("identityNumberField", QStringLiteral("Số giấy tờ"), QStringLiteral("001..."), true,
                             &IdentityDocDetails::documentNumber), 1);
        row2->addWidget(text("identityIssueDateField", QStringLiteral("Ngày cấp"), QStringLiteral("DD/MM/YYYY"), false,
                             &IdentityDocDetails::issueDate), 1);
        row2->addWidget(text("identityAuthorityField", QStringLiteral("Nơi cấp"), QStringLiteral("Cục Cảnh sát..."), false,
                             &IdentityDocDetails::issuingAuthority), 1);
        addRow(row2);
    }
};

}  // namespace

CategoryEditorCard* makeIdentityDocCard(ItemEditorDraft& draft, QWidget* parent) {
    return new IdentityDocCard(draft, parent);
}
