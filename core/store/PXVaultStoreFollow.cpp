// Following the vault file when a synchronisation tool changes it under the
// open session, without waiting for the next save.
#include "store/PXVaultStore.hpp"

namespace pelisk {

std::optional<std::int64_t> PXVaultStore::followVaultFile() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!unlocked_ || !db_) return std::nullopt;
    const auto before = fileStamp_;
    std::unordered_map<Uuid, std::int64_t> revisions;
    revisions.reserve(cachedSummaries_.size());
    cachedSummaries_.forEach(
        [&](const VaultItemSummary& summary) { revisions.emplace(summary.id, summary.revision); });
    guardVaultFileLocked(true);
    const bool same = before && fileStamp_ && before->device == fileStamp_->device &&
                      before->inode == fileStamp_->inode && before->size == fileStamp_->size &&
                      before->modifiedNs == fileStamp_->modifiedNs;
    if (same && !conflictCopy_) return std::nullopt;
    std::int64_t arrived = 0;
    cachedSummaries_.forEach([&](const VaultItemSummary& summary) {
        const auto was = revisions.find(summary.id);
        if (was == revisions.end() || was->second != summary.revision) ++arrived;
    });
    return arrived;
}

}  // namespace pelisk
