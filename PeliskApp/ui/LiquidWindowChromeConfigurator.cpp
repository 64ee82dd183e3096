#include "ui/LiquidWindowChromeConfigurator.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QWindow>

namespace pelisk {

LiquidWindowChromeConfigurator::LiquidWindowChromeConfigurator(bool transparentTitlebar, QWidget* parent)
    : QWidget(parent), transparentTitlebar_(transparentTitlebar) {
    setObjectName(QStringLiteral("windowChromeConfigurator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    apply();
}

void LiquidWindowChromeConfigurator::setTransparentTitlebar(bool on) {
    transparentTitlebar_ = on;
    apply();
}

bool LiquidWindowChromeConfigurator::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) apply();
    return QWidget::event(event);
}

void LiquidWindowChromeConfigurator::apply() {
    // Without a parent the configurator is its own window: nothing to configure yet.
    if (!parentWidget()) return;
    QWidget* win = window();
    if (filtered_ != win) {
        if (filtered_) filtered_->removeEventFilter(this);
        filtered_ = win;
        win->installEventFilter(this);
    }
    const bool on = transparentTitlebar_;
    win->setProperty(titlebarTransparentProperty, on);
    win->setProperty(titleVisibleProperty, !on);
    if (on) win->setProperty(fullSizeContentProperty, true);
    win->setProperty(movableByBackgroundProperty, on);
    // The window manager's frame stays in both states, so the window keeps its
    // close, minimise and maximise controls and its resize edges, and is never
    // recreated (which would lose the keyboard focus).
    if (!on)
        for (QToolBar* bar : win->findChildren<QToolBar*>())
            bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

bool LiquidWindowChromeConfigurator::eventFilter(QObject* watched, QEvent* event) {
    // Presses no control took travel up to the window: the background was hit.
    if (watched == filtered_ && event->type() == QEvent::MouseButtonPress && transparentTitlebar_) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && filtered_->windowHandle()) {
            filtered_->windowHandle()->startSystemMove();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelisk
