#include "smartimport/SmartImport.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>

#include "base/ParallelFor.hpp"
#include "classifier/SmartItemClassifier.hpp"
#include "display/ItemDisplayFormatter.hpp"
#include "interchange/VaultImporterExporter.hpp"
#include "store/SecretWipe.hpp"
#include "text/Unicode.hpp"

namespace pelisk::SmartItemClassifier {

namespace {

constexpr std::size_t kCategoryCount = 12;

// Keys and signatures are compared in composed form, so canonically equal
// texts count as equal.
std::string identityKeyOf(const FullVaultItem& item) {
    return text::nfc(accountIdentityKey(item));
}

// Rows worked out on several threads above this many per share.
constexpr std::size_t kRowsPerThread = 256;

// Strings that embed secrets, wiped when they go.
struct WipedStrings {
    std::vector<std::string> values;
    explicit WipedStrings(std::size_t count) : values(count) {}
    WipedStrings(const WipedStrings&) = delete;
    WipedStrings& operator=(const WipedStrings&) = delete;
    ~WipedStrings() {
        for (std::string& value : values) secureWipe(value);
    }
};

// Content signatures embed passwords and notes: wiped when the import ends,
// on every path.
class SignatureSet {
public:
    SignatureSet() = default;
    SignatureSet(const SignatureSet&) = delete;
    SignatureSet& operator=(const SignatureSet&) = delete;
    ~SignatureSet() { clear(); }
    void clear() {
        while (!set_.empty()) {
            auto node = set_.extract(set_.begin());
            secureWipe(node.value());
        }
    }
    void add(const FullVaultItem& item) {
        std::string s = signatureOf(item);
        add(s);
        secureWipe(s);
    }
    void add(const std::string& signature) { set_.insert(signature); }
    bool contains(const std::string& signature) const { return set_.contains(signature); }
    static std::string signatureOf(const FullVaultItem& item) {
        std::string raw = exactContentSignature(item);
        std::string composed = text::nfc(raw);
        secureWipe(raw);
        return composed;
    }

private:
    std::unordered_set<std::string> set_;
};

// The items outside the trash among summaries (the store's listing), in
// that order; an item whose secret cannot be read is left out.
std::vector<FullVaultItem> loadVault(PXVaultStore& store, const std::vector<VaultItemSummary>& summaries) {
    std::vector<const VaultItemSummary*> kept;
    std::vector<Uuid> ids;
    kept.reserve(summaries.size());
    ids.reserve(summaries.size());
    for (const VaultItemSummary& summary : summaries) {
        if (summary.isTrashed) continue;
        kept.push_back(&summary);
        ids.push_back(summary.id);
    }
    std::vector<std::optional<VaultItemSecret>> secrets = store.decryptSecrets(ids);
    std::vector<FullVaultItem> items;
    items.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Unreadable secrets are neither matched nor linked.
        if (secrets[i]) items.push_back(FullVaultItem{*kept[i], std::move(*secrets[i])});
    }
    for (auto& secret : secrets)
        if (secret) storewipe::wipe(*secret);
    return items;
}

void secureWipeSecrets(std::vector<FullVaultItem>& items) {
    parallelFor(items.size(), 2048, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) storewipe::wipe(items[i].secret);
    });
}

// Items whose secrets are wiped when they go, on every path.
struct WipedItems {
    std::vector<FullVaultItem>& items;
    explicit WipedItems(std::vector<FullVaultItem>& held) : items(held) {}
    WipedItems(const WipedItems&) = delete;
    WipedItems& operator=(const WipedItems&) = delete;
    ~WipedItems() { secureWipeSecrets(items); }
};

bool sameText(const std::string& a, const std::string& b) {
    return text::canonicallyEquivalent(a, b);
}

