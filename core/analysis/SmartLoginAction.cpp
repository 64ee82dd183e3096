/*
 * Answers what the interface asks about an action by looking at which payload the variant holds,
 * so no separate flag can disagree with it.
 */
#include "analysis/SmartLoginAction.hpp"

namespace pelisk {

const std::string& SmartLoginAction::buttonTitle() const {
    return std::visit([](const auto& p) -> const std::string& { return p.buttonTitle; }, payload_);
}

std::string_view SmartLoginAction::sfSymbolName() const {
    switch (kind()) {
        case Case::webLogin:
            return "safari.fill";
        case Case::sshTerminal:
            return "terminal.fill";
        case Case::databaseCLI:
            return "cylinder.split.1x2.fill";
        case Case::wifiJoin:
            return "wifi";
    }
    return {};
}

bool SmartLoginAction::supportsBrowserSelection() const {
    if (kind() == Case::webLogin) return true;
    // Null for the SSH and Wi-Fi payloads, which are therefore refused before webAdminURL is read.
    const auto* database = as<DatabaseCLI>();
    return database != nullptr && database->webAdminURL.has_value();
}

}  // namespace pelisk
