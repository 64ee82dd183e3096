#pragma once
// The small pieces of the unlock screen: shapes with a fill and a border
// around a row of children (frames and buttons), the mode tab, the mini
// button, the toggle row, the strength meter, a middle-elided path, and the
// hero's emblem and title. Texts shown here are plain text, never markup.
#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string>

#include "session/SecretTools.hpp"

class QBoxLayout;
class QHBoxLayout;

namespace pelisk {

class PeliskSymbolView;

// A plain-text label. Wrapped, it takes the height its lines need at the
// width it got, instead of asking its layouts for height-for-width, which
// nested layouts pass on with the wrong width.
class PlainLabel : public QLabel {
    Q_OBJECT

public:
    explicit PlainLabel(QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

namespace UnlockLook {

QColor white(qreal alpha);
QColor black(qreal alpha);
// The gold of the unlock screen's symbols, glows and badges.
QColor accentGold(qreal alpha = 1.0);

// A label for texts from the vault or the screen: never read as markup.
QLabel* plainLabel(qreal pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent = nullptr);
void setTextColor(QWidget* w, const QColor& color);

// User-perceived characters (grapheme clusters) of a text.
std::size_t graphemeCount(const QString& text);
// UTF-8 of a typed secret; the converter's own buffer is zeroed.
std::string secretUtf8(const QString& text);

}  // namespace UnlockLook

// A rounded shape (radius < 0: a capsule) with fill and inner border, behind
// a box layout of children.
class GlassShapeFrame : public QWidget {
    Q_OBJECT

public:
    GlassShapeFrame(qreal radius, QColor fill, QColor border, QWidget* parent = nullptr,
                    bool vertical = false);
    QBoxLayout* box() const { return box_; }
    void setColors(const QColor& fill, const QColor& border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_, border_;
    QBoxLayout* box_;
};

// The same shape as a button: its children are its label.
class GlassShapeButton : public QAbstractButton {
    Q_OBJECT

public:
    GlassShapeButton(qreal radius, QColor fill, QColor border, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    void setColors(const QColor& fill, const QColor& border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_, border_;
    QHBoxLayout* row_;
};

// One tab of the mode strip: symbol and title, a capsule while selected.
class GlassSegmentTab : public GlassShapeButton {
    Q_OBJECT

public:
    GlassSegmentTab(const QString& titleKey, const QString& symbol, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QLabel* titleLabel() const { return title_; }
    void retranslate();

private:
    QString titleKey_;
    bool selected_ = false;
    PeliskSymbolView* symbol_;
    QLabel* title_;
};

// A small capsule button with a title.
class GlassMiniButton : public GlassShapeButton {
    Q_OBJECT

public:
    explicit GlassMiniButton(const QString& titleKey, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    void retranslate();

private:
    QString titleKey_;
    QLabel* title_;
};

// A switch drawn as a whole row: icon, title and subtitle, and a check mark.
// The check state is the button's own (checkable).
class GlassToggleRow : public GlassShapeButton {
    Q_OBJECT

public:
    GlassToggleRow(const QString& titleKey, const QString& subtitleKey, const QString& icon,
                   QWidget* parent = nullptr);
    QString checkSymbol() const;
    void retranslate();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateLook();

    QString titleKey_, subtitleKey_;
    PeliskSymbolView* icon_;
    PeliskSymbolView* check_;
    QLabel* title_;
    QLabel* subtitle_;
};

// Four segments lit by the strength tier of a password, the tier's text and
// the entropy in whole bits. Keeps only the assessment, never the password.
class LiquidStrengthBar : public QWidget {
    Q_OBJECT

public:
    explicit LiquidStrengthBar(QWidget* parent = nullptr);
    void setPassword(const QString& password);
    int litSegments() const;
    QColor tierColor() const;
    const pelisk::PasswordStrengthAssessment& assessment() const { return assessment_; }

    static int litSegments(pelisk::PasswordStrengthTier tier);
    static QColor tierColor(pelisk::PasswordStrengthTier tier);

protected:
    void changeEvent(QEvent* event) override;

private:
    class Segments;
    void updateTexts();

    pelisk::PasswordStrengthAssessment assessment_{0, pelisk::PasswordStrengthTier::weak, {}};
    Segments* segments_;
    QLabel* tierText_;
    QLabel* entropyText_;
};

// One line of text shortened in the middle when it does not fit.
class ElidedPathLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedPathLabel(QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    // What is drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

// The program's emblem: its icon on a gold glow, or a shield symbol.
class BrandEmblem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)

public:
    explicit BrandEmblem(QWidget* parent = nullptr);
    // Empty while the application icon is shown.
    QString symbolName() const;
    QSize sizeHint() const override { return {112, 112}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The title in white fading to white 0.84 from top to bottom.
class GradientTitleLabel : public QLabel {
    Q_OBJECT

public:
    explicit GradientTitleLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace pelisk
