#pragma once
// Smart import of an export file into the open vault: parse (any supported
// format, detected) and classify every item on several threads while the
// vault is read, then row by row skip content the
// vault already holds, merge into an account it already knows, or insert;
// finally link the touched items to the e-mail accounts and servers they
// depend on.
//
// Every save of the import, links included, is one transaction of the store
// (writeAllOrNothing), written in batches of a few hundred items
// (saveItemsAllOrNothing) with the progress reported after each: the first
// error, a crash or a kill leaves the vault as it was before the import.
// Errors of the importer and of the store reach the caller unchanged. Items
// in the trash, and items whose secret cannot be read, take no part.
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/Bytes.hpp"
#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "smartimport/SmartImportReport.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk::SmartItemClassifier {

// Items written per batch: between two batches the store's lock is free for
// the reads of other threads, and the progress is reported.
inline constexpr std::size_t importBatchSize = 512;

// Rows of the file looked at so far, and how many it has; called after each
// batch is written, on the importing thread.
using ImportProgress = std::function<void(std::int64_t rowsDone, std::int64_t rowsTotal)>;

// store must be unlocked; sourceFileShredded only travels into the report.
SmartImportReport smartImportIntoStore(ByteView rawData, PXVaultStore& store, bool sourceFileShredded,
                                       const ImportProgress& progress = {});

// The items among `onlyMutateIDs` (all items when absent) that gain a link to
// the mail account their address belongs to, or to the SSH server their host
// is; each returned with its extended links. Links are only ever added.
std::vector<FullVaultItem> computeAutoDependencyLinks(
    const std::vector<FullVaultItem>& items, const std::optional<std::unordered_set<Uuid>>& onlyMutateIDs);

}  // namespace pelisk::SmartItemClassifier
