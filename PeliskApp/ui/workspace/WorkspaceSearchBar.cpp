/*
 * Shows and edits the session's search text and sort order, with the navigation and the
 * preferences as the one source of truth. Typing, the clear button and Esc write to the
 * navigation, and a sort action writes to the preferences; the widgets catch up when the owner
 * calls refresh() with the current counts. An event filter on the field handles Esc and follows
 * the focus, so the gold rim and symbol change at once without waiting for a refresh. Nothing here
 * subscribes to the session, so a change made elsewhere shows up at the next refresh().
 */
#include "ui/workspace/WorkspaceSearchBar.hpp"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "model/ItemKinds.hpp"
#include "search/VaultSortOrder.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionPreferences.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/workspace/WorkspaceText.hpp"

namespace pelisk {

using pelisk::SidebarFilter;
using pelisk::VaultSortOrder;

// The rounded box around symbol, field, counter and clear button; its rim
// turns gold while the field has the focus.
class WorkspaceSearchBar::FieldBox final : public QWidget {
public:
    explicit FieldBox(QWidget* parent) : QWidget(parent) {}
    // Set from outside by the bar; writing it repaints nothing, so an update() has to follow.
    bool focused = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = focused ? 1.4 : 1.0;
        // A pen paints half its width on either side of the path, so the rectangle is drawn in by
        // that half to keep the rim from being cut off at the widget's edge. With focus, 1.4 gives
        // 0.7 per side: a box 100 wide gets a path 98.6 wide.
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, palette().color(QPalette::Base));
        QColor rim = focused ? PeliskTheme::bronzeGold()
                             : PeliskTheme::withAlpha(palette().color(QPalette::Text), 0.14);
        p.setPen(QPen(rim, w));
        p.drawPath(path);
    }
};

WorkspaceSearchBar::WorkspaceSearchBar(SessionNavigation& navigation, SessionPreferences& preferences,
                                       std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), navigation_(navigation), preferences_(preferences), onSubmit_(std::move(onSubmit)) {
    setObjectName(QStringLiteral("categorySearchBar"));
    box_ = new FieldBox(this);
    box_->setObjectName(QStringLiteral("searchFieldBox"));
    symbol_ = new PeliskSymbolView(QStringLiteral("magnifyingglass"), 13, Qt::gray, box_);
    symbol_->setObjectName(QStringLiteral("searchSymbol"));
    field_ = new QLineEdit(box_);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setFrame(false);
    field_->setFont(PeliskFonts::system(12.5));
    // The system's own focus ring on macOS would double the gold rim that the box draws.
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Lets eventFilter() see the field's keys and focus changes before the field does.
    field_->installEventFilter(this);
    counter_ = new QLabel(box_);
    counter_->setObjectName(QStringLiteral("searchCounter"));
    counter_->setTextFormat(Qt::PlainText);
    counter_->setFont(PeliskFonts::monospaced(10.5, QFont::Bold));
    counter_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    counter_->setContentsMargins(6, 1, 6, 1);
    clear_ = new QToolButton(box_);
    clear_->setObjectName(QStringLiteral("clearSearchButton"));
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::PointingHandCursor);
    PeliskSymbols::apply(clear_, QStringLiteral("xmark.circle.fill"), 13, PeliskTheme::rgb(0.55, 0.55, 0.58));
    // Empties the navigation's text, not the field; the field follows in refresh().
    connect(clear_, &QToolButton::clicked, this, [this] { navigation_.setSearchQuery(std::string()); });

    auto* boxLayout = new QHBoxLayout(box_);
    boxLayout->setContentsMargins(9, 6, 9, 6);
    boxLayout->setSpacing(7);
    boxLayout->addWidget(symbol_);
    boxLayout->addWidget(field_, 1);
    boxLayout->addWidget(counter_);
    boxLayout->addWidget(clear_);

    sort_ = new QToolButton(this);
    sort_->setObjectName(QStringLiteral("sortMenuButton"));
    sort_->setPopupMode(QToolButton::InstantPopup);
    sort_->setAutoRaise(true);
    sort_->setFixedSize(26, 26);
    PeliskSymbols::apply(sort_, QStringLiteral("arrow.up.arrow.down"), 12, PeliskTheme::bronzeGold());
    // The last value is an alpha out of 255, so 31 is a gold tint of about 12 percent. The second
    // rule removes the small arrow that a button with a menu would otherwise show in its 26
    // pixels.
    sort_->setStyleSheet(
        QStringLiteral("QToolButton#sortMenuButton { border-radius: 7px; background: rgba(%1, %2, %3, 31); }"
                       "QToolButton#sortMenuButton::menu-indicator { image: none; }")
            .arg(PeliskTheme::bronzeGold().red())
            .arg(PeliskTheme::bronzeGold().green())
            .arg(PeliskTheme::bronzeGold().blue()));
    sortMenu_ = new QMenu(sort_);
    sortMenu_->setObjectName(QStringLiteral("sortMenu"));
    // The actions are added in the order of allCases(), and refreshSortMenu() relies on that to
    // pair them by index. They have no title or icon until it runs.
    for (const VaultSortOrder order : pelisk::allCases<VaultSortOrder>()) {
        auto* action = sortMenu_->addAction(QString());
        action->setObjectName(QStringLiteral("sortOrder_") +
                              QString::fromUtf8(pelisk::rawValue(order).data(),
                                                static_cast<qsizetype>(pelisk::rawValue(order).size())));
        connect(action, &QAction::triggered, this, [this, order] { preferences_.setSortOrder(order); });
    }
    sort_->setMenu(sortMenu_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addWidget(box_, 1);
    layout->addWidget(sort_);

    // textEdited fires for the user's typing but not for setText(), so refresh() can write to the
    // field without sending the text back to the navigation.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { navigation_.setSearchQuery(text.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit_) onSubmit_();
    });
    // Zero counts and no filtering start the bar with counter and clear button hidden; the owner
    // supplies the real numbers later.
    refresh(0, 0, false);
}

