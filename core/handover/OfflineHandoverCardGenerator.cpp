/*
 * Turns vault items into a page that a PIN can open, and opens such a page again. generateHTMLCard
 * flattens the items into titled rows and hands them to sealCard, which writes them as JSON,
 * encrypts that with AES-GCM under a key derived from the PIN and has the page rendered around the
 * result. verifyDecryptHTMLCard walks the same steps backwards, so a change to the JSON, the
 * derivation or the sealed layout must be made in both directions. The salt, nonce and iteration
 * count travel in the page, which leaves the PIN as the one thing the reader must supply.
 */
#include "handover/OfflineHandoverCardGenerator.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>
#include <limits>
#include <memory>

#include "crypto/AesGcm.hpp"
#include "crypto/PasswordGenerator.hpp"
#include "crypto/ScopedWipe.hpp"
#include "crypto/VaultCrypto.hpp"
#include "handover/HandoverCardPage.hpp"
#include "json/Base64.hpp"
#include "json/Json.hpp"
#include "text/Unicode.hpp"

namespace pelisk::OfflineHandoverCardGenerator {
namespace {

constexpr std::size_t saltLength = 16;
constexpr std::int64_t pinDigits = 6;
constexpr std::string_view defaultTitle = "Tài liệu bàn giao bảo mật";

void wipeEntries(std::vector<HandoverCardEntry>& entries) {
    for (auto& entry : entries) {
        secureWipe(entry.title);
        secureWipe(entry.notes);
        for (auto& field : entry.fields) {
            secureWipe(field.label);
            secureWipe(field.value);
        }
    }
}

// Wipes the referenced entries on scope exit, also when an exception leaves the scope. It holds a
// reference, so declare it after the vector: locals are destroyed in reverse order and the wipe
// then runs while the vector is still alive.
struct EntriesWipe {
    std::vector<HandoverCardEntry>& entries;
    ~EntriesWipe() { wipeEntries(entries); }
};

void addIfNotEmpty(std::vector<HandoverField>& fields, std::string_view label, const std::string& value,
                   bool concealed) {
    if (!value.empty()) fields.push_back({std::string(label), value, concealed});
}

// Adds the rows of whichever details type the item holds; a type without a branch here adds none.
// The last argument of each row marks it as concealed, so a new secret field must pass true.
void addDetailRows(std::vector<HandoverField>& fields, const VaultItemSecret& secret) {
    const VaultCategoryDetails& details = secret.details;
    if (const auto* hosting = details.as<HostingDetails>()) {
        addIfNotEmpty(fields, "IP Máy chủ", hosting->serverIP, false);
        // The host decides whether the row exists, since a port alone is of no use: host
        // "ftp.example.org" with port 21 gives "ftp.example.org:21", and an empty host gives no
        // row.
        if (!hosting->ftpHost.empty()) {
            fields.push_back({"FTP Host", hosting->ftpHost + ":" + std::to_string(hosting->ftpPort), false});
        }
        addIfNotEmpty(fields, "FTP User", hosting->ftpUsername, false);
        addIfNotEmpty(fields, "FTP Password", hosting->ftpPassword, true);
    } else if (const auto* ssh = details.as<ServerSSHDetails>()) {
        if (!ssh->host.empty()) fields.push_back({"Lệnh SSH", ssh->sshCommandPreview(), false});
        addIfNotEmpty(fields, "Sudo Password", ssh->sudoPassword, true);
        addIfNotEmpty(fields, "SSH Private Key", ssh->privateKeyPEM, true);
    } else if (const auto* database = details.as<DatabaseDetails>()) {
        // Added without an emptiness check, and concealed because the URI is built from the item's
        // password.
        fields.push_back({"Connection URI", database->connectionURI(secret.password, false), true});
    } else if (const auto* api = details.as<ApiEnvDetails>()) {
        addIfNotEmpty(fields, "Secret Key", api->secretKey, true);
        // Variables keep their own secret flag and are listed even when the value is empty, unlike
        // the rows that go through addIfNotEmpty.
        for (const auto& variable : api->envVars)
            fields.push_back({variable.key, variable.value, variable.isSecret});
    } else if (const auto* wifi = details.as<WifiDetails>()) {
        addIfNotEmpty(fields, "Tên mạng (SSID)", wifi->ssid, false);
    } else if (const auto* licence = details.as<SoftwareLicenseDetails>()) {
        addIfNotEmpty(fields, "License Key", licence->licenseKey, true);
    }
}

// Bad Base64 raises the same error as a payload that is missing, so callers have one failure to
// handle for a damaged card.
Bytes decodeOrRefuse(std::string_view base64) {
    auto bytes = base64Decode(base64);
    if (!bytes) throw PLXCryptoError::authenticationFailed();
    return std::move(*bytes);
}

}  // namespace

std::vector<HandoverCardEntry> buildEntries(const std::vector<FullVaultItem>& items) {
    std::vector<HandoverCardEntry> entries;
    entries.reserve(items.size());
    for (const auto& item : items) {
        HandoverCardEntry entry;
        entry.title = item.summary.title;
        entry.categoryName = displayName(item.summary.category);
        entry.notes = item.secret.notes;
        auto& fields = entry.fields;
        if (item.summary.primaryURL)
            addIfNotEmpty(fields, "Đường dẫn (URL)", *item.summary.primaryURL, false);
        addIfNotEmpty(fields, "Tài khoản / Định danh", item.secret.primaryUsernameForAutoType(), false);
        addIfNotEmpty(fields, "Mật khẩu", item.secret.password, true);
        addDetailRows(fields, item.secret);
        // Custom fields are copied as they are, empty values included; only the concealed kind is
        // marked as concealed.
        for (const auto& custom : item.secret.customFields) {
            fields.push_back({custom.label, custom.value, custom.kind == CustomFieldKind::concealed});
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

HandoverPackageResult generateHTMLCard(std::string_view recipientTitle,
                                       const std::vector<FullVaultItem>& items,
                                       const std::optional<std::string>& customPIN, std::int64_t iterations) {
    auto entries = buildEntries(items);
    // These entries are plaintext copies made for this call. sealCard takes its entries as const
    // and leaves them unwiped, so the clearing has to happen here.
    EntriesWipe wipe{entries};
    return sealCard(recipientTitle, entries, customPIN, iterations);
}

HandoverPackageResult sealCard(std::string_view recipientTitle, const std::vector<HandoverCardEntry>& entries,
                               const std::optional<std::string>& customPIN, std::int64_t iterations) {
    // Trimming comes before the emptiness test: " 4821 " seals under "4821", while a PIN of spaces
    // alone becomes empty and is replaced by a generated one.
    std::string pin = customPIN ? text::trimWhitespace(*customPIN) : std::string();
    ScopedWipe wipePin(pin);
    if (pin.empty()) pin = PasswordGenerator::generateNumericPIN(pinDigits);

    std::string plaintext = encodeJson(entries);
    ScopedWipe wipePlaintext(plaintext);
    // Both are drawn afresh for each card. The salt gives two cards with the same PIN different
    // keys, and AES-GCM must not see the same nonce twice under one key.
    const Bytes salt = VaultCrypto::randomBytes(static_cast<std::int64_t>(saltLength));
    const Bytes nonce = VaultCrypto::randomBytes(static_cast<std::int64_t>(aesgcm::nonceLength));

    // GCM ciphertext is as long as its plaintext, so the buffer needs the JSON size plus room for
    // the tag.
    Bytes sealed(plaintext.size() + aesgcm::tagLength);
    {
        // The key lives only in this scope; its buffer wipes itself when released.
        const SecureBytesRef key =
            derivePBKDF2SHA256(pin, salt, iterations, static_cast<std::int64_t>(aesgcm::keyLength));
        key->withUnsafeBytes(
            [&](ByteView keyBytes) { aesgcm::seal(keyBytes, nonce, {}, asBytes(plaintext), sealed); });
    }

    // The iteration count is stored with the card because the reader has to repeat the derivation
    // with exactly this number; a later change of the default leaves existing cards readable.
    HandoverCardPage::Payload payload{iterations, base64Encode(salt), base64Encode(nonce),
                                      base64Encode(sealed)};
    const std::string title =
        HandoverCardPage::escapeHTML(recipientTitle.empty() ? defaultTitle : recipientTitle);
    // The result takes its own copy of the PIN, the trimmed or generated one, before the local
    // wipes run. The caller needs that copy to tell the recipient, and is responsible for it from
    // then on.
    return HandoverPackageResult{HandoverCardPage::render(title, payload), pin, iterations};
}

SecureBytesRef derivePBKDF2SHA256(std::string_view password, ByteView salt, std::int64_t iterations,
                                  std::int64_t keyByteCount) {
    // Checked while the values are still signed: a negative count or length would turn into a huge
    // number in the unsigned casts below.
    if (iterations < 1 || iterations > std::numeric_limits<std::uint32_t>::max() || keyByteCount < 1) {
        throw PLXCryptoError::authenticationFailed();
    }
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr),
                                                          EVP_KDF_free);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(
        kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr, EVP_KDF_CTX_free);
    if (!context) throw PLXCryptoError::authenticationFailed();

    // OpenSSL wants writable pointers; it only reads them.
    static std::uint8_t empty = 0;
    // An empty view may carry a null pointer, so a valid address is passed with size zero instead.
    auto* passwordBytes = password.empty() ? &empty : const_cast<std::uint8_t*>(asBytes(password).data());
    auto* saltBytes = salt.empty() ? &empty : const_cast<std::uint8_t*>(salt.data());
    std::uint64_t rounds = static_cast<std::uint64_t>(iterations);
    char digest[] = "SHA256";
    // The parameters hold pointers to rounds, digest and the input bytes, not copies, so all of
    // these must outlive the EVP_KDF_derive call. Size 0 for the digest name makes OpenSSL measure
    // the string itself.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, passwordBytes, password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes, salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &rounds),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    Bytes derived(static_cast<std::size_t>(keyByteCount));
    ScopedWipe wipeDerived(derived);
    if (EVP_KDF_derive(context.get(), derived.data(), derived.size(), params) != 1) {
        throw PLXCryptoError::authenticationFailed();
    }
    return SecureBytes::fromBytes(derived);
}

// The PIN is used exactly as given, without the trimming sealCard does, so pass the PIN from the
// package result rather than the text the user first typed.
std::vector<HandoverCardEntry> verifyDecryptHTMLCard(std::string_view document, std::string_view pin) {
    const auto payload = HandoverCardPage::readPayload(document);
    if (!payload) throw PLXCryptoError::authenticationFailed();
    const Bytes salt = decodeOrRefuse(payload->saltBase64);
    const Bytes nonce = decodeOrRefuse(payload->ivBase64);
    const Bytes sealed = decodeOrRefuse(payload->ciphertextAndTagBase64);
    // Checked before the derivation, so a malformed card is refused without spending the PBKDF2
    // rounds.
    if (nonce.size() != aesgcm::nonceLength) throw PLXCryptoError::authenticationFailed();

    const SecureBytesRef key =
        derivePBKDF2SHA256(pin, salt, payload->iterations, static_cast<std::int64_t>(aesgcm::keyLength));
    Bytes plaintext = VaultCrypto::decryptAESGCM(nonce, sealed, *key, {}, false);
    ScopedWipe wipePlaintext(plaintext);
    return decodeJson<std::vector<HandoverCardEntry>>(asText(plaintext));
}

}  // namespace pelisk::OfflineHandoverCardGenerator
