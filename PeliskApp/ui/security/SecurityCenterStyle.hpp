#pragma once
// Building blocks the security center's dashboards and sheets share: the
// status colours (each widget that shows one names it in the dynamic
// property `colorName`, so tests read the colour back by name), text look-up
// with values put in after translation, rounded panels and the
// content-unavailable placeholder.
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace pelisk {

namespace SecurityCenterStyle {

inline constexpr const char* colorProperty = "colorName";

// The system's status colours by name: "red", "orange", "yellow", "green",
// "blue"; "primary" and "secondary" follow the widget's palette.
QColor color(const QString& name, const QWidget* widget = nullptr);

// A fixed text: the Vietnamese key looked up in the widget's language.
QString text(const QString& key, const QWidget* widget);
// The same with "%lld" and "%@" replaced by the arguments in order, after the
// look-up, so a vault text never becomes part of a key.
QString format(const QString& key, const QWidget* widget, const QStringList& arguments);
QString number(std::int64_t n);

// A plain-text label (vault texts never turn into markup).
QLabel* label(const QString& objectName, const QFont& font, QWidget* parent, bool wrap = false);
// Colours the label's text and records the colour's name.
void tint(QLabel* label, const QString& colorName);
QPushButton* button(const QString& objectName, const QString& text, QWidget* parent);
// A button showing a vault text, so "&" stays a character.
QPushButton* literalButton(const QString& objectName, const QString& text, QWidget* parent);

// A named symbol view.
QWidget* symbol(const QString& objectName, const QString& name, qreal pixelSize, const QColor& color,
                QWidget* parent);

// A rounded rectangle with a fill and an optional 1-point border.
class RoundedPanel : public QFrame {
public:
    RoundedPanel(const QString& objectName, qreal radius, QWidget* parent);
    void setFill(const QColor& fill) {
        fill_ = fill;
        update();
    }
    void setBorder(const QColor& border) {
        border_ = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_;
    QColor border_ = Qt::transparent;
};

// The fill of the system's control background.
QColor controlBackground(const QWidget* widget);

// A centred symbol, title and description: "<name>Symbol", "<name>Title" and
// "<name>Description" inside a widget named `name`.
class ContentUnavailable : public QWidget {
public:
    ContentUnavailable(const QString& name, const QString& symbol, const QString& title,
                       const QString& description, QWidget* parent);
};

// Empties a layout. Its widgets leave the tree at once and are deleted
// later, as the button whose click rebuilt the screen may be among them.
void clearLayout(QLayout* layout);

// Lays its items out left to right and wraps onto the next line, so a row of
// cards never needs sideways scrolling.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int spacing);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    std::vector<QLayoutItem*> items_;
    int spacing_;
};

// A dashboard's page: a column with its heading (the symbol and the title on
// one row, the subtitle under them) in a header row whose right side the
// caller fills with its controls. The texts come translated.
struct DashboardPage {
    QWidget* page = nullptr;
    QVBoxLayout* column = nullptr;
    QHBoxLayout* header = nullptr;
};
struct DashboardHeading {
    QString pageName;
    QString symbol;
    QString titleName;
    QString title;
    QString subtitleName;
    QString subtitle;
};
DashboardPage dashboardPage(const DashboardHeading& heading, QWidget* owner);
// Ends the column with the body the dashboard rebuilds (a column of its own)
// and puts the page into the owner in a vertical scroll area.
QWidget* dashboardBody(const DashboardPage& page, const QString& bodyName, const QString& scrollName,
                       QWidget* owner);

// A vertical scroll area (bar shown when needed, never sideways) around content.
QScrollArea* verticalScroller(const QString& objectName, QWidget* content, QWidget* parent);

}  // namespace SecurityCenterStyle

}  // namespace pelisk
