/*
 * Draws the framed card that editor sections sit in and supplies the pieces they share. A card
 * starts with its symbol and title, and addRow() appends each row below them. Rows from
 * editorRow() choose between side by side and stacked each time they are given a size, so a narrow
 * editor still fits its fields. The style functions return finished style sheets with their
 * colours written in, so a caller that passes a palette colour must set the style again when the
 * palette changes.
 */
#include "ui/editor/EditorCard.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/GlassPainting.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"

namespace pelisk {

EditorCard::EditorCard(const QString& title, const QString& symbol, QWidget* parent)
    : QFrame(parent), title_(title), symbol_(symbol), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("editorCard"));
    column_->setContentsMargins(18, 18, 18, 18);
    column_->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    auto* icon = new PeliskSymbolView(symbol, 15, PeliskTheme::bronzeGold(), this);
    icon->setObjectName(QStringLiteral("cardSymbol"));
    icon->setFixedSize(18, 18);
    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("cardTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setText(PeliskViewText::lookup(title, this));
    heading->setWordWrap(true);
    heading->setFont(PeliskFonts::system(14, QFont::Bold));
    header->addWidget(icon);
    header->addWidget(heading, 1);
    column_->addLayout(header);
}

// The heading is found by its object name, searching all descendants, so no other label inside a
// card should be called cardTitle. The lookup starts from the untranslated title_ each time, not
// from the text on show.
void EditorCard::changeEvent(QEvent* event) {
    // The title is a view text: it follows the card's language.
    if (event->type() == QEvent::LocaleChange)
        if (auto* heading = findChild<QLabel*>(QStringLiteral("cardTitle")))
            heading->setText(PeliskViewText::lookup(title_, this));
    QFrame::changeEvent(event);
}

void EditorCard::addRow(QWidget* row) {
    column_->addWidget(row);
}
void EditorCard::addRow(QBoxLayout* row) {
    column_->addLayout(row);
}

void EditorCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    // Light or dark is judged by the window colour itself: a lightness under 0.5 gives the dark
    // fill.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5f;
    const QRectF area(rect());
    p.fillPath(GlassPainting::continuousRoundedRect(area, cornerRadius),
               dark ? PeliskTheme::rgb(0.118, 0.118, 0.13) : QColor(Qt::white));
    // A pen 1 pixel wide covers half a pixel on either side of its path. The outline is therefore
    // drawn inside the area with a radius smaller by 0.5, which keeps its corners parallel to the
    // fill's.
    p.setPen(QPen(PeliskTheme::withAlpha(text, 0.08), 1));
    p.drawPath(
        GlassPainting::continuousRoundedRect(GlassPainting::strokeInside(area, 1), cornerRadius - 0.5));
}

namespace {

class EditorRow final : public QBoxLayout {
public:
    EditorRow() : QBoxLayout(QBoxLayout::LeftToRight) { setSpacing(14); }

    // As narrow as its widest field: the others go under it.
    QSize minimumSize() const override {
        // The plain minimum of a horizontal row is the sum of its fields, which would keep the
        // card from ever getting narrow enough to stack. Only the width is replaced; the height
        // stays that of the current direction.
        QSize size = QBoxLayout::minimumSize();
        size.setWidth(stackedWidth());
        return size;
    }

    void setGeometry(const QRect& rect) override {
        // Both widths come from the fields' minimum sizes and not from the current direction, so
        // the same width gives the same choice and the row does not flip back and forth.
        const Direction wanted = rect.width() >= sideBySideWidth() ? LeftToRight : TopToBottom;
        if (wanted != direction()) setDirection(wanted);  // lays out again with the new sizes
        // Side by side, the fields stand on one line: a caption that wraps
        // onto two lines lifts its own box, not the others'.
        for (int i = 0; i < count(); ++i) {
            QLayoutItem* item = itemAt(i);
            // Done at layout time because fields are added after the row is built. An item that
            // already has a vertical alignment keeps it.
            if (!(item->alignment() & Qt::AlignVertical_Mask))
                item->setAlignment(item->alignment() | Qt::AlignBottom);
        }
        QBoxLayout::setGeometry(rect);
    }

private:
    int sideBySideWidth() const {
        int width = 0, shown = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem* item = itemAt(i);
            if (item->isEmpty() || item->spacerItem()) continue;
            // The gap is counted before each shown field but the first: minimum widths of 200 and
            // 140 need 200 + 14 + 140 = 354, so with no margins the row stacks at 353. Hidden
            // fields and spacers add neither width nor gap.
            width += item->minimumSize().width() + (shown++ ? spacing() : 0);
        }
        const QMargins m = contentsMargins();
        return width + m.left() + m.right();
    }
    int stackedWidth() const {
        int width = 0;
        // The widest field decides: 200 for fields of 200 and 140. Qt treats spacers as empty, so
        // they drop out here too.
        for (int i = 0; i < count(); ++i)
            if (!itemAt(i)->isEmpty()) width = std::max(width, itemAt(i)->minimumSize().width());
        const QMargins m = contentsMargins();
        return width + m.left() + m.right();
    }
};

}  // namespace

// The row has no parent yet; it gets one when it is added to a card with addRow().
QBoxLayout* editorRow() {
    return new EditorRow;
}

void fitToMinimumHeight(PeliskLabeledMultilineField* field) {
    // The minimum is read once, so call this after the field's minimum height is set.
    field->input()->setMaximumHeight(field->input()->minimumHeight());
}

QString borderedButtonStyle(const QColor& text) {
    return QStringLiteral(
               "QPushButton { color: %1; background: rgba(128, 128, 128, 40); border: 1px solid rgba(128, "
               "128, 128, 90); "
               "border-radius: 6px; padding: 7px 12px; } QPushButton:pressed { background: rgba(128, 128, "
               "128, 80); }")
        .arg(text.name(QColor::HexArgb));
}

// The same red as the trash symbol of a variable row: 0.92, 0.34 and 0.32 of 255 round to 235, 87
// and 82. It does not depend on the palette, so it needs setting only once.
QString destructiveButtonStyle() {
    return QStringLiteral(
        "QPushButton { color: rgb(235, 87, 82); background: transparent; border: 1px solid rgba(235, 87, 82, "
        "110); "
        "border-radius: 6px; padding: 5px 10px; } QPushButton:pressed { background: rgba(235, 87, 82, 40); "
        "}");
}

// The caption is returned without text and the picker without entries; the caller fills both. The
// column owns the two and belongs to the parent.
CaptionedPicker captionedPicker(QWidget* parent, int width, const QString& captionName,
                                const QString& pickerName) {
    auto* column = new QWidget(parent);
    // Its given width, narrower only when the editor's column is.
    column->setMaximumWidth(width);
    // Multiplied before dividing, since 3 / 5 alone is 0 in whole numbers: a width of 150 may
    // shrink to 90.
    column->setMinimumWidth(width * 3 / 5);
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* caption = new QLabel(column);
    caption->setObjectName(captionName);
    caption->setFont(PeliskFonts::system(12, QFont::DemiBold));
    // Laid out as the fields' captions are, so both stand on one line.
    caption->setWordWrap(true);
    auto* picker = new QComboBox(column);
    picker->setObjectName(pickerName);
    // As tall as the boxes of the fields beside it.
    picker->setFixedHeight(PeliskLabeledField::boxHeight());
    layout->addWidget(caption);
    layout->addWidget(picker);
    return {column, caption, picker};
}

}  // namespace pelisk
