#include "model/VaultItem.hpp"

#include <cmath>
#include <limits>

namespace pelisk {

std::optional<std::int64_t> VaultItemSummary::daysUntilExpiry(Date referenceDate) const {
    if (!expiresAt) return std::nullopt;
    constexpr std::int64_t kMsPerDay = 86400000;
    std::int64_t diff = 0;
    if (__builtin_sub_overflow(expiresAt->millisecondsSince1970, referenceDate.millisecondsSince1970,
                               &diff)) {
        // Only dates some 290 million years apart get here; the quotient still fits.
        const double days = std::ceil((static_cast<double>(expiresAt->millisecondsSince1970) -
                                       static_cast<double>(referenceDate.millisecondsSince1970)) /
                                      static_cast<double>(kMsPerDay));
        return static_cast<std::int64_t>(days);
    }
    // Integer division truncates towards zero, which is the ceiling for negatives.
    std::int64_t days = diff / kMsPerDay;
    if (diff > 0 && diff % kMsPerDay != 0) ++days;
    return days;
}

bool VaultItemSummary::isExpiringSoon(Date referenceDate) const {
    const auto days = daysUntilExpiry(referenceDate);
    return days && renewalReminderDays >= *days;
}

std::string VaultItemSecret::primaryUsernameForAutoType() const {
    using Case = VaultCategoryDetails::Case;
    switch (details.kind()) {
        case Case::login:
            return details.as<LoginDetails>()->username;
        case Case::hosting:
            return details.as<HostingDetails>()->panelUsername;
        case Case::serverSSH:
            return details.as<ServerSSHDetails>()->username;
        case Case::database:
            return details.as<DatabaseDetails>()->username;
        case Case::socialMedia: {
            const auto& d = *details.as<SocialMediaDetails>();
            return d.handleOrUsername.empty() ? d.registeredEmail : d.handleOrUsername;
        }
        case Case::apiEnv:
            return details.as<ApiEnvDetails>()->publicKey;
        case Case::bankCard:
            return details.as<BankCardDetails>()->cardNumber;
        case Case::cryptoWallet:
            return details.as<CryptoWalletDetails>()->publicAddress;
        case Case::identityDoc:
            return details.as<IdentityDocDetails>()->documentNumber;
        case Case::wifi:
            return details.as<WifiDetails>()->ssid;
        case Case::softwareLicense:
            return details.as<SoftwareLicenseDetails>()->licensedToEmail;
        case Case::secureNote:
            return {};
    }
    return {};
}

}  // namespace pelisk
