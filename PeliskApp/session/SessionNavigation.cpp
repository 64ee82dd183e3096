// Filters, derived lists, search and the selection's own state.
#include "session/SessionNavigation.hpp"

#include <algorithm>
#include <set>

#include "base/Bytes.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionPreferences.hpp"
#include "text/Unicode.hpp"

namespace pelisk {
namespace {

template <class Keep>
std::vector<VaultItemSummary> filtered(const std::vector<VaultItemSummary>& items, Keep keep) {
    std::vector<VaultItemSummary> out;
    for (const auto& s : items) {
        if (keep(s)) out.push_back(s);
    }
    return out;
}

// Distinct non-empty names, compared and ordered by their composed form.
std::vector<std::string> distinctSorted(const std::vector<std::string>& names) {
    std::set<std::string> seen;
    for (const auto& n : names) {
        if (!n.empty()) seen.insert(text::nfc(n));
    }
    return {seen.begin(), seen.end()};
}

bool sameText(const std::string& a, const std::string& composed) {
    return a == composed || text::nfc(a) == composed;
}

// The positions among dated (items outside the trash with an expiry date)
// of the items expiring soon, soonest first.
ItemPositions expiringSoonPositions(const SummaryList& list, const ItemPositions& dated, Date now) {
    ItemPositions out;
    for (const std::uint32_t at : dated)
        if (list[at].isExpiringSoon(now)) out.push_back(at);
    std::stable_sort(out.begin(), out.end(), [&list](std::uint32_t x, std::uint32_t y) {
        const VaultItemSummary& a = list[x];
        const VaultItemSummary& b = list[y];
        if (!a.expiresAt) return false;
        if (!b.expiresAt) return true;
        return *a.expiresAt < *b.expiresAt;
    });
    return out;
}

}  // namespace

SessionNavigation::SessionNavigation(const std::shared_ptr<const SummaryList>& list,
                                     const SessionPreferences& preferences, const SessionClock& clock,
                                     Hooks hooks, QObject* parent)
    : QObject(parent), summaries_(list), preferences_(preferences), clock_(clock), hooks_(std::move(hooks)) {}

std::string SessionNavigation::locale() const {
    return std::string(preferences_.appLanguage().locale());
}

void SessionNavigation::listReplaced() {
    ++listGeneration_;
    ++summariesGeneration_;
}

void SessionNavigation::clearSearchCache() {
    search_.clear();
    activeGeneration_.reset();
    activePositions_ = {};
    namesGeneration_.reset();
    datedGeneration_.reset();
    datedPositions_ = {};
    for (auto* names : {&allFolders_, &allTags_}) {
        for (std::string& name : *names) secureWipe(name);
        names->clear();
    }
}

// ---- derived lists ----

std::vector<VaultItemSummary> SessionNavigation::activeNonTrashedSummaries() const {
    return filtered(summaries_->items(), [](const VaultItemSummary& s) { return !s.isTrashed; });
}

std::vector<VaultItemSummary> SessionNavigation::trashedSummaries() const {
    return filtered(summaries_->items(), [](const VaultItemSummary& s) { return s.isTrashed; });
}

const ItemPositions& SessionNavigation::datedPositions() const {
    // Only an item with an expiry date can expire soon; which ones have one
    // follows the list version, whatever the clock says.
    if (datedGeneration_ != summariesGeneration_) {
        datedPositions_ =
            summaries_->positionsWhere([](const VaultItemSummary& s) { return !s.isTrashed && s.expiresAt; });
        datedGeneration_ = summariesGeneration_;
    }
    return datedPositions_;
}

std::vector<VaultItemSummary> SessionNavigation::expiringSoonSummaries() const {
    std::vector<VaultItemSummary> out;
    for (const std::uint32_t at : expiringSoonPositions(*summaries_, datedPositions(), clock_.now()))
        out.push_back((*summaries_)[at]);
    return out;
}

std::function<bool(const VaultItemSummary&)> SessionNavigation::baseFilterPredicate() const {
    const SidebarFilter& f = selectedFilter_;
    switch (f.kind()) {
        case SidebarFilter::Kind::all:
        case SidebarFilter::Kind::dependencyGraph:
        case SidebarFilter::Kind::securityAudit:
            return [](const VaultItemSummary& s) { return !s.isTrashed; };
        case SidebarFilter::Kind::favorites:
            return [](const VaultItemSummary& s) { return !s.isTrashed && s.isFavorite; };
        case SidebarFilter::Kind::category: {
            const auto c = *f.categoryValue();
            return [c](const VaultItemSummary& s) { return !s.isTrashed && s.category == c; };
        }
        case SidebarFilter::Kind::folder:
            return [name = f.name()](const VaultItemSummary& s) {
                return !s.isTrashed && s.folder && sameText(*s.folder, name);
            };
        case SidebarFilter::Kind::tag:
            return [name = f.name()](const VaultItemSummary& s) {
                return !s.isTrashed &&
                       std::any_of(s.tags.begin(), s.tags.end(),
                                   [&name](const std::string& t) { return sameText(t, name); });
            };
        case SidebarFilter::Kind::expiryRadar: {
            const Date now = clock_.now();
            return [now](const VaultItemSummary& s) { return !s.isTrashed && s.isExpiringSoon(now); };
        }
        case SidebarFilter::Kind::trash:
            return [](const VaultItemSummary& s) { return s.isTrashed; };
    }
    return [](const VaultItemSummary&) { return false; };
}

ItemPositions SessionNavigation::basePositionsForCurrentFilter() const {
    if (selectedFilter_.kind() == SidebarFilter::Kind::expiryRadar)
        return expiringSoonPositions(*summaries_, datedPositions(), clock_.now());
    return summaries_->positionsWhere(baseFilterPredicate());
}

std::vector<VaultItemSummary> SessionNavigation::baseSummariesForCurrentFilter() const {
    std::vector<VaultItemSummary> out;
    for (const std::uint32_t at : basePositionsForCurrentFilter()) out.push_back((*summaries_)[at]);
    return out;
}

std::int64_t SessionNavigation::baseCountForCurrentFilter() const {
    const auto& items = summaries_->items();
    return static_cast<std::int64_t>(std::count_if(items.begin(), items.end(), baseFilterPredicate()));
}

const FilteredSummaries& SessionNavigation::filteredList() {
    // The radar's set moves with the clock, so it is never kept.
    std::optional<std::uint64_t> generation;
    if (selectedFilter_.kind() != SidebarFilter::Kind::expiryRadar) generation = listGeneration_;
    return search_.filter(
        summaries_, [this] { return basePositionsForCurrentFilter(); }, generation, searchQuery_,
        preferences_.sortOrder(), locale());
}

const std::vector<VaultItemSummary>& SessionNavigation::filteredSummaries() {
    filteredList();
    return search_.copiesOfLastResult();
}

std::int64_t SessionNavigation::globalMatchesOutsideCurrentFilterCount() {
    const std::string trimmed = text::trimWhitespaceAndNewlines(searchQuery_);
    if (trimmed.empty() || selectedFilter_.kind() == SidebarFilter::Kind::all) return 0;
    if (activeGeneration_ != summariesGeneration_) {
        activePositions_ = summaries_->positionsWhere([](const VaultItemSummary& s) { return !s.isTrashed; });
        activeGeneration_ = summariesGeneration_;
    }
    return static_cast<std::int64_t>(
        search_.countMatches(summaries_, activePositions_, listGeneration_, trimmed, locale()));
}

std::vector<std::string> SessionNavigation::allFolders() const {
    // Both name lists follow the summaries alone: made once per list version.
    if (namesGeneration_ != summariesGeneration_) {
        std::vector<std::string> folders;
        std::vector<std::string> tags;
        for (const auto& s : summaries_->items()) {
            if (s.isTrashed) continue;
            if (s.folder) folders.push_back(*s.folder);
            tags.insert(tags.end(), s.tags.begin(), s.tags.end());
        }
        allFolders_ = distinctSorted(folders);
        allTags_ = distinctSorted(tags);
        namesGeneration_ = summariesGeneration_;
    }
    return allFolders_;
}

std::vector<std::string> SessionNavigation::allTags() const {
    allFolders();
    return allTags_;
}

const VaultItemSummary* SessionNavigation::findSummary(const Uuid& id) const {
    return summaries_->find(id);
}

std::optional<Uuid> SessionNavigation::firstFilteredID() {
    const auto& list = filteredList();
    if (list.empty()) return std::nullopt;
    return list.front().id;
}

// ---- observed fields ----

void SessionNavigation::setSelectedFilter(SidebarFilter filter) {
    const SidebarFilter previous = selectedFilter_;
    selectedFilter_ = std::move(filter);
    ++listGeneration_;
    emit selectedFilterChanged();
    filterObserver(previous);
}

void SessionNavigation::filterObserver(const SidebarFilter& previous) {
    hooks_.filterWritten();
    if (selectedFilter_ == previous) return;
    if (preserveSearchOnNextFilterSwitch_) {
        preserveSearchOnNextFilterSwitch_ = false;
    } else if (!searchQuery_.empty()) {
        setSearchQuery(std::string());
    }
    keepOrPickSelection();
}

void SessionNavigation::setSearchQuery(std::string query) {
    searchQuery_ = std::move(query);
    emit searchQueryChanged();
    searchObserver();
}

void SessionNavigation::searchObserver() {
    if (!hooks_.isUnlocked()) return;
    const auto top = firstFilteredID();
    if (!text::trimWhitespaceAndNewlines(searchQuery_).empty()) {
        if (selectedItemID_ == top) return;
        hooks_.selectItem(top);
        return;
    }
    keepOrPickSelection();
}

void SessionNavigation::keepOrPickSelection() {
    const auto& list = filteredList();
    if (selectedItemID_ && list.contains(*selectedItemID_)) return;
    hooks_.selectItem(list.empty() ? std::nullopt : std::optional<Uuid>(list.front().id));
}

void SessionNavigation::setSelectedItemID(std::optional<Uuid> id) {
    selectedItemID_ = id;
    emit selectedItemIDChanged();
}

void SessionNavigation::switchToAllKeepingSearchQuery() {
    preserveSearchOnNextFilterSwitch_ = true;
    setSelectedFilter(SidebarFilter::all());
    hooks_.selectItem(firstFilteredID());
}

void SessionNavigation::focusCategorySearch() {
    if (selectedFilter_.isDashboard()) setSelectedFilter(SidebarFilter::all());
    ++searchFocusTrigger_;
    emit searchFocusTriggerChanged();
}

}  // namespace pelisk
