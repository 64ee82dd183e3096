#pragma once
// Test double of the browser reader for the pill's tests: accessibility
// off, no page ever read, and the pill's re-grant requests counted.
#include "platform/browser/BrowserAccess.hpp"

namespace pelisk::testing {

class FakeBrowserReader final : public BrowserInspector {
public:
    bool isAccessibilityEnabled() const override { return false; }
    void requestAccessibility() override { ++requests; }
    void inspectFrontmost(const std::optional<std::string>&,
                          std::function<void(std::optional<BrowserFieldSnapshot>)>) override {}
    void inspectAfterChange(const BrowserFieldSnapshot&,
                            std::function<void(std::optional<BrowserFieldSnapshot>)>) override {}
    std::uint64_t pageEvents(std::int64_t) const override { return 0; }
    void focusPageField(const BrowserFieldSnapshot&, BrowserFieldRole,
                        std::function<void(std::optional<BrowserFieldSnapshot>)>) override {}
    void checkKeyTyped(const BrowserFieldSnapshot&, int, std::function<void(KeyCheck)>) override {}
    int requests = 0;
};

}  // namespace pelisk::testing
