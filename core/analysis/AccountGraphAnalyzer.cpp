#include "analysis/AccountGraphAnalyzer.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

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

// The active items and who depends on whom, built once per call and held as
// positions, so a walk touches no hash table. With two active items of one id
// (never written by the vault) the first is indexed.
class Graph {
public:
    explicit Graph(const std::vector<VaultItemSummary>& items) {
        for (const auto& item : items) {
            if (item.isTrashed) continue;
            const auto position = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(&item);
            indexOf_.emplace_back(index_.emplace(item.id, position).first->second);
        }
        // Dependents of each target, in item order then link order, laid out
        // as one array with an offset per target.
        std::vector<std::uint32_t> counts(nodes_.size() + 1, 0);
        forEachEdge(
            [&](std::uint32_t target, std::uint32_t, DependencyRelationKind) { ++counts[target + 1]; });
        for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
        offsets_ = counts;
        edges_.resize(offsets_.back());
        forEachEdge([&](std::uint32_t target, std::uint32_t from, DependencyRelationKind relation) {
            edges_[counts[target]++] = {from, relation};
        });
        mark_.assign(nodes_.size(), 0);
    }

    std::size_t size() const { return nodes_.size(); }
    // The position analysed for the item at position i (the first of its id).
    std::uint32_t indexedPosition(std::size_t i) const { return indexOf_[i]; }
    const VaultItemSummary& item(std::uint32_t position) const { return *nodes_[position]; }

    std::optional<std::uint32_t> position(const Uuid& id) const {
        const auto found = index_.find(id);
        if (found == index_.end()) return std::nullopt;
        return found->second;
    }

    // The number of items that fall with root, without building the report.
    std::size_t blastRadius(std::uint32_t root) {
        const std::uint32_t stamp = nextStamp();
        mark_[root] = stamp;
        queue_.clear();
        queue_.push_back(root);
        for (std::size_t next = 0; next < queue_.size(); ++next) {
            const std::uint32_t current = queue_[next];
            for (std::uint32_t e = offsets_[current]; e < offsets_[current + 1]; ++e) {
                const std::uint32_t from = edges_[e].from;
                if (mark_[from] == stamp) continue;
                mark_[from] = stamp;
                queue_.push_back(from);
            }
        }
        return queue_.size() - 1;
    }

    DependencyReport analyze(std::uint32_t root) {
        const VaultItemSummary& rootItem = *nodes_[root];
        DependencyReport report{rootItem, {}, {}};
        const std::uint32_t stamp = nextStamp();
        mark_[root] = stamp;
        std::vector<std::pair<std::uint32_t, std::int64_t>> queue{{root, 0}};
        for (std::size_t next = 0; next < queue.size(); ++next) {
            const auto [current, depth] = queue[next];
            for (std::uint32_t e = offsets_[current]; e < offsets_[current + 1]; ++e) {
                const Edge& edge = edges_[e];
                if (mark_[edge.from] == stamp) continue;
                mark_[edge.from] = stamp;
                report.impactedItems.push_back(
                    {*nodes_[edge.from], depth + 1, edge.relation, nodes_[current]->id});
                queue.emplace_back(edge.from, depth + 1);
            }
        }
        for (const auto& link : rootItem.links) {
            if (const auto target = position(link.targetItemID))
                report.upstreamDependencies.push_back({*nodes_[*target], link.relation});
        }
        return report;
    }

private:
    struct Edge {
        std::uint32_t from;
        DependencyRelationKind relation;
    };

    template <class Visit>
    void forEachEdge(Visit&& visit) const {
        for (std::uint32_t from = 0; from < nodes_.size(); ++from) {
            const VaultItemSummary* item = nodes_[from];
            for (const auto& link : item->links) {
                if (link.targetItemID == item->id) continue;
                const auto target = index_.find(link.targetItemID);
                if (target == index_.end()) continue;
                // A duplicate of an indexed id walks as that id.
                visit(target->second, indexOf_[from], link.relation);
            }
        }
    }

    std::uint32_t nextStamp() {
        if (++stamp_ == 0) {
            std::fill(mark_.begin(), mark_.end(), 0);
            stamp_ = 1;
        }
        return stamp_;
    }

    std::vector<const VaultItemSummary*> nodes_;
    std::vector<std::uint32_t> indexOf_;
    std::unordered_map<Uuid, std::uint32_t> index_;
    std::vector<std::uint32_t> offsets_;
    std::vector<Edge> edges_;
    std::vector<std::uint32_t> mark_;
    std::vector<std::uint32_t> queue_;
    std::uint32_t stamp_ = 0;
};

}  // namespace

std::optional<DependencyReport> analyze(const Uuid& rootID, const std::vector<VaultItemSummary>& items) {
    Graph graph(items);
    const auto root = graph.position(rootID);
    if (!root) return std::nullopt;
    return graph.analyze(*root);
}

std::vector<DependencyReport> topSinglePointsOfFailure(const std::vector<VaultItemSummary>& items,
                                                       std::int64_t limit) {
    if (limit < 1) return {};
    // One index for the whole list; every root is first only counted, and
    // just the reports that make the cut are built.
    Graph graph(items);
    struct Candidate {
        std::uint32_t root;
        std::size_t impacted;
        std::size_t order;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < graph.size(); ++i) {
        const std::uint32_t root = graph.indexedPosition(i);
        if (const std::size_t n = graph.blastRadius(root); n > 0) candidates.push_back({root, n, i});
    }
    // Only the first `limit` places are wanted: a partial sort, with the input
    // position as the last key so it orders exactly as a stable sort would.
    const auto before = [&](const Candidate& a, const Candidate& b) {
        if (a.impacted != b.impacted) return a.impacted > b.impacted;
        const auto byTitle = text::compareCaseInsensitive(graph.item(a.root).title, graph.item(b.root).title);
        if (byTitle != 0) return byTitle < 0;
        return a.order < b.order;
    };
    const std::size_t kept = std::min(candidates.size(), static_cast<std::size_t>(limit));
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept),
                      candidates.end(), before);
    candidates.resize(kept);
    std::vector<DependencyReport> reports;
    reports.reserve(candidates.size());
    for (const Candidate& c : candidates) reports.push_back(graph.analyze(c.root));
    return reports;
}

}  // namespace AccountGraphAnalyzer
}  // namespace pelisk
