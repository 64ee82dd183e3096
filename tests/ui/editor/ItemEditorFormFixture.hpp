#pragma once
// An unlocked session over a real vault file and an editor form on one of its
// items (or on the session's new-item draft), with helpers that edit the
// form's fields as a user would.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

#include "session/SessionFixture.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/editor/ItemEditorForm.hpp"

namespace pelisk::testing {

class EditorTest : public SessionTest {
protected:
    EditorTest() { unlockedWith({}); }
    ~EditorTest() override { form.reset(); }

    Uuid storeItem(VaultItemSummary summary, const VaultItemSecret& secret) {
        const Uuid id = storeOf(*session).saveItem(summary, secret).id;
        session->reloadSummaries();
        return id;
    }

    ItemEditorForm& editStored(const Uuid& id) {
        form = std::make_unique<ItemEditorForm>(
            ItemEditorForm::Parts::of(*session), storeOf(*session).summary(id),
            storeOf(*session).decryptSecret(id), ItemEditorForm::Mode::edit);
        return show();
    }

    ItemEditorForm& createNew(VaultItemCategory category) {
        session->items().beginNewItemDraft(category);
        form.reset(ItemEditorForm::forNewItemDraft(ItemEditorForm::Parts::of(*session)));
        return show();
    }

    ItemEditorForm& show() {
        form->resize(900, 1400);
        form->show();
        return *form;
    }

    template <class W = QWidget>
    W* child(const char* name) const {
        W* w = form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The field's input, whatever kind of labelled field it is.
    QWidget* inputOf(const char* name) const {
        QWidget* w = child(name);
        if (auto* f = qobject_cast<PeliskLabeledField*>(w)) return f->input();
        if (auto* f = qobject_cast<PeliskLabeledSecretField*>(w)) return f->input();
        if (auto* f = qobject_cast<PeliskLabeledIntField*>(w)) return f->input();
        if (auto* f = qobject_cast<PeliskLabeledMultilineField*>(w)) return f->input();
        return w;
    }

    // Replaces the field's whole text, as a select-all and type would.
    void type(const char* name, const QString& text) {
        QWidget* input = inputOf(name);
        if (auto* line = qobject_cast<QLineEdit*>(input)) {
            if (qobject_cast<PeliskLabeledIntField*>(child(name))) {
                line->selectAll();
                QTest::keyClicks(line, text);
            } else {
                line->setText(text);
            }
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(input)) {
            edit->selectAll();
            edit->insertPlainText(text);
        }
    }

    QString shownText(const char* name) const {
        QWidget* input = inputOf(name);
        if (auto* line = qobject_cast<QLineEdit*>(input)) return line->text();
        if (auto* edit = qobject_cast<QPlainTextEdit*>(input)) return edit->toPlainText();
        return {};
    }

    // Keyboard focus in the form's window on this input.
    bool focus(QWidget* input) {
        QApplication::setActiveWindow(form.get());
        form->activateWindow();
        input->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([&] { return input->hasFocus(); }, 10000);
    }

    // The save runs on the session's worker: waits until its result was applied.
    void save() {
        child<QAbstractButton>("saveButton")->click();
        ASSERT_TRUE(waitForSessionWork(*session));
    }

    // Picks a category in section 1 as the user does.
    void chooseCategoryOf(VaultItemCategory c) {
        auto* picker = child<QComboBox>("categoryPicker");
        const int index = picker->findData(static_cast<int>(c));
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }

    std::unique_ptr<ItemEditorForm> form;
};

}  // namespace pelisk::testing
