#pragma once
// The item list's model: one row per summary of the session's filtered list,
// keyed by item id. setItems() turns the rows it holds into the new list with
// row removals, a layout change for rows that only changed places, and row
// insertions, never a reset, so selection, current row and scroll position
// survive every keystroke and reload. Rows whose summary changed get
// dataChanged.
//
// Each row keeps its own copy of the summary (shared between updates while
// the item is unchanged), so the view never reads the session's storage.
// Updates cost O(n) in the rows and the list.
#include <QAbstractListModel>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/SmartLoginAction.hpp"
#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"

class WorkspaceItemListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ItemIDRole = Qt::UserRole + 1,  // QString, the id
        SubtitleLineRole,               // subtitle, else the category's name
        CategorySymbolRole,
        BadgeRole,                      // shown badge text, or empty
        FavoriteRole,
        StepUpRole,
        TrashedRole,
        ExpiringSoonRole,
        OneClickTitleRole,              // empty without a one-click action
        OneClickSymbolRole,
        TrashSymbolRole,                // "trash" or "trash.slash"
    };

    // One row's item; badge and one-click action are worked out on first use
    // (only rows that get painted pay for them).
    class Record {
    public:
        Record(pelisk::VaultItemSummary s, bool expiring) : summary(std::move(s)), expiringSoon(expiring) {}
        const pelisk::VaultItemSummary summary;
        const bool expiringSoon;
        // The badge the row shows: none when the title already holds it.
        const std::optional<std::string>& badge() const;
        const std::optional<pelisk::QuickRowActionMeta>& oneClick() const;

    private:
        friend class WorkspaceItemListModel;
        // Where the item stands in the list being applied (valid while
        // stamp_ is that update's number), and its newer version, if any.
        mutable std::uint64_t stamp_ = 0;
        mutable std::size_t position_ = 0;
        mutable const Record* replacedBy_ = nullptr;
        mutable bool derived_ = false;
        mutable std::optional<std::string> badge_;
        mutable std::optional<pelisk::QuickRowActionMeta> oneClick_;
        void derive() const;
    };

    explicit WorkspaceItemListModel(QObject* parent = nullptr);
    ~WorkspaceItemListModel() override;

    // The list to show, in order; now decides the expiry marks of rows built
    // by this call.
    void setItems(const std::vector<pelisk::VaultItemSummary>& list, pelisk::Date now);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Record* recordAt(int row) const;
    std::optional<pelisk::Uuid> idAt(int row) const;
    // -1 when the id is not listed.
    int rowOf(const pelisk::Uuid& id) const;
    QModelIndex indexOf(const pelisk::Uuid& id) const;

private:
    using RecordRef = std::shared_ptr<const Record>;
    class Rows;

    RecordRef recordFor(const pelisk::VaultItemSummary& summary, pelisk::Date now);

    std::unique_ptr<Rows> rows_;
    // The wanted record standing for a row's record, or nullptr when the item leaves.
    const Record* wantedFor(const Record* row) const;

    std::unordered_map<pelisk::Uuid, RecordRef> records_;
    std::uint64_t update_ = 0;
    std::size_t peakListSize_ = 0;
    mutable std::unordered_map<pelisk::Uuid, int> rowIndex_;
    mutable bool rowIndexValid_ = false;
};
