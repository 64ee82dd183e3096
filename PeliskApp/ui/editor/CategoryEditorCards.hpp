#pragma once
// Section 2 of the editor: the card of the detail record the draft holds,
// chosen by the case of its details (not by the item's category), titled and
// drawn in the editor card frame.
//
// Binding pattern: a card takes a working copy of its record when built; each
// field edit changes that copy and writes the whole record back into the
// draft as the card's own case, so fields the card does not show pass through
// every write unchanged. When the draft's details change from outside while
// the case stays, refresh() takes a new copy and shows it in the fields that
// have no focus.
//
// cardBuilder() lists one builder per case with a record.
#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "model/VaultCategoryDetails.hpp"
#include "model/VaultItemWipe.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/SecretText.hpp"
#include "ui/editor/EditorCard.hpp"
#include "ui/editor/EditorFieldSync.hpp"
#include "ui/editor/ItemEditorDraft.hpp"

namespace pelisk {

class CategoryEditorCard : public EditorCard {
    Q_OBJECT

public:
    using Case = pelisk::VaultCategoryDetails::Case;

    Case detailsCase() const { return case_; }
    // The draft's details changed while they kept this card's case.
    virtual void refresh() {}

    // Card title and symbol of a case with a record.
    static QString cardTitle(Case c);
    static QString cardSymbol(Case c);

protected:
    CategoryEditorCard(ItemEditorDraft& draft, Case c, QWidget* parent);

    ItemEditorDraft& draft_;

private:
    Case case_;
};

// One card's fields over its working copy of record R.
template <class R>
class RecordEditorCard : public CategoryEditorCard {
public:
    ~RecordEditorCard() override {
        // The bindings go first: a focused field losing focus as it is torn
        // down must not reach the working copy.
        delete sync_;
        pelisk::storewipe::wipe(working_);
    }

    void refresh() override {
        if (const R* now = draft_.secret().details.template as<R>()) working_ = *now;
        sync_->refresh();
    }

protected:
    RecordEditorCard(ItemEditorDraft& draft, QWidget* parent)
        : CategoryEditorCard(draft, pelisk::VaultCategoryDetails(R{}).kind(), parent),
          working_(std::get<R>(draft.secret().details.payload())),
          sync_(new EditorFieldSync(this)) {}

    // Changes the working copy and writes the whole record back.
    void write(const std::function<void(R&)>& change) {
        change(working_);
        draft_.setDetails(pelisk::VaultCategoryDetails(working_));
    }

    template <class Field>
    void bindText(Field* field, std::string R::*member) {
        sync_->bind(
            field, [this, member] { return QString::fromStdString(working_.*member); },
            [this, member](const QString& text) {
                write([&](R& r) { pelisk::assignUtf8(r.*member, text); });
            });
    }

    // A labelled field of this card bound to one text of the record.
    PeliskLabeledField* textField(const char* name, const QString& label, const QString& placeholder,
                                  bool monospaced, std::string R::*member) {
        auto* f = new PeliskLabeledField(label, placeholder, monospaced, this);
        f->setObjectName(QString::fromLatin1(name));
        bindText(f, member);
        return f;
    }
    PeliskLabeledSecretField* secretField(const char* name, const QString& label, const QString& placeholder,
                                          std::string R::*member) {
        auto* f = new PeliskLabeledSecretField(label, placeholder, this);
        f->setObjectName(QString::fromLatin1(name));
        bindText(f, member);
        return f;
    }

    void bindInt(PeliskLabeledIntField* field, std::int64_t R::*member) {
        sync_->bind(
            field, [this, member] { return static_cast<qint64>(working_.*member); },
            [this, member](qint64 v) { write([&](R& r) { r.*member = v; }); });
    }

    R working_;
    EditorFieldSync* sync_;
};

// The card of the draft's details case; nullptr for a secure note, which has
// no section 2 at all.
CategoryEditorCard* specializedEditorCard(ItemEditorDraft& draft, QWidget* parent);

using CategoryCardBuilder = CategoryEditorCard* (*)(ItemEditorDraft&, QWidget*);
// The builder of a case's card; nullptr for a secure note.
CategoryCardBuilder cardBuilder(pelisk::VaultCategoryDetails::Case c);

// Builders of this folder's cards (one file each pair).
CategoryEditorCard* makeLoginCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeHostingCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeServerSSHCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeDatabaseCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeSocialMediaCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeApiEnvCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeBankCardCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeCryptoWalletCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeIdentityDocCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeWifiCard(ItemEditorDraft& draft, QWidget* parent);
CategoryEditorCard* makeSoftwareLicenseCard(ItemEditorDraft& draft, QWidget* parent);

}  // namespace pelisk
