// The typer's rules over a fake keyboard: the pauses' draws, the guards, the
// focus check before every key, held modifiers, and the spare key code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QCoreApplication>

#include "base/SystemRandom.hpp"
#include "platform/autotype/AutoTypePauses.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk {
namespace {

using Outcome = SafeUnicodeTyper::Outcome;
using Step = SafeUnicodeTyper::Step;

// Window, the client owning it, and process id, in that order.
constexpr KeyboardTarget kTarget{0x1200007, 0x1200000, 4242};

// A keyboard in memory that records what the typer asks of it. Key code 250 plays the spare:
// remapSpare gives it a keysym, keyFor then finds that keysym, and restoreSpare blanks it.
struct FakeKeyboard final : KeyboardBackend {
    struct Event {
        unsigned keycode;
        bool shift;
    };
    // The focused window and its owner.
    KeyboardTarget focus = kTarget;
    // Only these three keysyms have a key of their own; "a" and "A" share code 38 and differ by
    // shift. Anything else needs the spare.
    std::map<std::uint32_t, Key> keymap{{'a', {38, false}}, {'A', {38, true}}, {'b', {56, false}}};
    std::vector<Event> events;
    std::vector<std::string> calls;
    int heldModifiers = 0;
    bool spareFree = true;
    std::optional<std::uint32_t> spareHolds;
    // Runs inside tapInto after the key is recorded, so events.size() already counts that key and
    // a change made here is first felt by the next one.
    std::function<void()> onPress;

