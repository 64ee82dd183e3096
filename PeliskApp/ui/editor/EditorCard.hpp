#pragma once
// The frame of every editor section and category card: a header row (symbol
// in bronze gold, title in 14 pt bold) above the content, 12 apart, inset by
// 18, on a rounded rectangle of radius 14 in the control background with a
// faint inner border. The title is shown as given, never looked up: callers
// pass what the card should read.
#include <QColor>
#include <QFrame>
#include <QString>

class QBoxLayout;
class QLabel;
class QVBoxLayout;
class QComboBox;

namespace pelisk {

class PeliskSymbolView;

class EditorCard : public QFrame {
    Q_OBJECT

public:
    EditorCard(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString symbol() const { return symbol_; }
    // Each row is a child of the card's column, 12 below the one before.
    void addRow(QWidget* row);
    void addRow(QBoxLayout* row);
    QVBoxLayout* column() const { return column_; }

    static constexpr qreal cornerRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString title_;
    QString symbol_;
    QVBoxLayout* column_;
};

// A horizontal row of a card: centred vertically, 14 between its fields. In a
// column too narrow for its fields side by side, they stack one under another.
QBoxLayout* editorRow();

class PeliskLabeledMultilineField;

// A fixed-width column of a caption (12 pt semibold) above a pop-up picker,
// 5 apart, as the labelled fields are.
struct CaptionedPicker {
    QWidget* column;
    QLabel* caption;
    QComboBox* picker;
};
CaptionedPicker captionedPicker(QWidget* parent, int width, const QString& captionName,
                                const QString& pickerName);
// Holds a multi-line field at its minimum height (it scrolls inside) instead
// of the text editor's own tall default.
void fitToMinimumHeight(PeliskLabeledMultilineField* field);

// The look of the form's plain bordered buttons and of destructive ones.
QString borderedButtonStyle(const QColor& text);
QString destructiveButtonStyle();

}  // namespace pelisk
