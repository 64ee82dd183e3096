#pragma once
// What a one-click action does for an item: open its sign-in page, an SSH
// session, a database shell or a Wi-Fi join. It carries the target and the
// (already translated) button title, never a password: whoever performs the
// action reads the secrets from the item itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "model/ItemKinds.hpp"

namespace pelisk {

class SmartLoginAction {
public:
    enum class Case : std::uint8_t { webLogin, sshTerminal, databaseCLI, wifiJoin };

    struct WebLogin {
        std::string url;         // a web address the URL splitter accepts
        std::string domainHost;  // registrable domain of the address's host, lower case
        bool isTwoStepFlow = false;
        std::string buttonTitle;
        friend bool operator==(const WebLogin&, const WebLogin&) = default;
    };
    struct SSHTerminal {
        std::string host;
        std::int64_t port = 22;
        std::string username;
        std::string buttonTitle;
        friend bool operator==(const SSHTerminal&, const SSHTerminal&) = default;
    };
    struct DatabaseCLI {
        DatabaseEngine engine = DatabaseEngine::postgresql;
        std::string host;
        std::int64_t port = 0;
        std::string databaseName;
        std::string username;
        std::optional<std::string> webAdminURL;
        std::string buttonTitle;
        friend bool operator==(const DatabaseCLI&, const DatabaseCLI&) = default;
    };
    struct WifiJoin {
        std::string ssid;
        std::string buttonTitle;
        friend bool operator==(const WifiJoin&, const WifiJoin&) = default;
    };

    // Alternative i is the payload of Case i.
    using Payload = std::variant<WebLogin, SSHTerminal, DatabaseCLI, WifiJoin>;

    template <class P>
    requires std::is_constructible_v<Payload, P&&> &&
        (!std::same_as<std::remove_cvref_t<P>, SmartLoginAction>)SmartLoginAction(P&& payload)
        : payload_(std::forward<P>(payload)) {}  // NOLINT: an action is its case

    Case kind() const { return static_cast<Case>(payload_.index()); }
    template <class P>
    const P* as() const {
        return std::get_if<P>(&payload_);
    }
    const Payload& payload() const { return payload_; }

    const std::string& buttonTitle() const;
    // Name of the button's image in the built-in symbol set.
    std::string_view sfSymbolName() const;
    // Web logins, and database items with a web admin page, can open in a chosen browser.
    bool supportsBrowserSelection() const;

    friend bool operator==(const SmartLoginAction&, const SmartLoginAction&) = default;

private:
    Payload payload_;
};

// The quick button of an item row: its title (translated) and symbol name.
struct QuickRowActionMeta {
    std::string title;
    std::string icon;
    friend bool operator==(const QuickRowActionMeta&, const QuickRowActionMeta&) = default;
};

}  // namespace pelisk
