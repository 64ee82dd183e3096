#include "analysis/AccountGraphAnalyzer.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "text/Collation.hpp"

namespace pelisk {

std::string UpstreamDependency::id() const {
    return target.id.uuidString() + "-" + std::string(rawValue(relation));
}

std::int64_t DependencyReport::directImpactCount() const {
    return std::count_if(impactedItems.begin(), impactedItems.end(),
                         [](const BlastRadiusNode& node) { return node.depth == 1; });
}

namespace AccountGraphAnalyzer {
namespace {

struct Dependent {
    const VaultItemSummary* item;
    DependencyRelationKind relation;
};

// The active items and who depends on whom, built once per call. With two
// active items of one id (never written by the vault) the first is indexed.
class Graph {
public:
    explicit Graph(const std::vector<VaultItemSummary>& items) {
        for (const auto& item : items) {
            if (item.isTrashed) continue;
            active_.push_back(&item);
            index_.emplace(item.id, &item);
        }
        for (const VaultItemSummary* item : active_) {
            for (const auto& link : item->links) {
                if (link.targetItemID == item->id || !index_.contains(link.targetItemID)) continue;
                dependents_[link.targetItemID].push_back({item, link.relation});
            }
        }
    }

    const std::vector<const VaultItemSummary*>& active() const { return active_; }

    std::optional<DependencyReport> analyze(const Uuid& rootID) const {
        const auto root = index_.find(rootID);
        if (root == index_.end()) return std::nullopt;
        DependencyReport report{*root->second, {}, {}};

        std::unordered_set<Uuid> visited{rootID};
        std::vector<std::pair<Uuid, std::int64_t>> queue{{rootID, 0}};
        for (std::size_t next = 0; next < queue.size(); ++next) {
            const auto [current, depth] = queue[next];
            const auto found = dependents_.find(current);
            if (found == dependents_.end()) continue;
            for (const Dependent& dependent : found->second) {
                if (!visited.insert(dependent.item->id).second) continue;
                report.impactedItems.push_back({*dependent.item, depth + 1, dependent.relation, current});
                queue.emplace_back(dependent.item->id, depth + 1);
            }
        }

        for (const auto& link : root->second->links) {
            const auto target = index_.find(link.targetItemID);
            if (target != index_.end()) report.upstreamDependencies.push_back({*target->second, link.relation});
        }
        return report;
    }

private:
    std::vector<const VaultItemSummary*> active_;
    std::unordered_map<Uuid, const VaultItemSummary*> index_;
    std::unordered_map<Uuid, std::vector<Dependent>> dependents_;
};

}  // namespace

std::optional<DependencyReport> analyze(const Uuid& rootID, const std::vector<VaultItemSummary>& items) {
    return Graph(items).analyze(rootID);
}

std::vector<DependencyReport> topSinglePointsOfFailure(const std::vector<VaultItemSummary>& items,
                                                       std::int64_t limit) {
    if (limit < 1) return {};
    const Graph graph(items);
    std::vector<DependencyReport> reports;
    for (const VaultItemSummary* item : graph.active()) {
        auto report = graph.analyze(item->id);
        if (report && !report->impactedItems.empty()) reports.push_back(std::move(*report));
    }
    std::stable_sort(reports.begin(), reports.end(), [](const DependencyReport& a, const DependencyReport& b) {
        if (a.impactedItems.size() != b.impactedItems.size()) return a.impactedItems.size() > b.impactedItems.size();
        return text::compareCaseInsensitive(a.rootItem.title, b.rootItem.title) < 0;
    });
    if (reports.size() > static_cast<std::uint64_t>(limit)) reports.resize(static_cast<std::size_t>(limit));
    return reports;
}

}  // namespace AccountGraphAnalyzer
}  // namespace pelisk
