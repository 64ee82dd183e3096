#pragma once
// The workspace's sidebar filter: which items the list starts from.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "model/ItemKinds.hpp"

namespace pelisk {

class SidebarFilter {
public:
    enum class Kind {
        all,
        favorites,
        category,
        folder,
        tag,
        expiryRadar,
        dependencyGraph,
        securityAudit,
        trash
    };

    constexpr SidebarFilter() = default;
    static SidebarFilter all() { return SidebarFilter(Kind::all); }
    static SidebarFilter favorites() { return SidebarFilter(Kind::favorites); }
    static SidebarFilter category(VaultItemCategory c);
    static SidebarFilter folder(std::string name);
    static SidebarFilter tag(std::string name);
    static SidebarFilter expiryRadar() { return SidebarFilter(Kind::expiryRadar); }
    static SidebarFilter dependencyGraph() { return SidebarFilter(Kind::dependencyGraph); }
    static SidebarFilter securityAudit() { return SidebarFilter(Kind::securityAudit); }
    static SidebarFilter trash() { return SidebarFilter(Kind::trash); }

    Kind kind() const { return kind_; }
    // The payload of category, folder and tag; absent for the other kinds.
    std::optional<VaultItemCategory> categoryValue() const;
    const std::string& name() const { return name_; }
    bool isDashboard() const;

    // Same kind and equal payload; names compare after canonical composition.
    friend bool operator==(const SidebarFilter& a, const SidebarFilter& b);

private:
    explicit SidebarFilter(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::all;
    VaultItemCategory category_ = VaultItemCategory::login;
    std::string name_;  // folder or tag, composed (NFC)
};

}  // namespace pelisk

template <>
struct std::hash<pelisk::SidebarFilter> {
    std::size_t operator()(const pelisk::SidebarFilter& f) const noexcept;
};
