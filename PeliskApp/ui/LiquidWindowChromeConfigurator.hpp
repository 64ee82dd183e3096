#pragma once
// An invisible widget that sets the title bar of the window it sits in.
//
// Flag on (the locked window): no title bar of the window manager, the content
// filling the whole window, and the window dragged by its background. Flag
// off: the window manager's ordinary title bar with its title, no dragging by
// the background, and tool bars showing icons with labels. Once on, the window
// keeps its full-size content for the rest of its life.
//
// An X11 window manager cannot draw a transparent title bar over our content,
// so "transparent" means frameless. The resulting state is kept as window
// properties (titlebarTransparent, titleVisible, fullSizeContent,
// movableByBackground) beside the window flags.
#include <QWidget>

class LiquidWindowChromeConfigurator : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* titlebarTransparentProperty = "titlebarTransparent";
    static constexpr const char* titleVisibleProperty = "titleVisible";
    static constexpr const char* fullSizeContentProperty = "fullSizeContent";
    static constexpr const char* movableByBackgroundProperty = "movableByBackground";

    explicit LiquidWindowChromeConfigurator(bool transparentTitlebar, QWidget* parent = nullptr);

    bool transparentTitlebar() const { return transparentTitlebar_; }
    // Applies at once when the configurator is in a window, else when it enters one.
    void setTransparentTitlebar(bool on);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    bool transparentTitlebar_;
    QWidget* filtered_ = nullptr;
};