// Picks the wording by the first case that fits: a category, a folder, favorites, trash, and the
// general text for whatever remains. The count is already formatted as text when it takes the
// place of %lld, so a folder "Work" with 12 items reads "Tìm trong Work (12)... Ctrl+F".
QString WorkspaceSearchBar::placeholderText(std::int64_t totalCount) const {
    // The group's name (a display name or the vault's folder) is filled in
    // after the lookup, as it is.
    const QString total = WorkspaceText::number(totalCount);
    const SidebarFilter& f = navigation_.selectedFilter();
    if (const auto category = navigation_.activeSidebarCategory())
        return WorkspaceText::format(QStringLiteral("Tìm trong %@ (%lld)... Ctrl+F"), this,
                                     {QString::fromStdString(pelisk::displayName(*category)), total});
    if (f.kind() == SidebarFilter::Kind::folder)
        return WorkspaceText::format(QStringLiteral("Tìm trong %@ (%lld)... Ctrl+F"), this,
                                     {QString::fromStdString(f.name()), total});
    if (f.kind() == SidebarFilter::Kind::favorites)
        return WorkspaceText::format(QStringLiteral("Tìm trong Yêu thích (%lld)... Ctrl+F"), this, {total});
    if (f.kind() == SidebarFilter::Kind::trash)
        return WorkspaceText::format(QStringLiteral("Tìm trong Thùng rác (%lld)... Ctrl+F"), this, {total});
    return WorkspaceText::format(QStringLiteral("Tìm nhanh không dấu, domain, đuôi IP (%lld)... Ctrl+F"),
                                 this, {total});
}

// Brings every widget in line with the navigation and the given counts. isFiltering alone decides
// whether counter and clear button show; a field with focus but no search has neither. It is also
// remembered for eventFilter(), which has to choose the symbol's colour between refreshes.
void WorkspaceSearchBar::refresh(std::int64_t matchCount, std::int64_t totalCount, bool isFiltering) {
    filtering_ = isFiltering;
    const QString query = QString::fromStdString(navigation_.searchQuery());
    // setText() moves the cursor to the end and drops the undo history, so it is skipped when the
    // text already agrees, as it does while the user types in the middle of a word.
    if (field_->text() != query) field_->setText(query);
    field_->setPlaceholderText(placeholderText(totalCount));
    field_->setAccessibleName(WorkspaceText::text(QStringLiteral("Tìm kiếm"), this));
    counter_->setVisible(isFiltering);
    clear_->setVisible(isFiltering);
    if (isFiltering) {
        // With 3 matches among 40 items this reads "3/40". A hidden counter keeps its old text
        // until the next search.
        counter_->setText(
            WorkspaceText::format(QStringLiteral("%lld/%lld"), this,
                                  {WorkspaceText::number(matchCount), WorkspaceText::number(totalCount)}));
        const QColor gold = PeliskTheme::bronzeGold();
        // The markers %1 to %3 stand in the string twice, and each arg() fills both places, so
        // three calls serve text and background.
        counter_->setStyleSheet(
            QStringLiteral(
                "QLabel { color: rgb(%1,%2,%3); background: rgba(%1,%2,%3,41); border-radius: 7px; }")
                .arg(gold.red())
                .arg(gold.green())
                .arg(gold.blue()));
    }
    const QString clearHelp = WorkspaceText::text(QStringLiteral("Xóa từ khóa tìm kiếm (Esc)"), this);
    clear_->setToolTip(clearHelp);
    clear_->setAccessibleName(clearHelp);
    const bool gold = field_->hasFocus() || isFiltering;
    symbol_->setColor(gold ? PeliskTheme::bronzeGold() : PeliskTheme::rgb(0.55, 0.55, 0.58));
    box_->focused = field_->hasFocus();
    box_->update();
    refreshSortMenu();
}

