#include "smartimport/SmartImport.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "classifier/SmartItemClassifier.hpp"
#include "display/ItemDisplayFormatter.hpp"
#include "interchange/VaultImporterExporter.hpp"
#include "text/Unicode.hpp"

namespace pelisk::SmartItemClassifier {

namespace {

constexpr std::size_t kCategoryCount = 12;

// Keys and signatures are compared in composed form, so canonically equal
// texts count as equal.
std::string identityKeyOf(const FullVaultItem& item) { return text::nfc(accountIdentityKey(item)); }

// Content signatures embed passwords and notes: wiped when the import ends,
// on every path.
class SignatureSet {
public:
    SignatureSet() = default;
    SignatureSet(const SignatureSet&) = delete;
    SignatureSet& operator=(const SignatureSet&) = delete;
    ~SignatureSet() {
        while (!set_.empty()) {
            auto node = set_.extract(set_.begin());
            secureWipe(node.value());
        }
    }
    void add(const FullVaultItem& item) {
        std::string s = signatureOf(item);
        set_.insert(s);
        secureWipe(s);
    }
    bool contains(const FullVaultItem& item) const {
        std::string s = signatureOf(item);
        const bool found = set_.contains(s);
        secureWipe(s);
        return found;
    }

private:
    static std::string signatureOf(const FullVaultItem& item) {
        std::string raw = exactContentSignature(item);
        std::string composed = text::nfc(raw);
        secureWipe(raw);
        return composed;
    }
    std::unordered_set<std::string> set_;
};

// The vault's items outside the trash, in the store's order; an item that
// cannot be read is left out.
std::vector<FullVaultItem> loadVault(PXVaultStore& store) {
    std::vector<FullVaultItem> items;
    for (const VaultItemSummary& summary : store.allSummaries(false)) {
        try {
            items.push_back(store.loadFullItem(summary.id));
        } catch (const std::exception&) {
            // Unreadable secrets are neither matched nor linked.
        }
    }
    return items;
}

bool sameText(const std::string& a, const std::string& b) { return text::canonicallyEquivalent(a, b); }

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
    if (out.summary.category == VaultItemCategory::login && incoming.summary.category != VaultItemCategory::login) {
        out.summary.category = incoming.summary.category;
        out.secret.details = in.details;
        out.summary.requiresStepUpAuth = out.summary.requiresStepUpAuth || incoming.summary.requiresStepUpAuth;
        changed = true;
    }
    if (!changed) return std::nullopt;
    return out;
}

std::vector<CategoryCountItem> breakdown(const std::array<std::int64_t, kCategoryCount>& counts) {
    std::vector<CategoryCountItem> list;
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        if (counts[i] > 0) list.push_back({static_cast<VaultItemCategory>(i), counts[i]});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const CategoryCountItem& a, const CategoryCountItem& b) { return a.count > b.count; });
    return list;
}

}  // namespace

SmartImportReport smartImportIntoStore(ByteView rawData, PXVaultStore& store, bool sourceFileShredded) {
    SmartImportReport report;
    report.sourceFileShredded = sourceFileShredded;

    std::vector<FullVaultItem> incoming =
        VaultImporterExporter::importItems(rawData, VaultImportFormat::autoDetect);
    report.totalProcessed = static_cast<std::int64_t>(incoming.size());
    for (auto& item : incoming) item = classifyAndEnrich(item);

    std::unordered_map<std::string, FullVaultItem> identityIndex;
    SignatureSet signatures;
    for (auto& item : loadVault(store)) {
        signatures.add(item);
        std::string key = identityKeyOf(item);
        identityIndex.insert_or_assign(std::move(key), std::move(item));
    }

    // Ids the vault already holds, trashed items included: an inserted item
    // must never take one over (our own JSON exports carry their ids).
    std::unordered_set<Uuid> heldIDs;
    for (const auto& summary : store.allSummaries(true)) heldIDs.insert(summary.id);

    std::unordered_set<Uuid> mutatedIDs;
    std::array<std::int64_t, kCategoryCount> categoryCounts{};
    const auto countSaved = [&](const VaultItemSummary& stored) {
        mutatedIDs.insert(stored.id);
        ++categoryCounts[static_cast<std::size_t>(stored.category)];
        if (stored.requiresStepUpAuth) ++report.stepUpProtectedCount;
    };

    for (const FullVaultItem& item : incoming) {
        if (signatures.contains(item)) {
            ++report.skippedDuplicateCount;
            continue;
        }
        const std::string key = identityKeyOf(item);
        if (const auto known = identityIndex.find(key); known != identityIndex.end()) {
            std::optional<FullVaultItem> update = merged(known->second, item);
            if (!update) {
                ++report.skippedDuplicateCount;
                continue;
            }
            const VaultItemSummary summary = ItemDisplayFormatter::normalizedSummary(update->summary, update->secret);
            const VaultItemSummary stored = store.saveItem(summary, update->secret);
            FullVaultItem readBack = store.loadFullItem(stored.id);
            signatures.add(readBack);
            known->second = std::move(readBack);
            ++report.updatedExistingCount;
            countSaved(stored);
            continue;
        }
        VaultItemSummary summary = ItemDisplayFormatter::normalizedSummary(item.summary, item.secret);
        while (heldIDs.contains(summary.id)) summary.id = Uuid::random();
        const VaultItemSummary stored = store.saveItem(summary, item.secret);
        heldIDs.insert(stored.id);
        FullVaultItem saved{stored, item.secret};
        signatures.add(saved);
        identityIndex.insert_or_assign(key, std::move(saved));
        ++report.insertedNewCount;
        countSaved(stored);
    }

    const std::vector<FullVaultItem> linked = computeAutoDependencyLinks(loadVault(store), mutatedIDs);
    for (const auto& item : linked) store.saveItem(item.summary, item.secret);
    report.autoLinkedDependenciesCount = static_cast<std::int64_t>(linked.size());

    report.categoryBreakdown = breakdown(categoryCounts);
    return report;
}

}  // namespace pelisk::SmartItemClassifier
