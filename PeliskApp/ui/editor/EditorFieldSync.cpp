/*
 * Ties input widgets to getter and setter pairs. An edit runs the setter at once, while a stored
 * closure per input runs the getter and rewrites the widget only if the value differs. Single-line
 * and integer bindings raise showing_ during that rewrite, so the signal it causes is not written
 * back as a user edit. An event filter on the inputs runs the same closure when focus leaves.
 */
#include "ui/editor/EditorFieldSync.hpp"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/SecretText.hpp"
#include "ui/editor/RawPlainTextBinder.hpp"

namespace pelisk {

// The closure runs once on registration, so a field is filled as soon as it is bound and the
// getter must already work by then.
void EditorFieldSync::add(QWidget* input, std::function<void()> show) {
    input->installEventFilter(this);
    entries_.push_back({input, std::move(show)});
    entries_.back().show();
}

template <class Field>
void EditorFieldSync::bindLine(Field* field, TextGet get, TextSet set) {
    // With this object as context, deleting it cuts the connection, and later edits no longer
    // reach the setter.
    connect(field, &Field::edited, this, [this, field, set = std::move(set)] {
        if (!showing_) set(field->text());
    });
    add(field->input(), [this, field, get = std::move(get)] {
        QString value = get();
        // A value the field already shows is a copy of its text: overwritten,
        // as a secret's would be, before it is freed.
        if (field->text() == value) return pelisk::wipeString(value);
        showing_ = true;
        field->setText(value);
        showing_ = false;
    });
}

void EditorFieldSync::bind(PeliskLabeledField* field, TextGet get, TextSet set) {
    bindLine(field, std::move(get), std::move(set));
}

void EditorFieldSync::bind(PeliskLabeledSecretField* field, TextGet get, TextSet set) {
    bindLine(field, std::move(get), std::move(set));
}

void EditorFieldSync::bind(PeliskLabeledMultilineField* field, TextGet get, TextSet set) {
    auto* binder = new RawPlainTextBinder(field->input());
    connect(binder, &RawPlainTextBinder::rawEdited, this, [binder, set] { set(binder->raw()); });
    add(field->input(), [binder, get = std::move(get)] {
        QString value = get();
        // The binder keeps what it is given; a value it already holds is a copy.
        if (binder->raw() != value) return binder->setRaw(value);
        pelisk::wipeString(value);
    });
}

void EditorFieldSync::bind(PeliskLabeledIntField* field, std::function<qint64()> get,
                           std::function<void(qint64)> set) {
    connect(field, &PeliskLabeledIntField::valueChanged, this, [this, set](qint64 v) {
        if (!showing_) set(v);
    });
    add(field->input(), [this, field, get = std::move(get)] {
        const qint64 value = get();
        if (field->value() == value) return;
        showing_ = true;
        field->setValue(value);
        showing_ = false;
    });
}

void EditorFieldSync::refresh() {
    for (const auto& e : entries_) {
        // The pointer turns null once its input is destroyed, which keeps a closure from touching
        // a dead field.
        if (e.input && !e.input->hasFocus()) e.show();
    }
}

void EditorFieldSync::show(QWidget* input) {
    for (const auto& e : entries_) {
        if (e.input == input) e.show();
    }
}

bool EditorFieldSync::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (auto* input = qobject_cast<QWidget*>(watched)) show(input);
    }
    // The base returns false, so the input still handles its own focus change.
    return QObject::eventFilter(watched, event);
}

}  // namespace pelisk
