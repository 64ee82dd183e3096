#pragma once
// Takes an active input method (IBus, Fcitx 5) out of the way while auto-type
// types, so an engine such as Telex does not turn "aa" into "â", and puts it
// back afterwards, also when typing was cut short. It talks to the input
// method through its own command-line tools, started asynchronously; nothing
// here waits on the event loop's thread. Selecting an IBus engine from the
// command line also sets the X keyboard layout to the engine's (US for the
// plain engine) and may fail to set it back, so the layout and variant in use
// before are put back after the engine.
#include <QObject>
#include <QString>
#include <functional>

class QProcess;

namespace pelisk {

class InputMethodSwitcher final : public QObject {
    Q_OBJECT
public:
    // IBus's plain US layout engine.
    static constexpr const char* kPlainIBusEngine = "xkb:us::eng";

    explicit InputMethodSwitcher(QObject* parent = nullptr);
    ~InputMethodSwitcher() override;

    // Switches to plain input when an engine that transforms keys is active,
    // then calls done (after 25 ms when it switched).
    void switchToPlain(std::function<void()> done);
    // Selects again what switchToPlain replaced (after 25 ms), then calls done.
    void restore(std::function<void()> done = {});
    bool hasSwitched() const { return kind_ != Kind::none; }

private:
    enum class Kind { none, ibus, fcitx };
    // Runs program with arguments; then(exit code or -1, standard output).
    void run(const QString& program, const QStringList& arguments, std::function<void(int, QString)> then);
    void tryFcitx(std::function<void()> done);
    void afterSettle(std::function<void()> done);
    // setxkbmap's arguments that select the layout and variant of `setxkbmap -query`'s output.
    static QStringList layoutArguments(const QString& query);

    Kind kind_ = Kind::none;
    QString savedEngine_;
    QStringList savedLayout_;  // empty: not known
};

}  // namespace pelisk
