#pragma once
// The floating notice in the top-trailing corner of its host: a shield
// symbol, the message (shown as given, wrapped onto as many lines as it
// needs, never cut) and a close button, on a navy capsule with a gold rim.
// No message, or an empty one, shows nothing. Timing and clearing are the
// host's: the close button only calls onDismiss.
//
// Children, by object name: "toastSymbol", "toastMessage" (QLabel) and
// "toastCloseButton".
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QPropertyAnimation;

namespace pelisk {

class GlassShadow;

class PeliskFloatingToastOverlay : public QWidget {
    Q_OBJECT

public:
    // `host` is the widget whose top-trailing corner the toast keeps to.
    PeliskFloatingToastOverlay(QWidget* host, std::optional<QString> message = std::nullopt,
                               std::function<void()> onDismiss = {});

    std::optional<QString> message() const { return message_; }
    // Replacing one message by another updates the text in place; with
    // `animated` an appearing toast slides in from the top edge.
    void setMessage(const std::optional<QString>& message, bool animated = false);
    void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }
    bool isShowingToast() const;
    // Keeps to the bottom-trailing corner instead (and slides in from the
    // bottom edge), for a host whose top holds controls the toast must not cover.
    void setBottomAnchored(bool bottom);
    bool isBottomAnchored() const { return bottom_; }

    static constexpr int topMargin = 12;
    static constexpr int trailingMargin = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reposition();

    std::optional<QString> message_;
    std::function<void()> onDismiss_;
    QLabel* text_;
    QToolButton* close_;
    GlassShadow* shadow_;
    QPropertyAnimation* slide_;
    bool bottom_ = false;
};

}  // namespace pelisk