// Names the current order in the button's tooltip and puts the check mark on its action; the other
// actions show their own symbol.
void WorkspaceSearchBar::refreshSortMenu() {
    const VaultSortOrder current = preferences_.sortOrder();
    const QString help = WorkspaceText::format(QStringLiteral("Sắp xếp danh sách (%@)"), this,
                                               {QString::fromStdString(pelisk::displayName(current))});
    sort_->setToolTip(help);
    sort_->setAccessibleName(help);
    const auto orders = pelisk::allCases<VaultSortOrder>();
    const auto actions = sortMenu_->actions();
    for (std::size_t i = 0; i < orders.size(); ++i) {
        QAction* action = actions[static_cast<qsizetype>(i)];
        const QString symbol =
            orders[i] == current
                ? QStringLiteral("checkmark")
                : QString::fromUtf8(pelisk::sfSymbolName(orders[i]).data(),
                                    static_cast<qsizetype>(pelisk::sfSymbolName(orders[i]).size()));
        action->setText(QString::fromStdString(pelisk::displayName(orders[i])));
        // The property records which symbol the action carries, so an icon is made again only
        // where it differs. Going from one order to another touches two actions: the old one gets
        // its symbol back and the new one the check mark.
        if (action->property(PeliskSymbols::symbolProperty).toString() != symbol) {
            action->setIcon(PeliskSymbols::icon(symbol, 14, palette().color(QPalette::Text)));
            action->setProperty(PeliskSymbols::symbolProperty, symbol);
        }
    }
}

// With the shortcut reason a line edit selects the text it holds, so typing replaces the earlier
// search.
void WorkspaceSearchBar::focusField() {
    field_->setFocus(Qt::ShortcutFocusReason);
}

// The list is found by object name below the bar's parent, so renaming "itemList" or moving it
// elsewhere breaks the hand-over. If none is found, the field still loses the focus and nothing
// takes it.
void WorkspaceSearchBar::leaveField() {
    field_->clearFocus();
    // The focus goes on to the list, so keys keep reaching the workspace.
    if (QWidget* next =
            parentWidget() ? parentWidget()->findChild<QWidget*>(QStringLiteral("itemList")) : nullptr)
        next->setFocus(Qt::OtherFocusReason);
}

// Returning true keeps the event from the field. That is done for Esc alone; focus events are
// noted and passed on, since the field needs them for its cursor. Pressing Esc twice on a search
// thus clears it first and leaves the field second.
bool WorkspaceSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (!navigation_.searchQuery().empty())
                navigation_.setSearchQuery(std::string());
            else
                leaveField();
            return true;
        }
        // Qt sends this before the key press to ask whether the focus widget wants the key.
        // Accepting it makes Esc arrive as a KeyPress, handled above.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();  // Esc belongs to the field, not to a dialog or shortcut
            return true;
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            box_->focused = event->type() == QEvent::FocusIn;
            // An active search keeps the symbol gold after the focus has gone, while the rim
            // follows the focus alone.
            symbol_->setColor(box_->focused || filtering_ ? PeliskTheme::bronzeGold()
                                                          : PeliskTheme::rgb(0.55, 0.55, 0.58));
            box_->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceSearchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At 0.7 alpha the ground behind the strip shows through a little.
    p.fillRect(rect(), PeliskTheme::withAlpha(palette().color(QPalette::Button), 0.7));
}

}  // namespace pelisk