    bool available() const override { return true; }
    std::optional<KeyboardTarget> focusedTarget() override { return focus; }
    std::optional<Key> keyFor(std::uint32_t keysym) override {
        // An empty spareHolds compares unequal to any keysym, so a blank spare is never found.
        if (spareHolds == keysym) return Key{250, false};
        auto it = keymap.find(keysym);
        return it == keymap.end() ? std::nullopt : std::optional<Key>(it->second);
    }
    std::optional<Key> remapSpare(std::uint32_t keysym) override {
        calls.push_back("remap");
        if (!spareFree) return std::nullopt;
        spareHolds = keysym;
        return Key{250, false};
    }
    void restoreSpare() override {
        calls.push_back("restore");
        spareHolds.reset();
    }
    bool tapInto(const KeyboardTarget& target, const Key& key) override {
        // Window and owner must both match; the process id is left out, so a window claiming the
        // target's pid is still refused.
        if (focus.window != target.window || focus.owner != target.owner) {
            calls.push_back("refused");
            return false;
        }
        calls.push_back(heldModifiers > 0 ? "release+tap" : "tap");
        // Cleared by the first tap, so later taps are logged as plain "tap" unless a test sets it
        // again.
        heldModifiers = 0;
        events.push_back({key.keycode, key.shift});
        if (onPress) onPress();
        return true;
    }
};

// Typer and fake keyboard for a single run: outcome is not reset, so a second run() would return
// the first result at once.
struct Harness {
    // The typer owns the keyboard; this pointer is only for looking in. It has to be declared
    // before typer, whose initializer uses it.
    FakeKeyboard* keyboard = new FakeKeyboard;
    SafeUnicodeTyper typer{std::unique_ptr<KeyboardBackend>(keyboard)};
    std::optional<Outcome> outcome;
    Harness() {
        QObject::connect(&typer, &SafeUnicodeTyper::finished, [this](Outcome o) { outcome = o; });
    }
    Outcome run(const KeyboardTarget& target, std::vector<Step> steps) {
        typer.start(target, std::move(steps));
        EXPECT_TRUE(testing::spinUntil([this] { return outcome.has_value(); }));
        return *outcome;
    }
};

TEST(AutoTypePauses, UniformDrawRejectsTheBiasedTail) {
    // For 0...4000 the accepted draws end below 2^32 - (2^32 mod 4001).
    const std::uint64_t limit = (1ull << 32) - ((1ull << 32) % 4001);
    // 2^32 mod 4001 is 1823, so limit is 4294965473, a multiple of 4001. The draws limit and
    // 0xffffffff are refused, limit - 1 gives 4000, the top of the range, and 4001 * 7 + 5 gives
    // 5.
    std::deque<std::uint32_t> draws{static_cast<std::uint32_t>(limit), 0xffffffffu,
                                    static_cast<std::uint32_t>(limit - 1), 4001u * 7 + 5};
    // One request takes one draw off the queue, whatever its size, so the test counts on 32 bits
    // being asked for at a time.
    ScopedRandomSource source([&](std::uint8_t* out, std::size_t n) {
        std::uint32_t v = draws.front();
        draws.pop_front();
        std::memcpy(out, &v, n);
        return true;
    });
    EXPECT_EQ(AutoTypePauses::uniformInclusive(4000), (limit - 1) % 4001);  // two rejected first
    EXPECT_EQ(AutoTypePauses::uniformInclusive(4000), 5u);
}

TEST(AutoTypePauses, PausesStayInTheirRangesAndFailSlow) {
    for (int i = 0; i < 500; ++i) {
        const auto down = AutoTypePauses::afterCharacterDown().count();
        const auto up = AutoTypePauses::afterCharacterUp().count();
        EXPECT_TRUE(down >= 3500 && down <= 7500) << down;
        EXPECT_TRUE(up >= 2500 && up <= 5500) << up;
    }
    // Without random numbers the pause is the longest of its range, not the shortest or none.
    ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
    EXPECT_EQ(AutoTypePauses::afterCharacterDown().count(), 7500);
}

TEST(SafeUnicodeTyper, NoTargetTypesNothing) {
    const KeyboardTarget none{};
    // A window of this very process is refused like an empty target: the typer must not type into
    // its own application.
    const KeyboardTarget own{0x400001, 0x400000, ::getpid()};
    for (const KeyboardTarget& target : {none, own}) {
        Harness h;
        EXPECT_EQ(h.run(target, {Step::typeText("ab")}), Outcome::noTarget) << target.window;
        EXPECT_TRUE(h.keyboard->events.empty()) << target.window;
    }
}

TEST(SafeUnicodeTyper, EveryKeyIsTappedIntoTheTargetWithHeldModifiersLetGo) {
    Harness h;
    h.keyboard->heldModifiers = 1;
    EXPECT_EQ(h.run(kTarget, {Step::typeText("aA"), Step::pressKey(SafeUnicodeTyper::kTab)}),
              Outcome::completed);
    // Tab is not in this fake keymap: it went through the spare code.
    const std::vector<std::string> expected{"release+tap", "tap", "remap", "tap", "restore"};
    EXPECT_EQ(h.keyboard->calls, expected);
    ASSERT_EQ(h.keyboard->events.size(), 3u);
    EXPECT_FALSE(h.keyboard->events[0].shift);
    EXPECT_TRUE(h.keyboard->events[1].shift);
    EXPECT_EQ(h.keyboard->events[2].keycode, 250u);
}

// Another window, or the same window id now owned by another client (a
// window that claims the target's process changes nothing here).
TEST(SafeUnicodeTyper, FocusLeavingTheWindowOrItsClientStopsBeforeTheNextKey) {
    // The first differs in window and owner, the second in owner only. Both keep pid 4242, so a
    // check by process alone would miss them.
    const KeyboardTarget elsewhere[] = {{0x1400002, 0x1400000, 4242}, {kTarget.window, 0x1600000, 4242}};
    for (const KeyboardTarget& other : elsewhere) {
        Harness h;
        h.keyboard->onPress = [&] {
            if (h.keyboard->events.size() == 1) h.keyboard->focus = other;
        };
        EXPECT_EQ(h.run(kTarget, {Step::typeText("abab")}), Outcome::focusLost);
        EXPECT_EQ(h.keyboard->events.size(), 1u);
        // The second key was tried and refused, and nothing was asked of the keyboard after it.
        EXPECT_EQ(h.keyboard->calls.back(), "refused");
    }
}

TEST(SafeUnicodeTyper, CancelGivesTheSpareBack) {
    Harness h;
    // Cancels from within the tap of ư, while the spare still holds it. The spare must be blank by
    // the time the outcome is reported, and the "a" must not follow.
    h.keyboard->onPress = [&] {
        if (h.keyboard->events.size() == 1) h.typer.cancel();
    };
    EXPECT_EQ(h.run(kTarget, {Step::typeText("ưa")}), Outcome::cancelled);
    EXPECT_EQ(h.keyboard->events.size(), 1u);
    EXPECT_FALSE(h.keyboard->spareHolds.has_value());
}

TEST(SafeUnicodeTyper, CharacterWithoutAnyKeyIsSkipped) {
    Harness h;
    // With no spare to borrow, ư has neither a key nor a replacement; the run goes on and still
    // counts as completed.
    h.keyboard->spareFree = false;
    EXPECT_EQ(h.run(kTarget, {Step::typeText("aưb")}), Outcome::completed);
    EXPECT_EQ(h.keyboard->events.size(), 2u);  // a and b
}

// A failed check before a key holds that key for a second look, answered
// later: the key goes only on its yes, a no stops the typing, and a target
// that keeps changing stops it after the bound.
TEST(SafeUnicodeTyper, AFailedCheckHoldsTheKeyUntilTheSecondLookAnswers) {
    struct Case {
        const char* name;
        int changes;        // keys after which the check fails once
        bool sameAfterAll;  // the second look's answer
        std::size_t typed;
        Outcome outcome;
    };
    // One change more than the typer tolerates. The last change comes after key number many, which
    // is typed on the last permitted look; the next check fails with no look left, so exactly many
    // keys arrive. The text of 20 keys must be longer than that.
    const int many = SafeUnicodeTyper::kMaxRechecks + 1;
    const Case cases[] = {
        {"one change, the same target", 1, true, 20, Outcome::completed},
        {"one change, another target", 1, false, 3, Outcome::targetChanged},
        {"a change before every key up to the bound", SafeUnicodeTyper::kMaxRechecks, true, 20,
         Outcome::completed},
        {"more changes than the bound", many, true, static_cast<std::size_t>(many), Outcome::targetChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The check passes while changed equals accepted. A key press can raise changed, and a yes
        // from the second look brings accepted level with it.
        int changed = 0;   // what the check compares with
        int accepted = 0;  // what the last second look accepted
        std::function<void(bool)> pending;
        int looks = 0;
        h.keyboard->onPress = [&] {
            const int typed = static_cast<int>(h.keyboard->events.size());
            // A single change comes after the third key, so a no leaves 3 keys typed. Otherwise a
            // change follows each of the first c.changes keys.
            if (c.changes == 1 ? typed == 3 : typed <= c.changes) ++changed;
        };
        h.typer.start(
            kTarget, {Step::typeText("abababababababababab")}, [&] { return changed == accepted; }, {},
            [&](std::function<void(bool)> go) {
                ++looks;
                // The answer is kept rather than given here, so the loop below can look at the
                // keyboard while the typer waits.
                pending = std::move(go);
            });
        for (;;) {
            ASSERT_TRUE(testing::spinUntil([&] { return h.outcome.has_value() || pending; }));
            if (h.outcome) break;
            const std::size_t before = h.keyboard->events.size();
            QCoreApplication::processEvents();
            EXPECT_EQ(h.keyboard->events.size(), before) << "no key while the look is out";
            // Must come before the yes: otherwise the check would go on failing for a change
            // already accepted.
            if (c.sameAfterAll) accepted = changed;
            // pending is emptied before the call, because the answer may lead straight to another
            // look that fills it again; clearing it afterwards would lose that one.
            std::exchange(pending, nullptr)(c.sameAfterAll);
        }
        EXPECT_EQ(*h.outcome, c.outcome);
        EXPECT_EQ(h.keyboard->events.size(), c.typed);
        // One look per change, but none beyond the bound: the change after that ends the run
        // unasked.
        EXPECT_EQ(looks, std::min(c.changes, SafeUnicodeTyper::kMaxRechecks));
    }
}

}  // namespace
}  // namespace pelisk
