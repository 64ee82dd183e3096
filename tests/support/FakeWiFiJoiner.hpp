#pragma once
// Test double of the Wi-Fi join: records each join and is answered by the test.
#include <string>
#include <vector>

#include "platform/network/WiFiJoiner.hpp"

namespace pelisk::testing {

class FakeWiFiJoiner final : public WiFiJoiner {
public:
    struct Join {
        std::string ssid;
        std::string password;
        Done done;
    };
    std::vector<Join> joins;
    int cancels = 0;

    void join(const std::string& ssid, SecureBytesRef password, Done done) override {
        std::string text = password->withUnsafeBytes(
            [](ByteView b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); });
        joins.push_back({ssid, text, std::move(done)});
    }
    void cancelAll() override {
        ++cancels;
        for (auto& j : joins) j.done = nullptr;
    }
    // Answers the last join, if it is still wanted.
    void answer(bool joined) {
        auto done = std::move(joins.back().done);
        if (done) done(joined);
    }
};

}  // namespace pelisk::testing
