// Filters, derived lists, search, selection and the step-up release.
#include <QPointer>
#include <algorithm>
#include <set>

#include "search/SmartVaultSearch.hpp"
#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"
#include "session/VaultSessionInternals.hpp"
#include "store/PXVaultStore.hpp"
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

}  // namespace

// ---- derived lists ----

std::vector<VaultItemSummary> VaultSessionController::activeNonTrashedSummaries() const {
    return filtered(summaries(), [](const VaultItemSummary& s) { return !s.isTrashed; });
}

std::vector<VaultItemSummary> VaultSessionController::trashedSummaries() const {
    return filtered(summaries(), [](const VaultItemSummary& s) { return s.isTrashed; });
}

namespace {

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

const ItemPositions& VaultSessionController::datedPositions() const {
    // Only an item with an expiry date can expire soon; which ones have one
    // follows the list version, whatever the clock says.
    if (datedGeneration_ != summariesGeneration_) {
        datedPositions_ = summaries_->positionsWhere([](const VaultItemSummary& s) { return !s.isTrashed && s.expiresAt; });
        datedGeneration_ = summariesGeneration_;
    }
    return datedPositions_;
}

std::vector<VaultItemSummary> VaultSessionController::expiringSoonSummaries() const {
    std::vector<VaultItemSummary> out;
    for (const std::uint32_t at : expiringSoonPositions(*summaries_, datedPositions(), services_.clock->now()))
        out.push_back((*summaries_)[at]);
    return out;
}

std::function<bool(const VaultItemSummary&)> VaultSessionController::baseFilterPredicate() const {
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
            const Date now = services_.clock->now();
            return [now](const VaultItemSummary& s) { return !s.isTrashed && s.isExpiringSoon(now); };
        }
        case SidebarFilter::Kind::trash:
            return [](const VaultItemSummary& s) { return s.isTrashed; };
    }
    return [](const VaultItemSummary&) { return false; };
}

ItemPositions VaultSessionController::basePositionsForCurrentFilter() const {
    if (selectedFilter_.kind() == SidebarFilter::Kind::expiryRadar)
        return expiringSoonPositions(*summaries_, datedPositions(), services_.clock->now());
    return summaries_->positionsWhere(baseFilterPredicate());
}

std::vector<VaultItemSummary> VaultSessionController::baseSummariesForCurrentFilter() const {
    std::vector<VaultItemSummary> out;
    for (const std::uint32_t at : basePositionsForCurrentFilter()) out.push_back((*summaries_)[at]);
    return out;
}

std::int64_t VaultSessionController::baseCountForCurrentFilter() const {
    const auto& items = summaries();
    return static_cast<std::int64_t>(std::count_if(items.begin(), items.end(), baseFilterPredicate()));
}

const FilteredSummaries& VaultSessionController::filteredList() {
    // The radar's set moves with the clock, so it is never kept.
    std::optional<std::uint64_t> generation;
    if (selectedFilter_.kind() != SidebarFilter::Kind::expiryRadar) generation = listGeneration_;
    return search_.filter(summaries_, [this] { return basePositionsForCurrentFilter(); }, generation, searchQuery_,
                          sortOrder_, std::string(appLanguage_.locale()));
}

const std::vector<VaultItemSummary>& VaultSessionController::filteredSummaries() {
    filteredList();
    return search_.copiesOfLastResult();
}

std::int64_t VaultSessionController::globalMatchesOutsideCurrentFilterCount() {
    const std::string trimmed = text::trimWhitespaceAndNewlines(searchQuery_);
    if (trimmed.empty() || selectedFilter_.kind() == SidebarFilter::Kind::all) return 0;
    if (activeGeneration_ != summariesGeneration_) {
        activePositions_ = summaries_->positionsWhere([](const VaultItemSummary& s) { return !s.isTrashed; });
        activeGeneration_ = summariesGeneration_;
    }
    return static_cast<std::int64_t>(search_.countMatches(summaries_, activePositions_, listGeneration_, trimmed,
                                                          std::string(appLanguage_.locale())));
}

