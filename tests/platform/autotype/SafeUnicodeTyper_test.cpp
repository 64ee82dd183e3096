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

#include "base/SystemRandom.hpp"
#include "platform/autotype/AutoTypePauses.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk {
namespace {

using Outcome = SafeUnicodeTyper::Outcome;
using Step = SafeUnicodeTyper::Step;

struct FakeKeyboard final : KeyboardBackend {
    struct Event {
        unsigned keycode;
        bool shift;
        bool down;
    };
    std::int64_t focus = 4242;
    std::map<std::uint32_t, Key> keymap{{'a', {38, false}}, {'A', {38, true}}, {'b', {56, false}}};
    std::vector<Event> events;
    std::vector<std::string> calls;
    int heldModifiers = 0;
    bool spareFree = true;
    std::optional<std::uint32_t> spareHolds;
    std::function<void()> onPress;

    bool available() const override { return true; }
    std::int64_t focusedProcess() override { return focus; }
    bool releaseHeldModifiers() override {
        calls.push_back("release");
        const bool any = heldModifiers > 0;
        heldModifiers = 0;
        return any;
    }
    std::optional<Key> keyFor(std::uint32_t keysym) override {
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
    void press(const Key& key, bool down) override {
        calls.push_back(down ? "down" : "up");
        events.push_back({key.keycode, key.shift, down});
        if (onPress) onPress();
    }
};

struct Harness {
    FakeKeyboard* keyboard = new FakeKeyboard;
    SafeUnicodeTyper typer{std::unique_ptr<KeyboardBackend>(keyboard)};
    std::optional<Outcome> outcome;
    Harness() {
        QObject::connect(&typer, &SafeUnicodeTyper::finished, [this](Outcome o) { outcome = o; });
    }
    Outcome run(std::int64_t pid, std::vector<Step> steps) {
        typer.start(pid, std::move(steps));
        EXPECT_TRUE(testing::spinUntil([this] { return outcome.has_value(); }));
        return *outcome;
    }
};

TEST(AutoTypePauses, UniformDrawRejectsTheBiasedTail) {
    // For 0...4000 the accepted draws end below 2^32 - (2^32 mod 4001).
    const std::uint64_t limit = (1ull << 32) - ((1ull << 32) % 4001);
    std::deque<std::uint32_t> draws{static_cast<std::uint32_t>(limit), 0xffffffffu,
                                    static_cast<std::uint32_t>(limit - 1), 4001u * 7 + 5};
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
    ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
    EXPECT_EQ(AutoTypePauses::afterCharacterDown().count(), 7500);
}

TEST(SafeUnicodeTyper, NoTargetTypesNothing) {
    for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{::getpid()}}) {
        Harness h;
        EXPECT_EQ(h.run(pid, {Step::typeText("ab")}), Outcome::noTarget) << pid;
        EXPECT_TRUE(h.keyboard->events.empty()) << pid;
    }
}

TEST(SafeUnicodeTyper, EveryKeyIsCheckedReleasedAndPressedInPairs) {
    Harness h;
    EXPECT_EQ(h.run(4242, {Step::typeText("aA"), Step::pressKey(SafeUnicodeTyper::kTab)}),
              Outcome::completed);
    h.keyboard->keymap[SafeUnicodeTyper::kTab] = {23, false};
    // Tab is not in this fake keymap at first: it went through the spare code.
    const std::vector<std::string> expected{"release", "down",  "up",      "release", "down", "up",
                                            "release", "remap", "release", "down",    "up",   "restore"};
    EXPECT_EQ(h.keyboard->calls, expected);
    ASSERT_EQ(h.keyboard->events.size(), 6u);
    EXPECT_FALSE(h.keyboard->events[0].shift);
    EXPECT_TRUE(h.keyboard->events[2].shift);
    EXPECT_EQ(h.keyboard->events[4].keycode, 250u);
}

TEST(SafeUnicodeTyper, FocusLeavingStopsBeforeTheNextKey) {
    Harness h;
    int presses = 0;
    h.keyboard->onPress = [&] {
        if (++presses == 2) h.keyboard->focus = 99;  // after the first key's up
    };
    EXPECT_EQ(h.run(4242, {Step::typeText("abab")}), Outcome::focusLost);
    EXPECT_EQ(h.keyboard->events.size(), 2u);
}

TEST(SafeUnicodeTyper, CancelReleasesAHeldKeyAndGivesTheSpareBack) {
    Harness h;
    h.keyboard->onPress = [&] {
        if (h.keyboard->events.size() == 1) h.typer.cancel();
    };
    EXPECT_EQ(h.run(4242, {Step::typeText("ưa")}), Outcome::cancelled);
    ASSERT_EQ(h.keyboard->events.size(), 2u);
    EXPECT_FALSE(h.keyboard->events[1].down);
    EXPECT_FALSE(h.keyboard->spareHolds.has_value());
}

TEST(SafeUnicodeTyper, CharacterWithoutAnyKeyIsSkipped) {
    Harness h;
    h.keyboard->spareFree = false;
    EXPECT_EQ(h.run(4242, {Step::typeText("aưb")}), Outcome::completed);
    EXPECT_EQ(h.keyboard->events.size(), 4u);  // a and b
}

}  // namespace
}  // namespace pelisk
