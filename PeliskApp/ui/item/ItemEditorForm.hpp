#pragma once
// The editor's side of the item view: the drafts it works on and the one
// factory that builds the form. Until the editor lands, the factory builds a
// placeholder that only leaves editing.
#include <QWidget>
#include <functional>
#include <string>

#include "base/Date.hpp"
#include "model/VaultItem.hpp"

namespace pelisk {

class VaultSessionController;

struct ItemEditorDraft {
    VaultItemSummary summary;
    VaultItemSecret secret;
    std::string tagsText;
    bool hasExpiryDate = false;
    Date expiryDateValue;

    // Wipes the secret texts of the working copy.
    void wipe();
};

struct ItemEditorContext {
    VaultSessionController& session;
    ItemEditorDraft& draft;
    bool isCreating;
    // Editing ends (after a save, or cancelled).
    std::function<void()> finishEditing;
    std::function<void()> deleteOrTrash;
};

QWidget* createItemEditorForm(const ItemEditorContext& context, QWidget* parent);

}  // namespace pelisk
