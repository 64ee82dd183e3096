// The typer with the input-method switch against a real IBus daemon (the
// rig's) and a Vietnamese Telex engine, typing into a Qt line edit that takes
// its keys through IBus: first the engine is shown to be in the way (plain
// typing comes out transformed), then what arrives with the switch is exactly
// what was typed, and the engine is back, and transforming, afterwards, on
// the German layout the desktop had before.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/autotype/InputMethodSwitcher.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "platform/autotype/X11ActiveWindow.hpp"
#include "platform/autotype/X11Keyboard.hpp"
#include "support/ProgramLines.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk {
namespace {

using Outcome = SafeUnicodeTyper::Outcome;
using Step = SafeUnicodeTyper::Step;

// The receiving application: a line edit whose input method is IBus, which
// asks the daemon about each key before it reads the next, so the keys reach
// the line edit in the order the X server delivered them. In its default
// asynchronous mode Qt's IBus context hands a key straight to the widget when
// the daemon's answer is already in as it looks, ahead of earlier keys whose
// answers still wait in its event queue: on a busy machine it swaps keys by
// itself, whoever types them, and the test would measure that, not the switch.
class Field {
public:
    explicit Field(const QString& name) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("ibus"));
        env.insert(QStringLiteral("IBUS_ENABLE_SYNC_MODE"), QStringLiteral("1"));
        process_.setProcessEnvironment(env);
        process_.setProgram(QStringLiteral(PELISK_IBUS_TEXT_FIELD));
        process_.setArguments({name});
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        process_.start();
        EXPECT_TRUE(testing::spinUntil([this] { return window_ != 0; })) << "the field did not get the focus";
    }
    ~Field() {
        process_.kill();
        process_.waitForFinished(2000);
    }
    std::int64_t pid() const { return process_.processId(); }
    unsigned long window() const { return window_; }
    const std::string& text() const { return text_; }
    void clear() {
        process_.write("clear\n");
        EXPECT_TRUE(testing::spinUntil([this] { return text_.empty(); }));
    }

private:
    void read() {
        for (const QStringList& parts : lines_.take(process_)) {
            if (parts.value(0) == QLatin1String("ready")) window_ = parts.value(1).toULong(nullptr, 16);
            if (parts.value(0) == QLatin1String("text"))
                text_ = QByteArray::fromHex(parts.value(1).toLatin1()).toStdString();
        }
    }
    QProcess process_;
    testing::ProgramLines lines_;
    std::string text_;
    unsigned long window_ = 0;
};

// `ibus ARGS...` run to the end; its standard output, trimmed.
QString ibus(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ibus"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The layout and variant lines of `setxkbmap -query`.
QString keyboardLayout() {
    QProcess process;
    process.start(QStringLiteral("setxkbmap"), {QStringLiteral("-query")});
    process.waitForFinished(10000);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("layout")) || line.startsWith(QLatin1String("variant")))
            lines << line.simplified();
    return lines.join(QLatin1String("; "));
}

// The field's window, once it has the keyboard focus.
KeyboardTarget bringToFront(const Field& field) {
    X11ActiveWindow windows;
    X11Keyboard keyboard;
    windows.activate(field.window());
    std::optional<KeyboardTarget> focused;
    EXPECT_TRUE(testing::spinUntil([&] {
        focused = keyboard.focusedTarget();
        return focused && focused->pid == field.pid();
    })) << "the field did not come to the front";
    return focused.value_or(KeyboardTarget{});
}

Outcome typeAll(SafeUnicodeTyper& typer, const KeyboardTarget& target, std::string_view text) {
    std::optional<Outcome> outcome;
    auto connection = QObject::connect(&typer, &SafeUnicodeTyper::finished, [&](Outcome o) { outcome = o; });
    typer.start(target, {Step::typeText(text)});
    EXPECT_TRUE(testing::spinUntil([&] { return outcome.has_value(); }, 60000));
    QObject::disconnect(connection);
    return outcome.value_or(Outcome::cancelled);
}

// Spins until the field holds expected, then reports what it holds.
std::string settled(const Field& field, const std::string& expected) {
    testing::spinUntil([&] { return field.text() == expected; }, 5000);
    return field.text();
}

// Whether the field comes to hold the letters an engine composed, in their
// order, and spaces spaces between or around them (spinning until it does).
// Unikey commits each letter together with its word's space. m17n commits the
// letter and lets the space through: the field takes the space with the answer
// to its key, but the letter, a signal that came in while it waited, only when
// it is back in its event loop, which on a busy machine can be after the next
// keys. Either way no key reaches the field as typed.
::testing::AssertionResult holdsComposed(const Field& field, const std::string& letters, std::size_t spaces) {
    const auto held = [&] {
        std::string rest = field.text();
        const auto n = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ' '));
        rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
        return rest == letters && n == spaces;
    };
    if (testing::spinUntil(held, 5000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the field holds \"" << field.text() << "\"";
}

class TelexEngine : public ::testing::TestWithParam<const char*> {};

TEST_P(TelexEngine, TypedTextArrivesExactlyAndTheEngineComesBack) {
    const QString engine = QString::fromLatin1(GetParam());
    ASSERT_TRUE(ibus({QStringLiteral("list-engine")}).contains(engine)) << "engine not installed";
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"),
                                {QStringLiteral("-layout"), QStringLiteral("de"), QStringLiteral("-variant"),
                                 QStringLiteral("nodeadkeys")}),
              0);
    const QString german = QStringLiteral("layout: de; variant: nodeadkeys");
    ASSERT_EQ(keyboardLayout(), german);
    Field field(QStringLiteral("Telex"));
    const KeyboardTarget target = bringToFront(field);
    // The engine's own setxkbmap may fail on a bare X server; the engine is set all the same.
    ibus({QStringLiteral("engine"), engine});
    ASSERT_TRUE(testing::spinUntil([&] { return ibus({QStringLiteral("engine")}) == engine; }));
    SafeUnicodeTyper typer(std::make_unique<X11Keyboard>());
    ASSERT_TRUE(typer.isAvailable());

    // Without the switch the engine rewrites the keys.
    ASSERT_EQ(typeAll(typer, target, "aa dd ow "), Outcome::completed);
    ASSERT_TRUE(holdsComposed(field, "âđơ", 3)) << "Telex is not in the keys' way";
    field.clear();

    InputMethodSwitcher switcher;
    bool switched = false;
    switcher.switchToPlain([&] { switched = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return switched; }));
    EXPECT_TRUE(switcher.hasSwitched());
    EXPECT_EQ(ibus({QStringLiteral("engine")}), QString::fromLatin1(InputMethodSwitcher::kPlainIBusEngine));
    const std::string text = "aa dd ow uw w [ ] ee oo aw Tiếng Việt ư ơ đ Mật khẩu #1";
    EXPECT_EQ(typeAll(typer, target, text), Outcome::completed);
    bool restored = false;
    switcher.restore([&] { restored = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return restored; }));
    EXPECT_EQ(settled(field, text), text);
    EXPECT_EQ(ibus({QStringLiteral("engine")}), engine);
    EXPECT_EQ(keyboardLayout(), german) << "the plain engine's US layout stayed behind";

    // And the restored engine transforms again.
    field.clear();
    ASSERT_EQ(typeAll(typer, target, "aa "), Outcome::completed);
    EXPECT_TRUE(holdsComposed(field, "â", 1));
}

INSTANTIATE_TEST_SUITE_P(IBus, TelexEngine, ::testing::Values("Unikey", "m17n:vi:telex"));

}  // namespace
}  // namespace pelisk
