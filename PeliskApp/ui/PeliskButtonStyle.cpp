#include "ui/PeliskButtonStyle.hpp"

#include <QAbstractButton>
#include <QToolButton>

#include "ui/PeliskTheme.hpp"

namespace pelisk::PeliskButtonStyle {
namespace {

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The rule for this button's own class, with room for a menu's chevron.
QString rule(const QAbstractButton* button, const QString& body, const QString& pressed) {
    const bool menu = qobject_cast<const QToolButton*>(button) != nullptr;
    const QString type = menu ? QStringLiteral("QToolButton") : QStringLiteral("QPushButton");
    QString sheet = QStringLiteral("%1 { %2 border-radius: 6px; padding: 4px %3px; } %1:pressed { %4 }")
                        .arg(type, body)
                        .arg(sidePadding)
                        .arg(pressed);
    if (menu)
        sheet += QStringLiteral(
                     " QToolButton { padding-right: %1px; } QToolButton::menu-indicator { subcontrol-origin: "
                     "padding;"
                     " subcontrol-position: center right; right: 6px; }")
                     .arg(sidePadding + 10);
    return sheet;
}

}  // namespace

void bordered(QAbstractButton* button) {
    button->setStyleSheet(rule(
        button,
        QStringLiteral("background: rgba(128, 128, 128, 30); border: 1px solid rgba(128, 128, 128, 110);"),
        QStringLiteral("background: rgba(128, 128, 128, 80);")));
    button->setProperty(property, QStringLiteral("bordered"));
}

QColor prominentText() {
    return PeliskTheme::rgb(0.1, 0.08, 0.05);
}

void prominent(QAbstractButton* button) {
    button->setStyleSheet(rule(
        button,
        QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
            .arg(rgba(PeliskTheme::bronzeGold()), rgba(prominentText()), rgba(PeliskTheme::bronzeDeep())),
        QStringLiteral("background: %1;").arg(rgba(PeliskTheme::bronzeDeep()))));
    button->setProperty(property, QStringLiteral("prominent"));
}

}  // namespace pelisk::PeliskButtonStyle
