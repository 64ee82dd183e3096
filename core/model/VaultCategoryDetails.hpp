#pragma once
// The category-specific part of an item's secret: one case per category, the
// first eleven with their detail record, secureNote with none.
//
// JSON: an object with exactly one member named after the case ("login",
// "serverSSH", ... "secureNote"; case names, not category raw values). A
// payload case holds {"_0": <record>}; secureNote holds {}. Reading ignores
// other members and fails unless exactly one case member is present, with
// "Invalid number of keys found, expected one.".
#include <cstdint>
#include <string_view>
#include <variant>

#include "model/AccessDetails.hpp"
#include "model/ItemKinds.hpp"
#include "model/PersonalDetails.hpp"

namespace pelisk {

class JsonReader;
class JsonWriter;

class VaultCategoryDetails {
public:
    // One case per category, named and ordered like the categories.
    using Case = VaultItemCategory;

    struct SecureNote {
        friend bool operator==(const SecureNote&, const SecureNote&) = default;
    };

    // Alternative i is the payload of Case i.
    using Payload = std::variant<LoginDetails, HostingDetails, ServerSSHDetails, DatabaseDetails,
                                 SocialMediaDetails, ApiEnvDetails, BankCardDetails, CryptoWalletDetails,
                                 IdentityDocDetails, WifiDetails, SoftwareLicenseDetails, SecureNote>;

    VaultCategoryDetails() : payload_(SecureNote{}) {}
    template <class P>
    requires std::is_constructible_v<Payload, P&&> &&
        (!std::same_as<std::remove_cvref_t<P>, VaultCategoryDetails>)VaultCategoryDetails(P&& payload)
        : payload_(std::forward<P>(payload)) {}  // NOLINT: a record is its case

    // The blank details a new item of that category starts with.
    static VaultCategoryDetails empty(VaultItemCategory category);

    Case kind() const { return static_cast<Case>(payload_.index()); }
    static std::string_view caseName(Case c);

    template <class P>
    const P* as() const {
        return std::get_if<P>(&payload_);
    }
    template <class P>
    P* as() {
        return std::get_if<P>(&payload_);
    }
    const Payload& payload() const { return payload_; }
    Payload& payload() { return payload_; }

    // Same case and equal payloads; two secure notes are always equal.
    friend bool operator==(const VaultCategoryDetails&, const VaultCategoryDetails&) = default;

private:
    Payload payload_;
};

void toJson(JsonWriter& w, const VaultCategoryDetails& v);
void fromJson(const JsonReader& r, VaultCategoryDetails& out);

}  // namespace pelisk
