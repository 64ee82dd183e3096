/*
 * Builds filters that carry a payload, then compares and hashes them by kind plus that payload.
 * Names are composed once, on construction, so equality and hash can use the stored strings
 * directly and still agree.
 */
#include "session/SidebarFilter.hpp"

#include "text/Unicode.hpp"

namespace pelisk {

SidebarFilter SidebarFilter::category(VaultItemCategory c) {
    SidebarFilter f(Kind::category);
    f.category_ = c;
    return f;
}

SidebarFilter SidebarFilter::folder(std::string name) {
    SidebarFilter f(Kind::folder);
    // An "é" typed as e plus a combining accent gives the same filter as the single character.
    f.name_ = text::nfc(name);
    return f;
}

SidebarFilter SidebarFilter::tag(std::string name) {
    SidebarFilter f(Kind::tag);
    f.name_ = text::nfc(name);
    return f;
}

std::optional<VaultItemCategory> SidebarFilter::categoryValue() const {
    // category_ holds login even in a folder or tag filter, so the kind decides whether it counts.
    if (kind_ != Kind::category) return std::nullopt;
    return category_;
}

bool SidebarFilter::isDashboard() const {
    return kind_ == Kind::expiryRadar || kind_ == Kind::dependencyGraph || kind_ == Kind::securityAudit;
}

bool operator==(const SidebarFilter& a, const SidebarFilter& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case SidebarFilter::Kind::category:
            return a.category_ == b.category_;
        case SidebarFilter::Kind::folder:
        case SidebarFilter::Kind::tag:
            return a.name_ == b.name_;
        default:
            return true;
    }
}

}  // namespace pelisk

std::size_t std::hash<pelisk::SidebarFilter>::operator()(const pelisk::SidebarFilter& f) const noexcept {
    using Kind = pelisk::SidebarFilter::Kind;
    std::size_t h = std::hash<int>()(static_cast<int>(f.kind()));
    if (f.kind() == Kind::category) {
        // The dereference relies on the kind check above: categoryValue() is empty for other
        // kinds.
        h = h * 31 + std::hash<std::string_view>()(pelisk::rawValue(*f.categoryValue()));
    } else if (f.kind() == Kind::folder || f.kind() == Kind::tag) {
        h = h * 31 + std::hash<std::string>()(f.name());
    }
    return h;
}
