/*
 * Holds the editor's own copies of an item and announces changes to them. A setter finishes its
 * write before it emits, so listeners read the new state, and the secret is wiped when the draft
 * is destroyed.
 */
#include "ui/editor/ItemEditorDraft.hpp"

#include "model/VaultItemWipe.hpp"
#include "ui/editor/EditorTextRules.hpp"

namespace pelisk {

namespace {
// 30 days of 86,400 seconds.
constexpr std::int64_t thirtyDaysSeconds = 2'592'000;
}

// The later initialisers read summary_, not the moved-from parameter, so summary_ must stay
// declared before the members derived from it.
ItemEditorDraft::ItemEditorDraft(pelisk::VaultItemSummary summary, pelisk::VaultItemSecret secret,
                                 pelisk::Date now, QObject* parent)
    : QObject(parent),
      summary_(std::move(summary)),
      secret_(std::move(secret)),
      tagsText_(QString::fromStdString(EditorTextRules::joinTags(summary_.tags))),
      hasExpiryDate_(summary_.expiresAt.has_value()),
      expiryDateValue_(summary_.expiresAt.value_or(now.addingSeconds(thirtyDaysSeconds))) {}

ItemEditorDraft::~ItemEditorDraft() {
    pelisk::storewipe::wipe(secret_);
}

void ItemEditorDraft::editSummary(const std::function<void(pelisk::VaultItemSummary&)>& change) {
    change(summary_);
    emit summaryChanged();
}

void ItemEditorDraft::editSecret(const std::function<void(pelisk::VaultItemSecret&)>& change) {
    change(secret_);
    emit secretChanged();
}

void ItemEditorDraft::setDetails(pelisk::VaultCategoryDetails details) {
    // After the swap the parameter holds the previous details, which are wiped before listeners
    // hear of the new ones.
    std::swap(secret_.details, details);
    pelisk::storewipe::wipe(details);
    emit secretChanged();
}

void ItemEditorDraft::setTagsText(const QString& text) {
    tagsText_ = text;
    emit tagsTextChanged();
}

void ItemEditorDraft::setHasExpiryDate(bool on) {
    hasExpiryDate_ = on;
    emit expiryChanged();
}

void ItemEditorDraft::setExpiryDateValue(pelisk::Date date) {
    expiryDateValue_ = date;
    emit expiryChanged();
}

}  // namespace pelisk
