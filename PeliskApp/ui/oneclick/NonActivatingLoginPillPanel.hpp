#pragma once
// The login assist pill's window: frameless, above other windows, on every
// desktop, off the taskbar, and never focused or activated, so the browser
// keeps its focused field while the fill steps type into it.
//
// It is fitted to its content below the top of the screen it is on, and can
// be dragged from anywhere on it; from the first drag on, fitting keeps the
// place the user chose. A press that moves no further than a shaky click
// stays a click; a drag never fires the control it started on.
#include <QPoint>
#include <QPointF>
#include <QWidget>

namespace pelisk {

class NonActivatingLoginPillPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 668;
    static constexpr int kMinimumHeight = 124;
    static constexpr int kBottomRoom = 6;  // under the content, for its shadow
    static constexpr int kTopGap = 12;     // between the top of the work area and the pill
    static constexpr double kDragThreshold = 3.5;

    explicit NonActivatingLoginPillPanel(QWidget* parent = nullptr);

    // Replaces the content; the previous one is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Sizes the panel to its content and places it (see the header comment).
    // Nothing happens without content or without a screen.
    void fitToContent(bool recenterHorizontally);
    // Shows the panel on every desktop without activating the program.
    void showWithoutActivating();

    bool hasCustomUserPosition() const { return hasCustomUserPosition_; }
    bool isActivelyDragging() const { return isActivelyDragging_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // _NET_WM_DESKTOP "all" and _NET_WM_STATE_STICKY, on X11 only.
    void placeOnAllDesktops(bool mapped);

    QWidget* content_ = nullptr;
    bool hasCustomUserPosition_ = false;
    QPointF dragStartMouseScreen_;
    QPoint dragStartWindowOrigin_;
    bool isActivelyDragging_ = false;
};

}  // namespace pelisk