// The target with what the incoming item adds; nothing when it adds nothing.
std::optional<FullVaultItem> merged(const FullVaultItem& target, const FullVaultItem& incoming) {
    FullVaultItem out = target;
    bool changed = false;
    const VaultItemSecret& in = incoming.secret;
    if (!in.password.empty() && !sameText(in.password, out.secret.password)) {
        out.secret.password = in.password;
        changed = true;
    }
    if (in.totpSecret && !in.totpSecret->empty() && out.secret.totpSecret.value_or("").empty()) {
        out.secret.totpSecret = in.totpSecret;
        changed = true;
    }
    if (!in.notes.empty() && out.secret.notes.empty()) {
        out.secret.notes = in.notes;
        changed = true;
    }
    if (out.summary.category == VaultItemCategory::login &&
        incoming.summary.category != VaultItemCategory::login) {
        out.summary.category = incoming.summary.category;
        out.secret.details = in.details;
        out.summary.requiresStepUpAuth =
            out.summary.requiresStepUpAuth || incoming.summary.requiresStepUpAuth;
        changed = true;
    }
    if (!changed) {
        storewipe::wipe(out.secret);
        return std::nullopt;
    }
    return out;
}

std::vector<CategoryCountItem> breakdown(const std::array<std::int64_t, kCategoryCount>& counts) {
    std::vector<CategoryCountItem> list;
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        if (counts[i] > 0) list.push_back({static_cast<VaultItemCategory>(i), counts[i]});
    }
    std::stable_sort(list.begin(), list.end(), [](const CategoryCountItem& a, const CategoryCountItem& b) {
        return a.count > b.count;
    });
    return list;
}

}  // namespace

