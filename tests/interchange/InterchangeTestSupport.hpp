#pragma once
// Fixture files and item builders shared by the interchange tests.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "base/Bytes.hpp"
#include "model/VaultItem.hpp"

namespace pelisk::test {

inline std::string fixturePath(const std::string& name) {
    return std::string(PELISK_TEST_FIXTURES) + "/interchange/" + name;
}

inline Bytes readFixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class P>
const P& detailsOf(const FullVaultItem& item) {
    const P* payload = item.secret.details.as<P>();
    if (!payload) throw std::runtime_error("unexpected details case for " + item.summary.title);
    return *payload;
}
inline const LoginDetails& loginOf(const FullVaultItem& item) {
    return detailsOf<LoginDetails>(item);
}
inline const WifiDetails& wifiOf(const FullVaultItem& item) {
    return detailsOf<WifiDetails>(item);
}
inline const BankCardDetails& bankCardOf(const FullVaultItem& item) {
    return detailsOf<BankCardDetails>(item);
}
inline bool isSecureNote(const FullVaultItem& item) {
    return item.secret.details.kind() == VaultCategoryDetails::Case::secureNote;
}

inline FullVaultItem loginItem(std::string title, std::string url, std::string username,
                               std::string password) {
    FullVaultItem item;
    item.summary.id = Uuid::random();
    item.summary.title = std::move(title);
    item.summary.subtitle = username;
    if (!url.empty()) item.summary.primaryURL = std::move(url);
    item.summary.renewalReminderDays = 14;
    item.summary.revision = 1;
    item.secret.password = std::move(password);
    item.secret.details = LoginDetails{std::move(username), {}};
    return item;
}

}  // namespace pelisk::test
