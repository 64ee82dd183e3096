#pragma once
// The login assist pill's content: the item and its sign-in domain, what the
// assistant is doing (symbol, colour, sentence), and the fill buttons that run
// a step by hand. It shows the one-click coordinator's state and follows its
// changed() signal; a 1 s clock rebuilds the button row, so a TOTP code on a
// button changes within a second of its period's end.
#include <QColor>
#include <QLocale>
#include <QWidget>

#include "oneclick/OneClickLoginCoordinator.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace pelisk {

class PeliskSymbolView;

class FloatingLoginAssistPillView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 668;
    static constexpr int kClockMilliseconds = 1000;

    enum class StatusColor { bronzeLight, green, orange };

    // Texts are looked up in `locale`'s string table.
    FloatingLoginAssistPillView(OneClickLoginCoordinator& coordinator, const QLocale& locale,
                                QWidget* parent = nullptr);

    static QString statusIcon(const PillPhase& phase);
    static StatusColor statusColor(const PillPhase& phase);
    static QColor colorOf(StatusColor color);
    QString statusSubtitle() const;
    bool isWarningState() const;

    // Shows the coordinator's current state.
    void refresh();
    // One tick of the clock: the button row again, with the code of now.
    void tick();
    const QTimer* clock() const { return clock_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text(const char* key) const;
    void refreshActions();
    void startFillStep(FillStepKind kind);

    OneClickLoginCoordinator& coordinator_;  // owns the window this view is in
    QLocale locale_;
    QTimer* clock_ = nullptr;
    QWidget* badge_ = nullptr;
    PeliskSymbolView* statusSymbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* domain_ = nullptr;
    QPushButton* regrant_ = nullptr;
    QLabel* sentence_ = nullptr;
    QWidget* actionRow_ = nullptr;
    QPushButton* fillBoth_ = nullptr;
    QPushButton* user_ = nullptr;
    QPushButton* password_ = nullptr;
    QPushButton* code_ = nullptr;
    QPushButton* fillTwoFactor_ = nullptr;
};

}  // namespace pelisk
