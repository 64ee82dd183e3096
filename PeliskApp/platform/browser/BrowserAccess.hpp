#pragma once
// What one-click web sign-in needs of the desktop: the installed browsers and
// how to open a page in one, and a look at the frontmost browser's focused
// field and page address over the accessibility bus. Both are seams, so the
// coordinator is tested with fakes; the real ones live beside this header.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/autotype/KeyboardBackend.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

// How the focused control of the frontmost browser reads to the radar.
enum class BrowserFieldRole : std::uint8_t {
    none,      // nothing focused, or a control that takes no sign-in value
    text,      // a single-line editable text (entry)
    comboBox,  // an editable combo box
    password,  // a password text
};

// One look at the frontmost program, taken when it is a browser.
struct BrowserFieldSnapshot {
    std::string browserId;  // the browser's identifier, as in InstalledBrowserTarget::bundleID
    KeyboardTarget window;  // its window in front and that window's client: keys go only there
    BrowserFieldRole focusedRole = BrowserFieldRole::none;
    // Address of the document the focused control belongs to (its "DocURL" or
    // "URI" attribute); absent when it could not be read.
    std::optional<std::string> pageAddress;
    // A text field is the page's sign-in field: on a page with a password
    // field, the text field just before the first one.
    bool signInField = true;
    // The browser's focus and document events seen up to this look
    // (BrowserInspector::pageEvents): a later count that differs means the
    // focus moved or a page loaded since.
    std::uint64_t pageEvents = 0;
    // The focused control's name on the bus (its application and object
    // path); empty when nothing is focused.
    std::string focusedField;
};

// What became of a key typed into a checked field (BrowserInspector::checkKeyTyped).
enum class KeyCheck : std::uint8_t {
    acknowledged,       // the field reported it and is still focused in the same document
    noAcknowledgement,  // the field did not report it in time, or holds other text than expected
    otherField,         // another control reported text, or took the focus
    pageChanged,        // the field's document changed its address or was replaced
};

class BrowserInspector {
public:
    virtual ~BrowserInspector() = default;
    // Whether assistive technologies are on (org.a11y.Status.IsEnabled):
    // without them no browser exposes its page. A cached value; never blocks.
    virtual bool isAccessibilityEnabled() const = 0;
    // Asks for assistive technologies to be switched on (the pill's re-grant
    // button); the cached value follows when the bus answers.
    virtual void requestAccessibility() = 0;
    // Looks at the frontmost program. `done` runs later on the GUI thread with
    // nothing when that program is not a browser (its identifier neither
    // `expectedBrowserId` nor one of the known browsers) or cannot be read in
    // time. A browser that does not answer never holds up the GUI thread.
    virtual void inspectFrontmost(const std::optional<std::string>& expectedBrowserId,
                                  std::function<void(std::optional<BrowserFieldSnapshot>)> done) = 0;
    // The same look, taken once the browser has reported a focus or page
    // change since `since` (its pageEvents count), or after a short while:
    // what a Tab moved the focus to.
    virtual void inspectAfterChange(const BrowserFieldSnapshot& since,
                                    std::function<void(std::optional<BrowserFieldSnapshot>)> done) = 0;
    // How many focus changes and document events (a page loaded, reloaded,
    // stopped, changed its address or began loading) the browser process
    // `pid` has sent so far. Read before every key; never waits on the bus.
    virtual std::uint64_t pageEvents(std::int64_t pid) const = 0;
    // Gives the keyboard focus to the sign-in field of the page that `at`
    // looked at (the document of its focused control): for `wanted` password,
    // its first password field; else the text field before it, or the page's
    // first text field. `done` gets a new look once the focus moved (or the
    // field could not be found or focused): nothing when the browser is no
    // longer in front.
    virtual void focusPageField(const BrowserFieldSnapshot& at, BrowserFieldRole wanted,
                                std::function<void(std::optional<BrowserFieldSnapshot>)> done) = 0;
    // Typing into the field that `look` saw focused, one key at a time.
    // With `sent` 0, before the first key: that field is still the focused
    // one, a password field, in a document of the same address, and nothing
    // changed since the look. After `sent` keys: waits (on the browser's
    // events, within a bound) until the field itself reported the last one,
    // holding one more character, then reads the focus and the document's
    // address again. `done` runs later on the GUI thread.
    virtual void checkKeyTyped(const BrowserFieldSnapshot& look, int sent,
                               std::function<void(KeyCheck)> done) = 0;
};

class BrowserCatalog {
public:
    virtual ~BrowserCatalog() = default;
    // The installed rows of the built-in browser table, in table order.
    virtual std::vector<InstalledBrowserTarget> discoverInstalledBrowsers() = 0;
    // Opens `url` (in a private window when `incognito`). `done` runs later on
    // the GUI thread with the identifier of the browser asked to open it, or
    // nothing when the system names none. Launch errors are not reported.
    virtual void openURLInBrowser(const std::string& url,
                                  const std::optional<InstalledBrowserTarget>& preferred, bool incognito,
                                  const std::vector<InstalledBrowserTarget>& installed,
                                  std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace pelisk
