#pragma once
// The item list's model: one row per position of the session's filtered
// list, keyed by item id. setItems() turns the rows it holds into the new
// list with row removals, a layout change for rows that only changed places,
// and row insertions, never a reset, so selection, current row and scroll
// position survive every keystroke and reload. Rows whose summary changed
// get dataChanged.
//
// Rows are positions into one immutable list version the model holds a
// reference to, so the view never reads storage the session changes and a
// keystroke copies no summary. Within one version an update costs O(n) in
// integers; a new version maps the rows over by id once.
#include <QAbstractListModel>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/SmartLoginAction.hpp"
#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "search/SummaryList.hpp"

namespace pelisk {

class WorkspaceItemListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ItemIDRole = Qt::UserRole + 1,  // QString, the id
        SubtitleLineRole,               // subtitle, else the category's name
        CategorySymbolRole,
        BadgeRole,  // shown badge text, or empty
        FavoriteRole,
        StepUpRole,
        TrashedRole,
        ExpiringSoonRole,
        OneClickTitleRole,  // empty without a one-click action
        OneClickSymbolRole,
        TrashSymbolRole,  // "trash" or "trash.slash"
    };

    explicit WorkspaceItemListModel(QObject* parent = nullptr);
    ~WorkspaceItemListModel() override;

    // The list to show, in order (positions of distinct ids; a position
    // listed twice shows once); now decides the expiry marks.
    void setItems(const pelisk::FilteredSummaries& list, pelisk::Date now);
    // The same for a list of its own; an id shows once, at its first place.
    void setItems(const std::vector<pelisk::VaultItemSummary>& list, pelisk::Date now);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's summary; nullptr outside the rows.
    const pelisk::VaultItemSummary* summaryAt(int row) const;
    std::optional<pelisk::Uuid> idAt(int row) const;
    // -1 when the id is not listed.
    int rowOf(const pelisk::Uuid& id) const;
    QModelIndex indexOf(const pelisk::Uuid& id) const;

private:
    class Rows;
    // What a row shows beyond the summary, worked out when first painted.
    struct Derived {
        std::optional<std::string> badge;  // none when the title already holds it
        std::optional<pelisk::QuickRowActionMeta> oneClick;
    };
    const Derived& derivedAt(std::uint32_t position) const;
    // Moves the rows over to the positions of their ids in list; the rows
    // whose summary changed are marked in changed.
    void adoptVersion(const std::shared_ptr<const pelisk::SummaryList>& list, std::vector<char>& changed);

    std::shared_ptr<const pelisk::SummaryList> list_ = pelisk::SummaryList::empty();
    std::unique_ptr<Rows> rows_;
    // Per position of list_: its row, or -1.
    std::vector<std::int32_t> rowOfPosition_;
    // Per position of list_: its index in the list being applied, or -1 (scratch of setItems).
    std::vector<std::int32_t> wantedIndex_;
    pelisk::Date now_;
    mutable std::unordered_map<std::uint32_t, Derived> derived_;
};

}  // namespace pelisk
