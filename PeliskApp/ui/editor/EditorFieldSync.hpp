#pragma once
// Keeps labelled fields and the drafts in step without rebuilding widgets.
// Each binding writes the field's edits into the draft through its setter, as
// typed; refresh() shows each getter's value in every field that has no
// keyboard focus, so a focused field is never rewritten under the cursor. A
// field shows its value again when focus leaves it (a parsed list reads back
// in its own form then). Multi-line fields are read byte-exact.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace pelisk {

class PeliskLabeledField;
class PeliskLabeledIntField;
class PeliskLabeledMultilineField;
class PeliskLabeledSecretField;

class EditorFieldSync final : public QObject {
    Q_OBJECT

public:
    using TextGet = std::function<QString()>;
    using TextSet = std::function<void(const QString&)>;

    explicit EditorFieldSync(QObject* parent) : QObject(parent) {}

    void bind(PeliskLabeledField* field, TextGet get, TextSet set);
    void bind(PeliskLabeledSecretField* field, TextGet get, TextSet set);
    void bind(PeliskLabeledMultilineField* field, TextGet get, TextSet set);
    void bind(PeliskLabeledIntField* field, std::function<qint64()> get, std::function<void(qint64)> set);

    void refresh();
    // Shows the value in this one input even while it has focus (a value the
    // user asked for, such as a generated password).
    void show(QWidget* input);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> input;
        std::function<void()> show;
    };
    void add(QWidget* input, std::function<void()> show);
    template <class Field>
    void bindLine(Field* field, TextGet get, TextSet set);

    std::vector<Entry> entries_;
    bool showing_ = false;
};

}  // namespace pelisk
