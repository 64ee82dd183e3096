#pragma once
// The session's navigation: the sidebar filter, the search query, the search
// field's focus requests and the selected item, with the lists derived from
// the session's item list. Releasing the selected item's secret is the items
// service's, which this part reaches through the session's hooks.
//
// Every write notifies its own signal and runs its follow-up steps, also when
// the value is unchanged.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "search/SummaryList.hpp"
#include "session/SessionSearch.hpp"
#include "session/SidebarFilter.hpp"

namespace pelisk {

class SessionClock;
class SessionPreferences;

class SessionNavigation final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The vault is open, so a search picks its top item.
        std::function<bool()> isUnlocked;
        // The items service's full selection (drops the draft, releases the secret).
        std::function<void(const std::optional<Uuid>&)> selectItem;
        // A filter was written: an open new-item draft goes.
        std::function<void()> filterWritten;
    };

    // list, preferences (sort order, collation language) and clock outlive the navigation.
    SessionNavigation(const std::shared_ptr<const SummaryList>& list, const SessionPreferences& preferences,
                      const SessionClock& clock, Hooks hooks, QObject* parent = nullptr);

    const SidebarFilter& selectedFilter() const { return selectedFilter_; }
    void setSelectedFilter(SidebarFilter filter);
    const std::string& searchQuery() const { return searchQuery_; }
    void setSearchQuery(std::string query);
    int searchFocusTrigger() const { return searchFocusTrigger_; }
    void focusCategorySearch();
    void switchToAllKeepingSearchQuery();
    const std::optional<Uuid>& selectedItemID() const { return selectedItemID_; }
    // Writes the selection alone; the items service's selectItem does the rest.
    void setSelectedItemID(std::optional<Uuid> id);
    // Keeps the selection while the filtered list holds it, else selects its first item.
    void keepOrPickSelection();

    // The session's list was replaced.
    void listReplaced();
    // Names the content of the list: it changes with every replacement.
    std::uint64_t summariesGeneration() const { return summariesGeneration_; }
    // Drops the search's memory and every name list it made (decrypted titles included).
    void clearSearchCache();
    // The search index of the list version last searched, if any.
    std::shared_ptr<const SmartVaultSearch::ListIndex> searchIndex() const { return search_.currentIndex(); }
    // After listReplaced(): an index made elsewhere for the new list.
    void adoptSearchIndex(std::shared_ptr<const SmartVaultSearch::ListIndex> index) {
        search_.adoptIndex(std::move(index));
    }
    // The collation locale of the title order.
    std::string collationLocale() const { return locale(); }

    // The session's whole item list, the trash included.
    const std::vector<VaultItemSummary>& allSummaries() const { return summaries_->items(); }
    std::vector<VaultItemSummary> activeNonTrashedSummaries() const;
    std::vector<VaultItemSummary> trashedSummaries() const;
    std::vector<VaultItemSummary> expiringSoonSummaries() const;
    std::vector<VaultItemSummary> baseSummariesForCurrentFilter() const;
    std::int64_t baseCountForCurrentFilter() const;
    const FilteredSummaries& filteredList();
    const std::vector<VaultItemSummary>& filteredSummaries();
    std::int64_t globalMatchesOutsideCurrentFilterCount();
    std::vector<std::string> allFolders() const;
    std::vector<std::string> allTags() const;
    std::optional<VaultItemCategory> activeSidebarCategory() const { return selectedFilter_.categoryValue(); }
    const VaultItemSummary* findSummary(const Uuid& id) const;
    std::optional<Uuid> firstFilteredID();

signals:
    void selectedFilterChanged();
    void searchQueryChanged();
    void searchFocusTriggerChanged();
    void selectedItemIDChanged();

private:
    void filterObserver(const SidebarFilter& previous);
    void searchObserver();
    // Which summaries the filter keeps before the search.
    std::function<bool(const VaultItemSummary&)> baseFilterPredicate() const;
    ItemPositions basePositionsForCurrentFilter() const;
    const ItemPositions& datedPositions() const;
    std::string locale() const;

    const std::shared_ptr<const SummaryList>& summaries_;
    const SessionPreferences& preferences_;
    const SessionClock& clock_;
    Hooks hooks_;

    bool preserveSearchOnNextFilterSwitch_ = false;
    int searchFocusTrigger_ = 0;
    SidebarFilter selectedFilter_;
    std::optional<Uuid> selectedItemID_;
    std::string searchQuery_;
    // Names the content of the list and the filter, for the search's memory.
    std::uint64_t listGeneration_ = 0;
    // Names the content of the list alone.
    std::uint64_t summariesGeneration_ = 0;
    // The positions of the items outside the trash, for summariesGeneration_.
    std::optional<std::uint64_t> activeGeneration_;
    ItemPositions activePositions_;
    mutable std::optional<std::uint64_t> datedGeneration_;
    mutable ItemPositions datedPositions_;
    // allFolders() and allTags() for summariesGeneration_.
    mutable std::optional<std::uint64_t> namesGeneration_;
    mutable std::vector<std::string> allFolders_;
    mutable std::vector<std::string> allTags_;
    SessionSearch search_;
};

}  // namespace pelisk
