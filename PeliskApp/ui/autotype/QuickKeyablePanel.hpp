#pragma once
// The quick auto-type panel's window: frameless, above other windows, kept
// off the taskbar, with room for the 540 x 370 content and its shadow. It
// takes the keyboard for its search; the controller brings the target window
// back before typing.
#include <QWidget>

namespace pelisk {

class QuickKeyablePanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 540;
    static constexpr int kHeight = 380;

    explicit QuickKeyablePanel(QWidget* parent = nullptr);
    // Replaces the content (a new one on every show).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
};

}  // namespace pelisk
