#pragma once
// The create and edit form of one item: the header (category badge, heading,
// delete, cancel and save), section 1 (category, title, folder, tags, URL,
// step-up switch), section 2 (the category card), section 3 (password with
// the two generators, TOTP secret), section 4 (expiry switch, date and
// reminder days, dependency links) and section 5 (note).
//
// The form edits only its drafts; commitEdits() completes the tags and the
// expiry date and saves through the session. A failed save shows the error in
// the session's alert and leaves the form, with everything typed, as it was.
// Widgets are built once and never rebuilt per keystroke; only a change of
// the details case replaces the category card, and the link rows are rebuilt
// when the links change.
//
// The item page places the form in a vertical scroll area and reacts to its
// signals. A saved() or cancelled() form may be deleted with deleteLater()
// by the page, never from inside the handler.
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <memory>
#include <vector>

#include "model/VaultItem.hpp"
#include "ui/editor/ItemEditorDraft.hpp"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace pelisk {

class ItemsService;
class SessionClock;
class SessionNavigation;
class SessionNotices;
class VaultSessionController;

class CategoryEditorCard;
class EditorCard;
class EditorFieldSync;
class PeliskLabeledField;
class PeliskLabeledMultilineField;
class PeliskLabeledSecretField;
class PeliskSymbolView;

class ItemEditorForm final : public QWidget {
    Q_OBJECT

public:
    enum class Mode { create, edit };

    // Every part outlives the form.
    struct Parts {
        // The items the pickers offer.
        const SessionNavigation& navigation;
        // The draft's dates.
        const SessionClock& clock;
        // The new-item draft, the save and the item list's changes.
        ItemsService& items;
        // attempt(): a generator's failure goes to the alert.
        SessionNotices& notices;

        // The parts of session (ItemEditorParts.cpp).
        static Parts of(VaultSessionController& session);
    };

    // Edit mode: copies of the stored item's summary and its decrypted secret.
    // Create mode: the session's new-item draft (see forNewItemDraft).
    ItemEditorForm(Parts parts, pelisk::VaultItemSummary summary, pelisk::VaultItemSecret secret, Mode mode,
                   QWidget* parent = nullptr);
    // Create mode over the session's open new-item draft; nullptr without one.
    static ItemEditorForm* forNewItemDraft(Parts parts, QWidget* parent = nullptr);
    ~ItemEditorForm() override;

    Mode mode() const { return mode_; }
    const ItemEditorDraft& draft() const { return *draft_; }
    ItemEditorDraft& draft() { return *draft_; }

    // The zone whose calendar days the date picker shows (default: the system's).
    void setTimeZone(const QTimeZone& zone);

    // Writes tags and expiry into the draft summary and saves through the
    // session: saved() once the save landed; on failure the session's alert
    // holds the error and the form stays open.
    void commitEdits();
    // Create mode: drops the session's draft. Either mode: cancelled().
    void cancel();

signals:
    // The session stored the item, selected it and shows its toast.
    void saved();
    // Create mode: the session's draft is dropped already. Edit mode: the
    // page goes back to the item's read-only view.
    void cancelled();
    // Edit mode: the page moves the item to the trash or deletes it.
    void deleteRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    EditorCard* buildIdentitySection();
    EditorCard* buildPasswordSection();
    EditorCard* buildExpirySection();
    EditorCard* buildNoteSection();
    void chooseCategory(pelisk::VaultItemCategory category);
    void draftSummaryChanged();
    void draftSecretChanged();
    void showCategoryCard();
    void showCategoryDependentRows();
    void showExpiry();
    void showLinkRows();
    void fillLinkMenu();
    void generate(bool passphrase);
    void retranslate();
    QString viewText(const QString& key) const;

    Parts parts_;
    Mode mode_;
    ItemEditorDraft* draft_;
    EditorFieldSync* sync_;
    QTimeZone zone_;
    QVBoxLayout* column_ = nullptr;

    PeliskSymbolView* badge_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* subheading_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;

    QLabel* categoryCaption_ = nullptr;
    QComboBox* categoryPicker_ = nullptr;
    PeliskLabeledField* titleField_ = nullptr;
    PeliskLabeledField* urlField_ = nullptr;
    QCheckBox* stepUpSwitch_ = nullptr;

    CategoryEditorCard* categoryCard_ = nullptr;

    EditorCard* passwordSection_ = nullptr;
    PeliskLabeledSecretField* passwordField_ = nullptr;
    QPushButton* strongButton_ = nullptr;
    QPushButton* passphraseButton_ = nullptr;
    PeliskLabeledField* totpField_ = nullptr;

    QCheckBox* expirySwitch_ = nullptr;
    QWidget* expiryBox_ = nullptr;
    QLabel* expiryDateLabel_ = nullptr;
    QDateEdit* expiryDate_ = nullptr;
    QLabel* reminderLabel_ = nullptr;
    QToolButton* reminderDown_ = nullptr;
    QToolButton* reminderUp_ = nullptr;
    QLabel* linksHeader_ = nullptr;
    QToolButton* linkMenuButton_ = nullptr;
    QMenu* linkMenu_ = nullptr;
    QWidget* linkRows_ = nullptr;
    std::vector<pelisk::AccountDependencyLink> shownLinks_;
    bool showingExpiry_ = false;

    PeliskLabeledMultilineField* notesField_ = nullptr;
};

}  // namespace pelisk
