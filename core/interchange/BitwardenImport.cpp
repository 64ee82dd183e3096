#include "interchange/BitwardenImport.hpp"

#include <cstdint>
#include <optional>

#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "interchange/VaultImportError.hpp"
#include "json/Json.hpp"
#include "text/Unicode.hpp"

namespace pelisk::interchange_detail {
namespace {

// Mirrors of the members we read from a Bitwarden export. Every member is
// optional (missing and null are alike); one of another JSON type fails the
// whole file; members not listed are ignored.
struct BitwardenURI {
    std::optional<std::string> uri;
};
struct BitwardenLogin {
    std::optional<std::string> username, password, totp;
    std::optional<std::vector<BitwardenURI>> uris;
};
struct BitwardenCard {
    std::optional<std::string> cardholderName, brand, number, expMonth, expYear, code;
};
struct BitwardenField {
    std::optional<std::string> name, value;
    std::optional<std::int64_t> type;
};
struct BitwardenItem {
    std::optional<std::int64_t> type;
    std::optional<std::string> name, notes;
    std::optional<bool> favorite;
    std::optional<BitwardenLogin> login;
    std::optional<BitwardenCard> card;
    std::optional<std::vector<BitwardenField>> fields;
};
struct BitwardenRoot {
    // Account- or password-protected exports: every text is ciphertext.
    std::optional<bool> encrypted, passwordProtected;
    std::optional<std::vector<BitwardenItem>> items;
};

void fromJson(const JsonReader& r, BitwardenURI& out) {
    out.uri = r.object().optional<std::string>("uri");
}

void fromJson(const JsonReader& r, BitwardenLogin& out) {
    const auto o = r.object();
    out.username = o.optional<std::string>("username");
    out.password = o.optional<std::string>("password");
    out.totp = o.optional<std::string>("totp");
    out.uris = o.optional<std::vector<BitwardenURI>>("uris");
}

void fromJson(const JsonReader& r, BitwardenCard& out) {
    const auto o = r.object();
    out.cardholderName = o.optional<std::string>("cardholderName");
    out.brand = o.optional<std::string>("brand");
    out.number = o.optional<std::string>("number");
    out.expMonth = o.optional<std::string>("expMonth");
    out.expYear = o.optional<std::string>("expYear");
    out.code = o.optional<std::string>("code");
}

void fromJson(const JsonReader& r, BitwardenField& out) {
    const auto o = r.object();
    out.name = o.optional<std::string>("name");
    out.value = o.optional<std::string>("value");
    out.type = o.optional<std::int64_t>("type");
}

void fromJson(const JsonReader& r, BitwardenItem& out) {
    const auto o = r.object();
    out.type = o.optional<std::int64_t>("type");
    out.name = o.optional<std::string>("name");
    out.notes = o.optional<std::string>("notes");
    out.favorite = o.optional<bool>("favorite");
    out.login = o.optional<BitwardenLogin>("login");
    out.card = o.optional<BitwardenCard>("card");
    out.fields = o.optional<std::vector<BitwardenField>>("fields");
}

void fromJson(const JsonReader& r, BitwardenRoot& out) {
    const auto o = r.object();
    out.encrypted = o.optional<bool>("encrypted");
    out.passwordProtected = o.optional<bool>("passwordProtected");
    out.items = o.optional<std::vector<BitwardenItem>>("items");
}

VaultItemSummary baseSummary(const BitwardenItem& item) {
    VaultItemSummary summary;
    summary.id = Uuid::random();
    summary.title = item.name.value_or("Bitwarden Item");
    summary.isFavorite = item.favorite.value_or(false);
    summary.renewalReminderDays = 14;
    summary.revision = 1;
    summary.createdAt = Date::now();
    summary.updatedAt = summary.createdAt;
    return summary;
}

std::vector<CustomSecretField> customFields(const BitwardenItem& item) {
    std::vector<CustomSecretField> fields;
    if (!item.fields) return fields;
    for (const BitwardenField& field : *item.fields) {
        if (!field.name || field.name->empty()) continue;
        CustomSecretField custom;
        custom.id = Uuid::random();
        custom.label = *field.name;
        custom.value = field.value.value_or("");
        custom.kind = field.type == 1 ? CustomFieldKind::concealed : CustomFieldKind::text;
        fields.push_back(std::move(custom));
    }
    return fields;
}

void fillCard(const BitwardenCard& card, VaultItemSummary& summary, VaultItemSecret& secret) {
    summary.category = VaultItemCategory::bankCard;
    const std::string number = card.number.value_or("");
    summary.subtitle = number.empty() ? card.brand.value_or("") : "•••• " + text::graphemeSuffix(number, 4);
    summary.requiresStepUpAuth = true;

    BankCardDetails details;
    details.cardholderName = card.cardholderName.value_or("");
    details.cardNumber = number;
    if (card.expMonth) details.expiryMonthYear = *card.expMonth;
    if (card.expYear) {
        if (card.expMonth) details.expiryMonthYear += "/";
        details.expiryMonthYear += *card.expYear;
    }
    details.cvv = card.code.value_or("");
    details.bankName = card.brand.value_or("");
    secret.details = std::move(details);
}

void fillLogin(const BitwardenItem& item, VaultItemSummary& summary, VaultItemSecret& secret) {
    summary.category = VaultItemCategory::login;
    std::vector<std::string> uris;
    LoginDetails details;
    if (item.login) {
        const BitwardenLogin& login = *item.login;
        if (login.uris) {
            for (const BitwardenURI& uri : *login.uris) {
                if (uri.uri && !uri.uri->empty()) uris.push_back(*uri.uri);
            }
        }
        details.username = login.username.value_or("");
        secret.password = login.password.value_or("");
        secret.totpSecret = login.totp;
    }
    summary.subtitle = details.username;
    if (!uris.empty()) {
        summary.primaryURL = uris.front();
        details.additionalURLs.assign(uris.begin() + 1, uris.end());
    }
    secret.details = std::move(details);
}

// The mirrors hold passwords, card numbers and secrets of the file.
void wipe(BitwardenRoot& root) {
    if (!root.items) return;
    const auto clear = [](std::optional<std::string>& text) {
        if (text) secureWipe(*text);
    };
    for (BitwardenItem& item : *root.items) {
        clear(item.name);
        clear(item.notes);
        if (item.login) {
            clear(item.login->username);
            clear(item.login->password);
            clear(item.login->totp);
        }
        if (item.card) {
            clear(item.card->cardholderName);
            clear(item.card->number);
            clear(item.card->code);
        }
        if (item.fields) {
            for (BitwardenField& field : *item.fields) clear(field.value);
        }
    }
}

}  // namespace

std::vector<FullVaultItem> decodeBitwardenJSON(std::string_view json) {
    BitwardenRoot root = decodeJson<BitwardenRoot>(json);
    struct WipeRoot {
        BitwardenRoot& root;
        ~WipeRoot() { wipe(root); }
    } wipeRoot{root};
    if (!root.items || root.encrypted == true || root.passwordProtected == true) {
        throw VaultImportError::unrecognizedFormat();
    }

    std::vector<FullVaultItem> items;
    items.reserve(root.items->size());
    for (const BitwardenItem& item : *root.items) {
        VaultItemSummary summary = baseSummary(item);
        VaultItemSecret secret;
        secret.notes = item.notes.value_or("");
        secret.customFields = customFields(item);
        if (item.type == 2) {
            summary.category = VaultItemCategory::secureNote;
            secret.details = VaultCategoryDetails::SecureNote{};
        } else if (item.type == 3 && item.card) {
            fillCard(*item.card, summary, secret);
        } else {
            fillLogin(item, summary, secret);
        }
        items.push_back(FullVaultItem{std::move(summary), std::move(secret)});
    }
    return items;
}

}  // namespace pelisk::interchange_detail
