#pragma once
// Smart import of an export file into the open vault: parse (any supported
// format, detected), classify every item, then row by row skip content the
// vault already holds, merge into an account it already knows, or insert;
// finally link the touched items to the e-mail accounts and servers they
// depend on.
//
// Not transactional: every item is saved on its own through the store, and
// items saved before an error stay saved. Errors of the importer and of the
// store reach the caller unchanged. Items in the trash, and items whose
// secret cannot be read, take no part.
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/Bytes.hpp"
#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "smartimport/SmartImportReport.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk::SmartItemClassifier {

// store must be unlocked; sourceFileShredded only travels into the report.
SmartImportReport smartImportIntoStore(ByteView rawData, PXVaultStore& store, bool sourceFileShredded);

// The items among `onlyMutateIDs` (all items when absent) that gain a link to
// the mail account their address belongs to, or to the SSH server their host
// is; each returned with its extended links. Links are only ever added.
std::vector<FullVaultItem> computeAutoDependencyLinks(const std::vector<FullVaultItem>& items,
                                                      const std::optional<std::unordered_set<Uuid>>& onlyMutateIDs);

}  // namespace pelisk::SmartItemClassifier
