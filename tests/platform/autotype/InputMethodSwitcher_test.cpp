// The input-method switch against stand-in `ibus`, `fcitx5-remote` and
// `setxkbmap` tools on PATH that log their calls: a transforming engine is
// replaced by plain US input and selected again afterwards, and the keyboard
// layout from before is set again after it; a plain layout or no input method
// is left alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/autotype/InputMethodSwitcher.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk {
namespace {

// Puts shell scripts named like the real tools into a temporary directory at the head of PATH. A
// script appends its name and arguments to a shared log before it answers. The scripts keep no
// state: `ibus engine` reports the constructor's engine even after another was selected, so tests
// judge by the logged calls.
class FakeTools {
public:
    // ibusEngine empty: no ibus; fcitxState empty: no fcitx5-remote; layoutQuery
    // empty: setxkbmap fails.
    FakeTools(const QString& ibusEngine, const QString& fcitxState,
              const QString& layoutQuery = QStringLiteral("rules: evdev\\nmodel: pc105\\nlayout: de\\n"
                                                          "variant:    nodeadkeys\\noptions: ctrl:nocaps\\n"))
        : oldPath_(qgetenv("PATH")) {
        // The query text carries backslash-n pairs, which the script's printf turns into line
        // breaks. Calls other than -query print nothing and are only logged.
        write(QStringLiteral("setxkbmap"),
              layoutQuery.isEmpty()
                  ? QStringLiteral("exit 1\n")
                  : QStringLiteral("[ \"$1\" = -query ] && printf '%1'\n").arg(layoutQuery));
        if (!ibusEngine.isEmpty())
            write(QStringLiteral("ibus"), QStringLiteral("[ \"$#\" -eq 1 ] && echo '%1'\n").arg(ibusEngine));
        if (!fcitxState.isEmpty())
            write(QStringLiteral("fcitx5-remote"),
                  QStringLiteral("[ \"$#\" -eq 0 ] && echo '%1'\n").arg(fcitxState));
        // Only the stand-ins and the shell's own tools.
        qputenv("PATH", (dir_.path() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    }
    // PATH is put back here, before dir_ removes the scripts as the members are destroyed.
    ~FakeTools() { qputenv("PATH", oldPath_); }
    // The calls so far in the order they were made, or an empty list if no tool has run, as the
    // log is created by the first call.
    QStringList calls() const {
        QFile log(dir_.filePath(QStringLiteral("log")));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void write(const QString& name, const QString& body) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The body stands between the logging and the final exit 0, so a body of "exit 1" fails
        // but is still logged. The three-argument arg() fills the places in one pass, so a percent
        // sign in the body is not taken for another place.
        f.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n%3exit 0\n")
                    .arg(name, dir_.filePath(QStringLiteral("log")), body)
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

TEST(InputMethodSwitcher, SwitchesOnlyATransformingEngineAndRestoresIt) {
    struct Case {
        const char* ibus;
        const char* fcitx;
        QStringList whileTyping;  // calls once switchToPlain is done
        QStringList afterRestore;
    };
    // A call without arguments is logged with a trailing space, hence "fcitx5-remote ". In the
    // first row the query also lists options, yet only layout and variant are set again, after the
    // engine.
    const Case cases[] = {
        {"Bamboo",
         "",
         {"ibus engine", "setxkbmap -query", "ibus engine xkb:us::eng"},
         {"ibus engine Bamboo", "setxkbmap -layout de -variant nodeadkeys"}},
        {"xkb:us::eng", "", {"ibus engine"}, {}},
        {"", "2", {"fcitx5-remote ", "fcitx5-remote -c"}, {"fcitx5-remote -o"}},
        {"", "1", {"fcitx5-remote "}, {}},
        {"", "", {}, {}},
    };
    for (const Case& c : cases) {
        FakeTools tools(QString::fromUtf8(c.ibus), QString::fromUtf8(c.fcitx));
        InputMethodSwitcher switcher;
        bool switched = false, restored = false;
        switcher.switchToPlain([&] { switched = true; });
        ASSERT_TRUE(testing::spinUntil([&] { return switched; })) << c.ibus << c.fcitx;
        EXPECT_EQ(tools.calls(), c.whileTyping) << c.ibus << c.fcitx;
        switcher.restore([&] { restored = true; });
        ASSERT_TRUE(testing::spinUntil([&] { return restored; }));
        EXPECT_EQ(tools.calls(), c.whileTyping + c.afterRestore) << c.ibus << c.fcitx;
        // Holds for every row: after a restore, and where nothing was switched in the first place.
        EXPECT_FALSE(switcher.hasSwitched());
    }
}

// The empty layout query makes setxkbmap exit with 1. The engine is switched and restored all the
// same, but no setxkbmap call follows the restore.
TEST(InputMethodSwitcher, LayoutIsLeftAloneWhenItCannotBeRead) {
    FakeTools tools(QStringLiteral("Bamboo"), {}, {});
    InputMethodSwitcher switcher;
    bool switched = false, restored = false;
    switcher.switchToPlain([&] { switched = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return switched; }));
    EXPECT_TRUE(switcher.hasSwitched());
    switcher.restore([&] { restored = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return restored; }));
    EXPECT_EQ(tools.calls(), (QStringList{"ibus engine", "setxkbmap -query", "ibus engine xkb:us::eng",
                                          "ibus engine Bamboo"}));
}

TEST(InputMethodSwitcher, GoingAwaySwitchedStillRestoresEngineThenLayout) {
    FakeTools tools(QStringLiteral("Bamboo"), {});
    {
        // The inner scope ends without restore(), so the destructor has to start it, while the
        // tools outlive the switcher.
        InputMethodSwitcher switcher;
        bool switched = false;
        switcher.switchToPlain([&] { switched = true; });
        ASSERT_TRUE(testing::spinUntil([&] { return switched; }));
    }
    const QStringList expected{"ibus engine", "setxkbmap -query", "ibus engine xkb:us::eng",
                               "ibus engine Bamboo", "setxkbmap -layout de -variant nodeadkeys"};
    // The destructor offers no callback to wait for, so the log is watched until it is long
    // enough; the comparison below then checks content and order.
    EXPECT_TRUE(testing::spinUntil([&] { return tools.calls().size() >= expected.size(); }));
    EXPECT_EQ(tools.calls(), expected);
}

TEST(InputMethodSwitcher, ASecondSequenceFindsItSwitchedAndLeavesTheRestoreToTheFirst) {
    FakeTools tools(QStringLiteral("Bamboo"), {});
    InputMethodSwitcher switcher;
    int done = 0;
    switcher.switchToPlain([&] { ++done; });
    ASSERT_TRUE(testing::spinUntil([&] { return done == 1; }));
    switcher.switchToPlain([&] { ++done; });
    // Checked without spinning: the second callback has to run before switchToPlain returns. The
    // three calls counted next all come from the first switch.
    EXPECT_EQ(done, 2) << "no tool is asked again";
    EXPECT_EQ(tools.calls().size(), 3);
}

}  // namespace
}  // namespace pelisk