std::vector<std::string> VaultSessionController::allFolders() const {
    // Both name lists follow the summaries alone: made once per list version.
    if (namesGeneration_ != summariesGeneration_) {
        std::vector<std::string> folders;
        std::vector<std::string> tags;
        for (const auto& s : summaries()) {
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

std::vector<std::string> VaultSessionController::allTags() const {
    allFolders();
    return allTags_;
}

const VaultItemSummary* VaultSessionController::findSummary(const Uuid& id) const {
    return summaries_->find(id);
}

std::optional<Uuid> VaultSessionController::firstFilteredID() {
    const auto& list = filteredList();
    if (list.empty()) return std::nullopt;
    return list.front().id;
}

// ---- observed fields ----

void VaultSessionController::setSelectedFilter(SidebarFilter filter) {
    const SidebarFilter previous = selectedFilter_;
    selectedFilter_ = std::move(filter);
    ++listGeneration_;
    emit selectedFilterChanged();
    changed();
    filterObserver(previous);
}

void VaultSessionController::filterObserver(const SidebarFilter& previous) {
    if (activeDraftNewItem_) dropDraft();
    if (selectedFilter_ == previous) return;
    if (preserveSearchOnNextFilterSwitch_) {
        preserveSearchOnNextFilterSwitch_ = false;
    } else if (!searchQuery_.empty()) {
        setSearchQuery(std::string());
    }
    keepOrPickSelection();
}

void VaultSessionController::setSearchQuery(std::string query) {
    searchQuery_ = std::move(query);
    emit searchQueryChanged();
    changed();
    searchObserver();
}

void VaultSessionController::searchObserver() {
    if (!isUnlocked_) return;
    const auto top = firstFilteredID();
    if (!text::trimWhitespaceAndNewlines(searchQuery_).empty()) {
        if (selectedItemID_ == top) return;
        selectItem(top);
        return;
    }
    keepOrPickSelection();
}

void VaultSessionController::keepOrPickSelection() {
    const auto& list = filteredList();
    if (selectedItemID_ && list.contains(*selectedItemID_)) return;
    selectItem(list.empty() ? std::nullopt : std::optional<Uuid>(list.front().id));
}

// ---- selection and release ----

void VaultSessionController::selectItem(const std::optional<Uuid>& idArg) {
    const std::optional<Uuid> id = idArg;  // the argument may live in a list rebuilt below
    if (id) dropDraft();
    clearReleasedSecret();
    setIsCurrentSecretAuthenticated(false);
    setSelectedItemID(id);
    if (!id || !isUnlocked_) return;
    const VaultItemSummary* summary = findSummary(*id);
    if (summary == nullptr || summary->requiresStepUpAuth) return;
    try {
        VaultItemSecret secret = store_->decryptSecret(*id);
        storewipe::WipedSecret wipe{secret};
        releaseSecret(*id, secret);
    } catch (...) {
        // Not reported: the item stays selected with nothing to show.
    }
    setIsCurrentSecretAuthenticated(true);
}

void VaultSessionController::unlockStepUpForSelectedItem(StepUpCompletion done) {
    if (!selectedItemID_) {
        done(false);
        return;
    }
    const Uuid id = *selectedItemID_;
    const VaultItemSummary* summary = findSummary(id);
    if (summary == nullptr) {
        done(false);
        return;
    }
    const std::string reason = "Xác nhận danh tính để mở mục bảo mật cao \"" + summary->title + "\"";
    QPointer<VaultSessionController> self(this);
    const auto epoch = epoch_;
    auto store = store_;
    services_.stepUp->requireStepUpAuthentication(
        reason, [self, epoch, store, id, done](std::exception_ptr error) {
            VaultSessionController* sp = self.data();
            if (sp == nullptr) return;
            VaultSessionController& s = *sp;
            // The answer belongs to the item, lock state and vault it was asked for.
            if (epoch != s.epoch_ || store != s.store_ || !s.isUnlocked_ || s.selectedItemID_ != id) {
                done(false);
                return;
            }
            if (error) {
                s.setErrorAlertMessage(errorText(error));
                done(false);
                return;
            }
            try {
                VaultItemSecret secret = store->decryptSecret(id);
                storewipe::WipedSecret wipe{secret};
                s.releaseSecret(id, secret);
            } catch (...) {
                s.setErrorAlertMessage(errorText(std::current_exception()));
                done(false);
                return;
            }
            s.setIsCurrentSecretAuthenticated(true);
            done(true);
        });
}

void VaultSessionController::switchToAllKeepingSearchQuery() {
    preserveSearchOnNextFilterSwitch_ = true;
    setSelectedFilter(SidebarFilter::all());
    selectItem(firstFilteredID());
}

void VaultSessionController::focusCategorySearch() {
    if (selectedFilter_.isDashboard()) setSelectedFilter(SidebarFilter::all());
    ++searchFocusTrigger_;
    emit searchFocusTriggerChanged();
    changed();
}

void VaultSessionController::handleApplicationResignedActive() {
    if (!selectedItemID_) return;
    const VaultItemSummary* summary = findSummary(*selectedItemID_);
    if (summary == nullptr || !summary->requiresStepUpAuth) return;
    clearReleasedSecret();
    setIsCurrentSecretAuthenticated(false);
}

}  // namespace pelisk
