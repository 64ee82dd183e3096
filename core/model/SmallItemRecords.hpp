#pragma once
// The small records that items keep in lists: dependency links and attachment
// metadata (in the summary); custom fields, password history, backup codes and
// .env variables (in the secret). Each element has an id of its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "model/ItemKinds.hpp"
#include "model/ModelEquality.hpp"

namespace pelisk {

// The owning item depends on targetItemID; nothing checks that the target exists.
struct AccountDependencyLink {
    Uuid id;
    Uuid targetItemID;
    DependencyRelationKind relation = DependencyRelationKind::registeredWithEmail;
    std::string note;

    static constexpr auto jsonFields() {
        using R = AccountDependencyLink;
        return std::tuple{jsonField("id", &R::id), jsonField("targetItemID", &R::targetItemID),
                          jsonField("relation", &R::relation), jsonField("note", &R::note)};
    }
    friend bool operator==(const AccountDependencyLink& a, const AccountDependencyLink& b) {
        return sameRecord(a, b);
    }
};

// Describes one attached file; its content lives in the store's chunk rows.
struct VaultAttachmentMeta {
    Uuid id;
    std::string fileName;
    std::string mimeType;
    std::int64_t byteSize = 0;
    std::string sha256Hex;  // 64 lower-case hexadecimal digits
    Date createdAt;

    static constexpr auto jsonFields() {
        using R = VaultAttachmentMeta;
        return std::tuple{jsonField("id", &R::id),
                          jsonField("fileName", &R::fileName),
                          jsonField("mimeType", &R::mimeType),
                          jsonField("byteSize", &R::byteSize),
                          jsonField("sha256Hex", &R::sha256Hex),
                          jsonField("createdAt", &R::createdAt)};
    }
    friend bool operator==(const VaultAttachmentMeta& a, const VaultAttachmentMeta& b) {
        return sameRecord(a, b);
    }
};

struct CustomSecretField {
    Uuid id;
    std::string label;
    std::string value;
    CustomFieldKind kind = CustomFieldKind::concealed;

    static constexpr auto jsonFields() {
        using R = CustomSecretField;
        return std::tuple{jsonField("id", &R::id), jsonField("label", &R::label),
                          jsonField("value", &R::value), jsonField("kind", &R::kind)};
    }
    friend bool operator==(const CustomSecretField& a, const CustomSecretField& b) {
        return sameRecord(a, b);
    }
};

struct PasswordHistoryEntry {
    Uuid id;
    std::string previousPassword;
    Date changedAt;
    std::string reason;

    static constexpr auto jsonFields() {
        using R = PasswordHistoryEntry;
        return std::tuple{jsonField("id", &R::id), jsonField("previousPassword", &R::previousPassword),
                          jsonField("changedAt", &R::changedAt), jsonField("reason", &R::reason)};
    }
    friend bool operator==(const PasswordHistoryEntry& a, const PasswordHistoryEntry& b) {
        return sameRecord(a, b);
    }
};

struct BackupCodeItem {
    Uuid id;
    std::string code;
    bool isUsed = false;
    std::optional<Date> usedAt;

    static constexpr auto jsonFields() {
        using R = BackupCodeItem;
        return std::tuple{jsonField("id", &R::id), jsonField("code", &R::code),
                          jsonField("isUsed", &R::isUsed), jsonField("usedAt", &R::usedAt)};
    }
    friend bool operator==(const BackupCodeItem& a, const BackupCodeItem& b) { return sameRecord(a, b); }
};

struct EnvVarPair {
    Uuid id;
    std::string key;
    std::string value;
    bool isSecret = false;

    static constexpr auto jsonFields() {
        using R = EnvVarPair;
        return std::tuple{jsonField("id", &R::id), jsonField("key", &R::key), jsonField("value", &R::value),
                          jsonField("isSecret", &R::isSecret)};
    }
    friend bool operator==(const EnvVarPair& a, const EnvVarPair& b) { return sameRecord(a, b); }
};

// Consistent with ==: the note is hashed in its composed form.
std::size_t hashValue(const AccountDependencyLink& link);

}  // namespace pelisk

template <>
struct std::hash<pelisk::AccountDependencyLink> {
    std::size_t operator()(const pelisk::AccountDependencyLink& link) const {
        return pelisk::hashValue(link);
    }
};
