// The API and .env card: project identifier (an item field, not part of the
// record), provider, environment, secret key and the variables block. Public
// key, webhook secret and scopes pass through.
//
// Variable rows are kept per pair id, so a row's focus and reveal state stay
// with its pair when another row goes; each row addresses its pair by the
// position it had when the rows were last laid out, and reads as empty and
// writes nothing once that position holds another pair.
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/PeliskFonts.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/SecretText.hpp"
#include "ui/editor/CategoryEditorCards.hpp"
#include "ui/editor/EditorTextRules.hpp"

namespace pelisk {

namespace {

using pelisk::ApiEnvDetails;
using pelisk::EnvVarPair;

// One variable's key, value and remove button.
class EnvVarRow final : public QWidget {
public:
    // The row only builds its widgets. newRow() of the card binds the two fields and the button,
    // and showRows() sets index; until then a new row counts as position 0.
    EnvVarRow(const pelisk::Uuid& pairID, QWidget* parent) : QWidget(parent), id(pairID) {
        setObjectName(QStringLiteral("envVarRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        key = new PeliskLabeledField(QStringLiteral("Tên biến (KEY)"), QStringLiteral("DATABASE_URL"), true,
                                     this);
        key->setObjectName(QStringLiteral("envVarKeyField"));
        value = new PeliskLabeledSecretField(QStringLiteral("Giá trị (VALUE)"),
                                             QStringLiteral("Giá trị bí mật"), this);
        value->setObjectName(QStringLiteral("envVarValueField"));
        remove = new QPushButton(this);
        remove->setObjectName(QStringLiteral("envVarRemoveButton"));
        PeliskSymbols::apply(remove, QStringLiteral("trash"), 13, PeliskTheme::rgb(0.92, 0.34, 0.32));
        remove->setStyleSheet(destructiveButtonStyle());
        // The button stands in a column of its own with 18 pixels above it, so it starts lower
        // than the top edge of the two fields.
        auto* removeColumn = new QVBoxLayout;
        removeColumn->setSpacing(0);
        removeColumn->addSpacing(18);
        removeColumn->addWidget(remove);
        row->addWidget(key, 1);
        row->addWidget(value, 1);
        row->addLayout(removeColumn);
        retranslate();
    }

    // The row's lasting identity: showRows() finds the row again by it, and pairOf() checks it
    // against the pair at index.
    const pelisk::Uuid id;
    // Position in envVars at the last showRows(). It goes stale as soon as a pair is added or
    // removed, so read it only after pairOf() has found a pair.
    std::size_t index = 0;
    PeliskLabeledField* key;
    PeliskLabeledSecretField* value;
    QPushButton* remove;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LocaleChange) retranslate();
        QWidget::changeEvent(event);
    }

private:
    void retranslate() {
        // The button is given a symbol and no text, so this name is what a screen reader has to
        // announce.
        remove->setAccessibleName(PeliskViewText::lookup(QStringLiteral("Xóa biến"), this));
    }
};

// Adding and removing only write the changed list; neither handler touches the row widgets. Those
// follow in showRows(), which runs when the card is built and on each refresh().
class ApiEnvCard final : public RecordEditorCard<ApiEnvDetails> {
public:
    ApiEnvCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        auto* slug = new PeliskLabeledField(QStringLiteral("Mã dự án CLI (projectSlug cho lệnh `pelix run`)"),
                                            QStringLiteral("VD: pelisk-web"), true, this);
        slug->setObjectName(QStringLiteral("apiProjectSlugField"));
        // The slug belongs to the item's summary, so this binding reads the draft directly and
        // writes through editSummary(); working_ and write() take no part in it.
        sync_->bind(
            slug, [this] { return EditorTextRules::showOptional(draft_.summary().projectSlug); },
            [this](const QString& t) {
                draft_.editSummary(
                    [&](pelisk::VaultItemSummary& s) { s.projectSlug = EditorTextRules::storeOptional(t); });
            });
        // refresh() answers changes of the details only, so a summary changed elsewhere needs this
        // connection to reach the slug field. With sync_ as the receiver, the connection ends when
        // the base destructor deletes it.
        connect(&draft_, &ItemEditorDraft::summaryChanged, sync_, &EditorFieldSync::refresh);
        row1->addWidget(slug, 1);
        row1->addWidget(
            textField("apiProviderField", QStringLiteral("Nhà cung cấp"),
                      QStringLiteral("OpenAI, Stripe, Resend, AWS..."), false, &ApiEnvDetails::provider),
            1);
        auto* environment =
            textField("apiEnvironmentField", QStringLiteral("Môi trường"),
                      QStringLiteral("prod / staging / dev"), true, &ApiEnvDetails::environment);
        environment->setFixedWidth(140);
        row1->addWidget(environment);
        addRow(row1);

