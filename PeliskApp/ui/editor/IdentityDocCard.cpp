// The identity document card: five free-text fields sharing their rows; the
// address passes through.
#include <QBoxLayout>

#include "ui/editor/CategoryEditorCards.hpp"

namespace pelisk {

namespace {

using pelisk::IdentityDocDetails;

// Edits the details of an identity document in two rows. Each field is tied to its value by a
// pointer to a member of IdentityDocDetails, so a new field needs its own object name, label,
// placeholder and member.
class IdentityDocCard final : public RecordEditorCard<IdentityDocDetails> {
public:
    IdentityDocCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        // Equal stretch factors split a row evenly when its fields stand side by side: halves
        // here, thirds in the second row.
        auto* row1 = editorRow();
        row1->addWidget(textField("identityTypeField", QStringLiteral("Loại giấy tờ"),
                                  QStringLiteral("CCCD / Hộ chiếu / Bằng lái / MST"), false,
                                  &IdentityDocDetails::documentType),
                        1);
        row1->addWidget(textField("identityFullNameField", QStringLiteral("Họ và tên"),
                                  QStringLiteral("Họ tên đầy đủ"), false, &IdentityDocDetails::fullName),
                        1);
        addRow(row1);
        auto* row2 = editorRow();
        row2->addWidget(textField("identityNumberField", QStringLiteral("Số giấy tờ"),
                                  QStringLiteral("001..."), true, &IdentityDocDetails::documentNumber),
                        1);
        row2->addWidget(textField("identityIssueDateField", QStringLiteral("Ngày cấp"),
                                  QStringLiteral("DD/MM/YYYY"), false, &IdentityDocDetails::issueDate),
                        1);
        row2->addWidget(
            textField("identityAuthorityField", QStringLiteral("Nơi cấp"), QStringLiteral("Cục Cảnh sát..."),
                      false, &IdentityDocDetails::issuingAuthority),
            1);
        addRow(row2);
    }
};

}  // namespace

// The class is local to this file, so callers create the card here and handle it only through its
// CategoryEditorCard base.
CategoryEditorCard* makeIdentityDocCard(ItemEditorDraft& draft, QWidget* parent) {
    return new IdentityDocCard(draft, parent);
}

}  // namespace pelisk
