// Merge of another synchronised copy of the same vault into this one.
#include <algorithm>

#include "store/PXVaultStore.hpp"
#include "store/SecretWipe.hpp"
#include "text/Unicode.hpp"

namespace pelisk {

namespace {

constexpr const char* kMergeReason = "Gộp xung đột đồng bộ";

struct LocalItem {
    VaultItemSummary summary;
    VaultItemSecret secret;
    LocalItem(VaultItemSummary s, VaultItemSecret k) : summary(std::move(s)), secret(std::move(k)) {}
    ~LocalItem() { storewipe::wipe(secret); }
    LocalItem(const LocalItem&) = delete;
    LocalItem& operator=(const LocalItem&) = delete;
};

}  // namespace

std::int64_t PXVaultStore::mergeFromSyncedVault(const std::filesystem::path& otherFile) {
    SecureBytesRef borrowed = exportPrimaryMasterKeyForHardwareWrap();
    std::unique_ptr<PXVaultStore> other;
    struct CleanUp {
        SecureBytesRef& key;
        std::unique_ptr<PXVaultStore>& store;
        ~CleanUp() {
            if (store) store->lockVault();
            store.reset();
            key->wipe();
        }
    } cleanUp{borrowed, other};

    other = std::make_unique<PXVaultStore>(otherFile);
    other->unlockWithHardwareMasterKey(*borrowed);

    // Copies the listed attachments that open there; a damaged one is left out.
    const auto copyAttachments = [&](const Uuid& remoteItem, const Uuid& localItem,
                                     const std::vector<VaultAttachmentMeta>& list) {
        for (const auto& meta : list) {
            Bytes data;
            try {
                data = other->decryptAttachment(remoteItem, meta.id);
            } catch (const PeliskError&) {
                continue;
            }
            struct Wipe {
                Bytes& b;
                ~Wipe() { secureWipe(b); }
            } wipe{data};
            addAttachment(localItem, meta.fileName, meta.mimeType, data);
        }
    };

    std::int64_t count = 0;
    for (const auto& remote : other->allSummaries(true)) {
        VaultItemSecret remoteSecret = other->decryptSecret(remote.id);
        const storewipe::WipedSecret wipeRemote{remoteSecret};
        std::optional<LocalItem> local;
        try {
            VaultItemSummary s = summary(remote.id);
            local.emplace(std::move(s), decryptSecret(remote.id));
        } catch (const PeliskError&) {
        }

        if (!local) {
            VaultItemSummary incoming = remote;
            incoming.attachments.clear();
            const VaultItemSummary saved = saveItem(incoming, remoteSecret);
            copyAttachments(remote.id, saved.id, remote.attachments);
            ++count;
            continue;
        }

        const bool remoteWins = remote.revision > local->summary.revision ||
                                (remote.revision == local->summary.revision &&
                                 remote.updatedAt > local->summary.updatedAt);
        if (!remoteWins) continue;

        if (!local->secret.password.empty() &&
            !text::canonicallyEquivalent(local->secret.password, remoteSecret.password)) {
            PasswordHistoryEntry entry;
            entry.id = Uuid::random();
            entry.previousPassword = local->secret.password;
            entry.changedAt = now();
            entry.reason = kMergeReason;
            storewipe::insertFirstKeepingAtMost(remoteSecret.passwordHistory, std::move(entry),
                                                storewipe::kMaxPasswordHistory);
        }
        VaultItemSummary incoming = remote;
        incoming.attachments = local->summary.attachments;
        const VaultItemSummary saved = saveItem(incoming, remoteSecret);

        std::vector<VaultAttachmentMeta> missing;
        for (const auto& meta : remote.attachments) {
            const bool present = std::any_of(local->summary.attachments.begin(), local->summary.attachments.end(),
                                             [&](const auto& m) { return m.id == meta.id; });
            if (!present) missing.push_back(meta);
        }
        copyAttachments(remote.id, saved.id, missing);
        ++count;
    }
    return count;
}

}  // namespace pelisk