        addRow(secretField("apiSecretKeyField", QStringLiteral("Secret Key / API Token"),
                           QStringLiteral("sk-.../xoxb-..."), &ApiEnvDetails::secretKey));

        auto* block = new QWidget(this);
        block->setObjectName(QStringLiteral("envVarsBlock"));
        rows_ = new QVBoxLayout(block);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(8);
        auto* header = new QHBoxLayout;
        header_ = new QLabel(block);
        header_->setObjectName(QStringLiteral("envVarsHeader"));
        header_->setFont(PeliskFonts::system(12, QFont::DemiBold));
        add_ = new QPushButton(block);
        add_->setObjectName(QStringLiteral("envVarAddButton"));
        add_->setFont(PeliskFonts::system(11));
        // The fresh random id matches no existing row, so showRows() makes a new one for it, and
        // being last in the list it appears at the bottom.
        connect(add_, &QPushButton::clicked, this, [this] {
            write([](ApiEnvDetails& r) {
                r.envVars.push_back(EnvVarPair{pelisk::Uuid::random(), {}, {}, true});
            });
        });
        header->addWidget(header_);
        header->addStretch(1);
        header->addWidget(add_);
        rows_->addLayout(header);
        addRow(block);
        retranslate();
        // The base constructor has already filled working_, so the rows can be laid out without
        // going through refresh(). It must come after rows_ is set, and its closing sync fills the
        // fields for the first time.
        showRows();
    }

    // The rows first, so each binding reads its pair at the new position.
    void refresh() override {
        // When the draft holds another case, as() gives null and the working copy stays as it was.
        if (const ApiEnvDetails* now = draft_.secret().details.as<ApiEnvDetails>()) working_ = *now;
        showRows();
    }

protected:
    void changeEvent(QEvent* event) override {
        // A palette change counts too, because retranslate() also derives the header colour and
        // the button style from the palette.
        if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) retranslate();
        RecordEditorCard::changeEvent(event);
    }