SmartImportReport smartImportIntoStore(ByteView rawData, PXVaultStore& store, bool sourceFileShredded,
                                       const ImportProgress& progress) {
    SmartImportReport report;
    report.sourceFileShredded = sourceFileShredded;

    // The file is read and its rows classified on other threads while this
    // one reads the vault; what the matching below asks of each row is worked
    // out there too. The matching itself stays in row order.
    std::vector<FullVaultItem> incoming;
    WipedItems wipeIncoming{incoming};
    std::optional<WipedStrings> incomingSignatures, plannedSignatures;
    std::vector<std::string> incomingKeys;
    std::vector<VaultItemSummary> normalized;
    std::future<void> classified = std::async(std::launch::async, [&] {
        incoming = VaultImporterExporter::importItems(rawData, VaultImportFormat::autoDetect);
        incomingSignatures.emplace(incoming.size());
        plannedSignatures.emplace(incoming.size());
        incomingKeys.resize(incoming.size());
        normalized.resize(incoming.size());
        parallelFor(incoming.size(), kRowsPerThread, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                FullVaultItem enriched = classifyAndEnrich(incoming[i]);
                storewipe::wipe(incoming[i].secret);
                incoming[i] = std::move(enriched);
                storewipe::wipe(enriched.secret);
                const FullVaultItem& item = incoming[i];
                incomingSignatures->values[i] = SignatureSet::signatureOf(item);
                incomingKeys[i] = identityKeyOf(item);
                normalized[i] = ItemDisplayFormatter::normalizedSummary(item.summary, item.secret);
                FullVaultItem planned{normalized[i], item.secret};
                plannedSignatures->values[i] = SignatureSet::signatureOf(planned);
                storewipe::wipe(planned.secret);
            }
        });
    });

    // The vault as it will be after the import, kept in memory so linking
    // needs no second read of every secret.
    std::vector<VaultItemSummary> listing;
    std::vector<FullVaultItem> current;
    WipedItems wipeCurrent{current};
    std::unordered_map<Uuid, std::size_t> positionOf;
    std::unordered_map<std::string, Uuid> identityIndex;
    SignatureSet signatures;
    std::exception_ptr storeError;
    try {
        listing = store.allSummaries(true);
        current = loadVault(store, listing);
        WipedStrings currentSignatures(current.size());
        std::vector<std::string> currentKeys(current.size());
        parallelFor(current.size(), kRowsPerThread, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                currentSignatures.values[i] = SignatureSet::signatureOf(current[i]);
                currentKeys[i] = identityKeyOf(current[i]);
            }
        });
        for (std::size_t i = 0; i < current.size(); ++i) {
            positionOf.emplace(current[i].id(), i);
            signatures.add(currentSignatures.values[i]);
            identityIndex.insert_or_assign(std::move(currentKeys[i]), current[i].id());
        }
    } catch (...) {
        storeError = std::current_exception();
    }
    // A file that cannot be read is reported before anything of the store.
    classified.get();
    if (storeError) std::rethrow_exception(storeError);
    report.totalProcessed = static_cast<std::int64_t>(incoming.size());

    // Ids the vault already holds, trashed items included: an inserted item
    // must never take one over (our own JSON exports carry their ids).
    std::unordered_set<Uuid> heldIDs;
    for (const auto& summary : listing) heldIDs.insert(summary.id);

    std::unordered_set<Uuid> mutatedIDs;
    std::array<std::int64_t, kCategoryCount> categoryCounts{};

    // Saves wait in a batch written in one transaction. A row that touches an
    // item still waiting there first writes the batch, so every merge starts
    // from what the store holds (revision and history included).
    struct Pending {
        FullVaultItem item;
        bool isUpdate = false;
        std::string key;
    };
    std::vector<Pending> pending;
    // Reserved up front: a vector that grows moves its items, leaving the
    // bytes of short texts behind.
    pending.reserve(importBatchSize);
    current.reserve(current.size() + incoming.size());
    std::unordered_set<Uuid> pendingIDs;
    std::int64_t rowsDone = 0;

    const auto flush = [&] {
        if (pending.empty()) return;
        std::vector<FullVaultItem> batch;
        WipedItems wipeBatch{batch};
        batch.reserve(pending.size());
        for (Pending& p : pending) {
            batch.push_back(std::move(p.item));
            // A moved short text leaves its bytes behind.
            storewipe::wipe(p.item.secret);
        }
        // The first failure ends the import, so no item needs a savepoint of its own.
        const std::vector<VaultItemSummary> results = store.saveItemsAllOrNothing(batch);
        for (std::size_t i = 0; i < results.size(); ++i) {
            Pending& p = pending[i];
            const Uuid plannedID = batch[i].id();
            const VaultItemSummary& stored = results[i];
            mutatedIDs.insert(stored.id);
            ++categoryCounts[static_cast<std::size_t>(stored.category)];
            if (stored.requiresStepUpAuth) ++report.stepUpProtectedCount;
            if (p.isUpdate) {
                FullVaultItem& held = current[positionOf.at(stored.id)];
                storewipe::wipe(held.secret);
                held = store.loadFullItem(stored.id);
                continue;
            }
            const std::size_t at = positionOf.at(plannedID);
            if (stored.id != plannedID) {
                // The store gave the item a fresh id.
                positionOf.erase(plannedID);
                positionOf.emplace(stored.id, at);
                heldIDs.insert(stored.id);
                if (const auto k = identityIndex.find(p.key);
                    k != identityIndex.end() && k->second == plannedID) {
                    k->second = stored.id;
                }
            }
            current[at].summary = stored;
        }
        pending.clear();
        pendingIDs.clear();
        if (progress) progress(rowsDone, report.totalProcessed);
    };

    // What the import held is wiped and let go on another thread while the
    // commit waits for the disk; joined before anything returns or throws.
    std::vector<FullVaultItem> heldVault, heldLinked;
    WipedItems wipeHeldVault{heldVault}, wipeHeldLinked{heldLinked};
    std::future<void> released;
    // Every write of the import is one transaction: a crash, a kill or an
    // error at any point leaves the vault as it was.
    store.writeAllOrNothing([&] {
        for (std::size_t row = 0; row < incoming.size(); ++row) {
            const FullVaultItem& item = incoming[row];
            ++rowsDone;
            if (signatures.contains(incomingSignatures->values[row])) {
                ++report.skippedDuplicateCount;
                continue;
            }
            std::string& key = incomingKeys[row];
            if (const auto known = identityIndex.find(key); known != identityIndex.end()) {
                if (pendingIDs.contains(known->second)) flush();
                const FullVaultItem& target = current[positionOf.at(known->second)];
                std::optional<FullVaultItem> update = merged(target, item);
                if (!update) {
                    ++report.skippedDuplicateCount;
                    continue;
                }
                update->summary = ItemDisplayFormatter::normalizedSummary(update->summary, update->secret);
                signatures.add(*update);
                pendingIDs.insert(update->id());
                pending.push_back({std::move(*update), true, std::move(key)});
                ++report.updatedExistingCount;
            } else {
                VaultItemSummary summary = std::move(normalized[row]);
                while (heldIDs.contains(summary.id)) summary.id = Uuid::random();
                heldIDs.insert(summary.id);
                FullVaultItem planned{summary, item.secret};
                // The signature leaves the id out, so a fresh id keeps it.
                signatures.add(plannedSignatures->values[row]);
                identityIndex.insert_or_assign(key, summary.id);
                positionOf.emplace(summary.id, current.size());
                current.push_back(planned);
                pendingIDs.insert(summary.id);
                pending.push_back({std::move(planned), false, std::move(key)});
                ++report.insertedNewCount;
            }
            if (pending.size() >= importBatchSize) flush();
        }
        flush();
        if (progress && incoming.empty()) progress(0, 0);

        // Linking looks at the vault in the store's order, as a fresh read would.
        std::vector<FullVaultItem> vault;
        WipedItems wipeVault{vault};
        {
            const std::shared_ptr<const SummaryList> list = store.summaryList();
            std::vector<std::pair<const VaultItemSummary*, std::size_t>> order;
            order.reserve(current.size());
            for (const VaultItemSummary& summary : list->items()) {
                if (summary.isTrashed) continue;
                if (const auto at = positionOf.find(summary.id); at != positionOf.end())
                    order.emplace_back(&summary, at->second);
            }
            // current is not needed after this point.
            vault.resize(order.size());
            parallelFor(order.size(), kRowsPerThread, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k) {
                    vault[k].summary = *order[k].first;
                    vault[k].secret = std::move(current[order[k].second].secret);
                }
            });
        }
        std::vector<FullVaultItem> linked = computeAutoDependencyLinks(vault, mutatedIDs);
        WipedItems wipeLinked{linked};
        for (std::size_t from = 0; from < linked.size(); from += importBatchSize) {
            const std::size_t to = std::min(linked.size(), from + importBatchSize);
            std::vector<FullVaultItem> batch(linked.begin() + static_cast<std::ptrdiff_t>(from),
                                             linked.begin() + static_cast<std::ptrdiff_t>(to));
            WipedItems wipeBatch{batch};
            store.saveItemsAllOrNothing(batch);
        }
        report.autoLinkedDependenciesCount = static_cast<std::int64_t>(linked.size());
        heldVault.swap(vault);
        heldLinked.swap(linked);
        try {
            released = std::async(std::launch::async, [&] {
                const auto release = [](std::vector<FullVaultItem>& items) {
                    secureWipeSecrets(items);
                    std::vector<FullVaultItem>().swap(items);
                };
                release(heldLinked);
                release(heldVault);
                release(current);
                release(incoming);
                signatures.clear();
                incomingSignatures.reset();
                plannedSignatures.reset();
                std::vector<VaultItemSummary>().swap(listing);
                std::vector<VaultItemSummary>().swap(normalized);
                std::vector<std::string>().swap(incomingKeys);
                decltype(identityIndex)().swap(identityIndex);
                decltype(positionOf)().swap(positionOf);
                decltype(heldIDs)().swap(heldIDs);
                decltype(mutatedIDs)().swap(mutatedIDs);
            });
        } catch (const std::system_error&) {
            // Without a thread, all of it goes here on the way out.
        }
    });
    if (released.valid()) released.get();

    report.categoryBreakdown = breakdown(categoryCounts);
    return report;
}

}  // namespace pelisk::SmartItemClassifier
