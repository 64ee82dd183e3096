#pragma once
// What falls with one account: the items that depend on it directly or
// through others (its blast radius, walked breadth first over the summaries'
// dependency links), the items it depends on itself, and the accounts with
// the largest blast radius. Works on summaries only and keeps nothing
// between calls. Trashed items, and links to them or to unknown ids, are
// ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/VaultItem.hpp"

namespace pelisk {

// One item that falls with the root.
struct BlastRadiusNode {
    VaultItemSummary item;
    std::int64_t depth = 0;  // links between it and the root: 1 for a direct dependent
    DependencyRelationKind viaRelation = DependencyRelationKind::registeredWithEmail;
    Uuid parentItemID;  // the item it depends on along the walked link

    const Uuid& id() const { return item.id; }
    friend bool operator==(const BlastRadiusNode&, const BlastRadiusNode&) = default;
};

// One item the root depends on.
struct UpstreamDependency {
    VaultItemSummary target;
    DependencyRelationKind relation = DependencyRelationKind::registeredWithEmail;

    // "<target id, upper case>-<relation raw value>"
    std::string id() const;
    friend bool operator==(const UpstreamDependency&, const UpstreamDependency&) = default;
};

struct DependencyReport {
    VaultItemSummary rootItem;
    std::vector<BlastRadiusNode> impactedItems;            // each once, by depth, in walk order
    std::vector<UpstreamDependency> upstreamDependencies;  // the root's links, in order

    std::int64_t directImpactCount() const;
    std::int64_t totalBlastRadiusCount() const { return static_cast<std::int64_t>(impactedItems.size()); }
    friend bool operator==(const DependencyReport&, const DependencyReport&) = default;
};

namespace AccountGraphAnalyzer {

// Nothing when rootID is not among the items outside the trash.
std::optional<DependencyReport> analyze(const Uuid& rootID, const std::vector<VaultItemSummary>& items);

// Reports of the items with at least one dependent, most dependents first,
// equal counts by root title (case-insensitive, collation order), ties in
// input order; at most limit of them (none for a limit below 1).
std::vector<DependencyReport> topSinglePointsOfFailure(const std::vector<VaultItemSummary>& items,
                                                       std::int64_t limit);

}  // namespace AccountGraphAnalyzer
}  // namespace pelisk