private:
    // The pair a row stands for, while its position still holds it.
    EnvVarPair* pairOf(const EnvVarRow* row) {
        // The range is tested before the id. With pairs A, B, C in rows 0, 1, 2, removing A leaves
        // row B looking at C and row C at position 2 of a list of two; both get null until
        // showRows() renumbers them 0 and 1.
        auto& vars = working_.envVars;
        return row->index < vars.size() && vars[row->index].id == row->id ? &vars[row->index] : nullptr;
    }

    void editPair(const EnvVarRow* row, const std::function<void(EnvVarPair&)>& change) {
        // The pair points into working_, the very record write() passes on and then stores, so the
        // lambda can ignore its argument. The pointer holds because nothing alters the vector
        // between the lookup and the change.
        if (EnvVarPair* pair = pairOf(row)) write([&](ApiEnvDetails&) { change(*pair); });
    }

    // One row per pair in list order, reusing the row of each pair id.
    void showRows() {
        std::vector<EnvVarRow*> old = std::move(shown_);
        shown_.clear();
        for (std::size_t i = 0; i < working_.envVars.size(); ++i) {
            const pelisk::Uuid& id = working_.envVars[i].id;
            // Rows already taken are null in old and are skipped. Two pairs with the same id
            // therefore never share a row: the second takes another old row of that id or gets a
            // new one.
            auto same = std::find_if(old.begin(), old.end(), [&](EnvVarRow* r) { return r && r->id == id; });
            EnvVarRow* row = nullptr;
            if (same != old.end()) {
                row = *same;
                *same = nullptr;
            } else {
                row = newRow(id);
            }
            row->index = i;
            shown_.push_back(row);
        }
        // What is still set in old belongs to no pair any more. Such a row may live on until the
        // event loop deletes it, but pairOf() finds nothing for an id that has left the list.
        for (EnvVarRow* gone : old) {
            if (!gone) continue;
            // Out of the tree at once; deleted later, as its own button may be calling.
            rows_->removeWidget(gone);
            gone->hide();
            gone->setParent(nullptr);
            gone->deleteLater();
        }
        // Layout position 0 is the header, so row i belongs at i + 1. If A, B becomes B, A, then B
        // is found at 2 and moved to 1, which pushes A to 2, where it stays. Rows already in place
        // are not taken out.
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            if (rows_->indexOf(shown_[i]) != static_cast<int>(i) + 1) {
                rows_->removeWidget(shown_[i]);
                rows_->insertWidget(static_cast<int>(i) + 1, shown_[i]);
            }
        }
        // This comes last because the bindings read through index, which has to be right for every
        // row by then.
        sync_->refresh();
    }

    EnvVarRow* newRow(const pelisk::Uuid& id) {
        auto* row = new EnvVarRow(id, rows_->parentWidget());
        // The bindings keep the row and look the pair up on each call. A kept pointer to the pair
        // would dangle once envVars grows or refresh() assigns a new record.
        sync_->bind(
            row->key,
            [this, row] { return pairOf(row) ? QString::fromStdString(pairOf(row)->key) : QString(); },
            [this, row](const QString& t) {
                editPair(row, [&](EnvVarPair& p) { p.key = t.toStdString(); });
            });
        sync_->bind(
            row->value,
            [this, row] { return pairOf(row) ? QString::fromStdString(pairOf(row)->value) : QString(); },
            [this, row](const QString& t) {
                editPair(row, [&](EnvVarPair& p) { pelisk::assignUtf8(p.value, t); });
            });
        connect(row->remove, &QPushButton::clicked, this, [this, row] {
            // This check makes the index valid for erase(). A second click before the rows are
            // laid out again finds another pair, or none, at that index and removes nothing.
            if (pairOf(row)) {
                write([&](ApiEnvDetails& r) {
                    r.envVars.erase(r.envVars.begin() + static_cast<std::ptrdiff_t>(row->index));
                });
            }
        });
        rows_->addWidget(row);
        return row;
    }

    void retranslate() {
        header_->setText(
            PeliskViewText::lookup(QStringLiteral("Danh sách cặp biến môi trường KEY = VALUE"), this));
        QPalette pal = header_->palette();
        // The colour is taken from the card, not the label: once set on the label it no longer
        // follows the theme, so the label's own palette would give back the old colour.
        pal.setColor(QPalette::WindowText,
                     PeliskTheme::withAlpha(palette().color(QPalette::WindowText), 0.6));
        header_->setPalette(pal);
        add_->setText(PeliskViewText::lookup(QStringLiteral("+ Thêm biến .env"), this));
        add_->setAccessibleName(add_->text());
        add_->setStyleSheet(borderedButtonStyle(palette().color(QPalette::WindowText)));
    }

    QVBoxLayout* rows_;
    QLabel* header_;
    QPushButton* add_;
    // In list order: after showRows(), shown_[i] has index i. The widgets belong to their Qt
    // parent, not to this vector.
    std::vector<EnvVarRow*> shown_;
};

}  // namespace

CategoryEditorCard* makeApiEnvCard(ItemEditorDraft& draft, QWidget* parent) {
    return new ApiEnvCard(draft, parent);
}

}  // namespace pelisk
