#include "model/VaultCategoryDetails.hpp"

#include <array>
#include <utility>

#include "json/JsonRecord.hpp"

namespace pelisk {
namespace {

using Payload = VaultCategoryDetails::Payload;
using SecureNote = VaultCategoryDetails::SecureNote;

constexpr std::array<std::string_view, 12> kCaseNames = {
    "login",    "hosting",      "serverSSH",   "database", "socialMedia",     "apiEnv",
    "bankCard", "cryptoWallet", "identityDoc", "wifi",     "softwareLicense", "secureNote"};

static_assert(std::variant_size_v<Payload> == kCaseNames.size());
static_assert(std::variant_size_v<Payload> == allCases<VaultItemCategory>().size());
static_assert(std::is_same_v<
              std::variant_alternative_t<static_cast<std::size_t>(VaultItemCategory::secureNote), Payload>,
              SecureNote>);

template <std::size_t I>
Payload readCase(const JsonReader& inner) {
    using P = std::variant_alternative_t<I, Payload>;
    const auto members = inner.object();
    if constexpr (std::is_same_v<P, SecureNote>) {
        return SecureNote{};
    } else {
        return members.required<P>("_0");
    }
}

template <std::size_t... I>
Payload readPayload(std::size_t index, const JsonReader& inner, std::index_sequence<I...>) {
    using Reader = Payload (*)(const JsonReader&);
    static constexpr Reader readers[] = {&readCase<I>...};
    return readers[index](inner);
}

}  // namespace

std::string_view VaultCategoryDetails::caseName(Case c) {
    return kCaseNames[static_cast<std::size_t>(c)];
}

VaultCategoryDetails VaultCategoryDetails::empty(VaultItemCategory category) {
    switch (category) {
        case VaultItemCategory::login:
            return LoginDetails{};
        case VaultItemCategory::hosting: {
            HostingDetails d;
            d.panelType = "cPanel";
            d.ftpPort = 21;
            return d;
        }
        case VaultItemCategory::serverSSH: {
            ServerSSHDetails d;
            d.port = 22;
            d.username = "root";
            return d;
        }
        case VaultItemCategory::database: {
            DatabaseDetails d;
            d.engine = DatabaseEngine::postgresql;
            d.host = "127.0.0.1";
            d.port = 5432;
            d.sslMode = "require";
            return d;
        }
        case VaultItemCategory::socialMedia:
            return SocialMediaDetails{};
        case VaultItemCategory::apiEnv: {
            ApiEnvDetails d;
            d.environment = "prod";
            return d;
        }
        case VaultItemCategory::bankCard:
            return BankCardDetails{};
        case VaultItemCategory::cryptoWallet:
            return CryptoWalletDetails{};
        case VaultItemCategory::identityDoc: {
            IdentityDocDetails d;
            d.documentType = "CCCD";
            return d;
        }
        case VaultItemCategory::wifi: {
            WifiDetails d;
            d.securityType = "WPA";
            d.isHidden = false;
            return d;
        }
        case VaultItemCategory::softwareLicense: {
            SoftwareLicenseDetails d;
            d.maxActivations = 1;
            return d;
        }
        case VaultItemCategory::secureNote:
            return SecureNote{};
    }
    return SecureNote{};
}

void toJson(JsonWriter& w, const VaultCategoryDetails& v) {
    auto inner = w.object().member(VaultCategoryDetails::caseName(v.kind()));
    std::visit(
        [&](const auto& payload) {
            auto members = inner.object();
            if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(payload)>, SecureNote>) {
                members.field("_0", payload);
            }
        },
        v.payload());
}

void fromJson(const JsonReader& r, VaultCategoryDetails& out) {
    const auto members = r.object();
    const std::string_view name = members.singleKeyOf(kCaseNames);
    std::size_t index = 0;
    while (kCaseNames[index] != name) ++index;
    out.payload() =
        readPayload(index, members.requiredMember(name), std::make_index_sequence<kCaseNames.size()>{});
}

}  // namespace pelisk
