/*
 * Keeps a list model's rows as integer positions into a shared summary list and turns one row set
 * into the next by small edits. setItems() first maps the rows to a new list version if there is
 * one, then removes, reorders and inserts, in that order, because each step relies on what the one
 * before left. The lookup tables rowOfPosition_ and wantedIndex_ have one entry per position and
 * must be resized whenever list_ changes. data() and the lookups by id or row only read this
 * state, except for the lazily filled cache of derived values.
 */
#include "ui/workspace/WorkspaceItemListModel.hpp"

#include <algorithm>

#include "analysis/SmartLoginResolver.hpp"
#include "display/ItemDisplayFormatter.hpp"
#include "model/ItemKinds.hpp"

namespace pelisk {

using pelisk::Uuid;
using pelisk::VaultItemSummary;

namespace {

// A row whose item left the list version it was made for.
constexpr std::uint32_t kGone = UINT32_MAX;

}  // namespace

// The rows (positions) in a gap buffer: removals done from the last row to
// the first and insertions from the first to the last each move every
// element at most once, so turning 100,000 rows into a scattered subset
// stays linear.
class WorkspaceItemListModel::Rows {
public:
    // Indexes used by callers count live rows only; at() skips the gap by adding its length to any
    // index from gapStart_ on.
    std::size_t size() const { return buf_.size() - gapLength(); }
    std::uint32_t at(std::size_t r) const { return r < gapStart_ ? buf_[r] : buf_[r + gapLength()]; }
    std::uint32_t& at(std::size_t r) { return r < gapStart_ ? buf_[r] : buf_[r + gapLength()]; }

    // Nothing is copied out: with the gap moved to first, the rows to drop lie right behind it,
    // and widening the gap swallows them. Expects first <= last <= size().
    void erase(std::size_t first, std::size_t last) {
        moveGap(first);
        gapEnd_ += last - first;
    }
    template <class It>
    void insert(std::size_t at, It first, It last) {
        const auto count = static_cast<std::size_t>(std::distance(first, last));
        // A gap that is already wide enough, for instance from earlier removals, is filled without
        // reallocating.
        if (gapLength() < count) grow(count);
        moveGap(at);
        for (; first != last; ++first) buf_[gapStart_++] = *first;
    }
    // All rows, in order (closes the gap).
    std::vector<std::uint32_t>& compact() {
        // With the gap at the end, cutting the buffer at gapStart_ leaves just the live rows. The
        // reference stays good for sorting in place until the next insert, which may reallocate or
        // shift elements.
        moveGap(size());
        buf_.resize(gapStart_);
        gapEnd_ = gapStart_;
        return buf_;
    }

private:
    std::size_t gapLength() const { return gapEnd_ - gapStart_; }
    // Carries one element across the gap per step, so the cost is the distance moved. Slots inside
    // the gap keep old values that at() can't reach.
    void moveGap(std::size_t pos) {
        while (gapStart_ > pos) buf_[--gapEnd_] = buf_[--gapStart_];
        while (gapStart_ < pos) buf_[gapStart_++] = buf_[gapEnd_++];
    }
    // Widens the gap by shifting the elements behind it to the new end. With 40 slots, a gap from
    // 20 to 22 and 5 rows needed, extra is max(5, 36) = 36: the 18 tail elements move to 58..75
    // and gapEnd_ becomes 58. Growing by half the size keeps repeated inserts from reallocating
    // each time.
    void grow(std::size_t needed) {
        const std::size_t extra = std::max<std::size_t>(needed, buf_.size() / 2 + 16);
        const std::size_t tail = buf_.size() - gapEnd_;
        buf_.resize(buf_.size() + extra);
        std::move_backward(buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_),
                           buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_ + tail), buf_.end());
        gapEnd_ += extra;
    }

    // Live rows are [0, gapStart_) and [gapEnd_, size of buf_); gapStart_ <= gapEnd_ holds
    // throughout.
    std::vector<std::uint32_t> buf_;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
};

namespace {

// Fields that change with every save, and those a row shows.
bool sameVersion(const VaultItemSummary& a, const VaultItemSummary& b) {
    // A field that data() starts to show must be compared here too, or a change to it alone would
    // send no dataChanged.
    return a.revision == b.revision && a.updatedAt == b.updatedAt && a.isTrashed == b.isTrashed &&
           a.isFavorite == b.isFavorite && a.requiresStepUpAuth == b.requiresStepUpAuth &&
           a.category == b.category && a.expiresAt == b.expiresAt &&
           a.renewalReminderDays == b.renewalReminderDays && a.title == b.title && a.subtitle == b.subtitle &&
           a.primaryURL == b.primaryURL;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

WorkspaceItemListModel::WorkspaceItemListModel(QObject* parent)
    : QAbstractListModel(parent), rows_(std::make_unique<Rows>()) {}

// Defined here and not in the header because unique_ptr needs the complete Rows type to delete it.
WorkspaceItemListModel::~WorkspaceItemListModel() = default;

const WorkspaceItemListModel::Derived& WorkspaceItemListModel::derivedAt(std::uint32_t position) const {
    // try_emplace inserts an empty entry only for a position not seen yet, so the work below runs
    // once per position and list version. References into an unordered_map survive later
    // insertions.
    auto [it, made] = derived_.try_emplace(position);
    if (made) {
        const VaultItemSummary& summary = (*list_)[position];
        it->second.badge = pelisk::ItemDisplayFormatter::quickBadge(summary);
        if (it->second.badge && summary.title.find(*it->second.badge) != std::string::npos)
            it->second.badge.reset();
        it->second.oneClick = pelisk::SmartLoginResolver::quickRowActionMeta(summary);
    }
    return it->second;
}

void WorkspaceItemListModel::adoptVersion(const std::shared_ptr<const pelisk::SummaryList>& list,
                                          std::vector<char>& changed) {
    // Holds the previous version alive through the loop, since was refers into it after list_ has
    // been replaced.
    const std::shared_ptr<const pelisk::SummaryList> old = list_;
    list_ = list;
    // The cache is keyed by position, and a position may mean another item in the new version.
    derived_.clear();
    changed.assign(list_->size(), 0);
    for (std::size_t r = 0; r < rows_->size(); ++r) {
        std::uint32_t& position = rows_->at(r);
        if (position == kGone) continue;
        const VaultItemSummary& was = (*old)[position];
        const auto now = list_->positionOf(was.id);
        // The row stays in place, marked, so that rowCount() still matches what the view knows
        // until setItems() announces the removal.
        if (!now) {
            position = kGone;
            continue;
        }
        position = *now;
        // Indexed by the new position, the one setItems() looks up later.
        if (!sameVersion(was, (*list_)[*now])) changed[*now] = 1;
    }
    rowOfPosition_.assign(list_->size(), -1);
    wantedIndex_.assign(list_->size(), -1);
}

void WorkspaceItemListModel::setItems(const std::vector<VaultItemSummary>& list, pelisk::Date now) {
    pelisk::FilteredSummaries own;
    own.list = pelisk::SummaryList::make(list);
    pelisk::ItemPositions positions;
    // positionOf() names one position per id, so among entries with the same id just that one
    // passes. Distinct ids matter because adoptVersion() would otherwise map two rows to one
    // position.
    for (std::uint32_t i = 0; i < list.size(); ++i)
        if (own.list->positionOf(list[i].id) == i) positions.push_back(i);  // an id lists once
    own.positions = std::make_shared<const pelisk::ItemPositions>(std::move(positions));
    setItems(own, now);
}

void WorkspaceItemListModel::setItems(const pelisk::FilteredSummaries& list, pelisk::Date now) {
    now_ = now;
    std::vector<char> changed;
    // Versions are told apart by pointer. The same pointer means positions keep their meaning, so
    // the mapping by id is skipped and changed stays empty.
    if (list.list != list_) {
        adoptVersion(list.list, changed);
    } else {
        // Clears the entries of the rows held so far, so a position that leaves now won't keep its
        // old row number.
        for (std::size_t r = 0; r < rows_->size(); ++r) rowOfPosition_[rows_->at(r)] = -1;
    }
    const auto changedAt = [&changed](std::uint32_t position) {
        return !changed.empty() && changed[position] != 0;
    };

    std::vector<std::uint32_t> wanted;
    wanted.reserve(list.size());
    for (const std::uint32_t position : *list.positions) {
        // An index already set means the position came earlier in this list; the first place wins.
        // This relies on the table being all -1 on entry.
        if (wantedIndex_[position] >= 0) continue;
        wantedIndex_[position] = static_cast<std::int32_t>(wanted.size());
        wanted.push_back(position);
    }
    // The test for kGone must come first, as that value would index far outside wantedIndex_.
    const auto stays = [this](std::uint32_t position) {
        return position != kGone && wantedIndex_[position] >= 0;
    };

    // 1. Rows that leave, from the last to the first, one signal per run.
    for (std::size_t end = rows_->size(); end > 0;) {
        // Going backwards keeps the row numbers still to be visited valid. With rows A B C D and
        // A, D wanted, D stays, then B and C go as one run: signal (1, 2), erase(1, 3).
        if (stays(rows_->at(end - 1))) {
            --end;
            continue;
        }
        std::size_t begin = end - 1;
        while (begin > 0 && !stays(rows_->at(begin - 1))) --begin;
        beginRemoveRows({}, static_cast<int>(begin), static_cast<int>(end - 1));
        rows_->erase(begin, end);
        endRemoveRows();
        end = begin;
    }

    // 2. Rows that stay but changed places: one layout change moves them all.
    {
        // After step 1 each row left has an index in wantedIndex_, so the comparison below never
        // meets -1 or kGone.
        auto& kept = rows_->compact();
        const auto byWanted = [this](std::uint32_t a, std::uint32_t b) {
            return wantedIndex_[a] < wantedIndex_[b];
        };
        if (!std::is_sorted(kept.begin(), kept.end(), byWanted)) {
            const QList<QPersistentModelIndex> parents;
            emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
            // Read after layoutAboutToBeChanged, because views and proxies may create persistent
            // indexes in answer to that signal.
            const QModelIndexList before = persistentIndexList();
            std::vector<std::uint32_t> positions;
            positions.reserve(static_cast<std::size_t>(before.size()));
            // Remembers which position each index points at, as its row number loses its meaning
            // once kept is sorted. Rows 5, 2, 9 sorted to 2, 5, 9: the index on row 0 held
            // position 5 and ends on row 1.
            for (const auto& index : before) positions.push_back(kept[static_cast<std::size_t>(index.row())]);
            std::sort(kept.begin(), kept.end(), byWanted);
            // rowOfPosition_ serves as scratch here; it is rebuilt below.
            for (std::size_t i = 0; i < kept.size(); ++i)
                rowOfPosition_[kept[i]] = static_cast<std::int32_t>(i);
            QModelIndexList after;
            after.reserve(before.size());
            for (qsizetype i = 0; i < before.size(); ++i)
                after.push_back(
                    index(rowOfPosition_[positions[static_cast<std::size_t>(i)]], before[i].column()));
            changePersistentIndexList(before, after);
            emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
        }
    }

    // 3. New rows, from the first to the last, one signal per run; kept rows
    //    whose summary changed are refreshed.
    std::size_t row = 0;
    int changedFirst = -1, changedLast = -1;
    // Joins neighbouring changed rows into one signal: with rows 3, 4 and 6 changed it sends (3,
    // 4) and (6, 6). It also runs before an insertion, so dataChanged never falls between
    // beginInsertRows and endInsertRows.
    auto flushChanged = [&] {
        if (changedFirst < 0) return;
        emit dataChanged(index(changedFirst), index(changedLast));
        changedFirst = changedLast = -1;
    };
    // A merge of two sequences in the same order: rows before row already equal wanted up to i.
    // With rows 2, 9 and wanted 2, 5, 7, 9, row 0 matches, 5 and 7 go in as rows 1 to 2, and 9
    // then matches at row 3.
    for (std::size_t i = 0; i < wanted.size();) {
        if (row < rows_->size() && rows_->at(row) == wanted[i]) {
            if (changedAt(wanted[i])) {
                if (changedFirst < 0) changedFirst = static_cast<int>(row);
                changedLast = static_cast<int>(row);
            } else {
                flushChanged();
            }
            ++row;
            ++i;
            continue;
        }
        flushChanged();
        std::size_t j = i;
        // The run of new rows ends at the next kept row. Past the last row, kGone matches nothing
        // in wanted, so the run takes all that remains.
        const std::uint32_t next = row < rows_->size() ? rows_->at(row) : kGone;
        while (j < wanted.size() && wanted[j] != next) ++j;
        beginInsertRows({}, static_cast<int>(row), static_cast<int>(row + (j - i) - 1));
        rows_->insert(row, wanted.begin() + static_cast<std::ptrdiff_t>(i),
                      wanted.begin() + static_cast<std::ptrdiff_t>(j));
        endInsertRows();
        row += j - i;
        i = j;
    }
    flushChanged();

    // Resets just the entries that were set, which restores the all -1 state the next call expects
    // without touching the whole table.
    for (const std::uint32_t position : wanted) wantedIndex_[position] = -1;
    // Row numbers are final only now; rowOf() is current again after this loop.
    for (std::size_t r = 0; r < rows_->size(); ++r)
        rowOfPosition_[rows_->at(r)] = static_cast<std::int32_t>(r);
}

int WorkspaceItemListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

// The pointer leads into list_, so don't keep it across a setItems() that brings another version.
const VaultItemSummary* WorkspaceItemListModel::summaryAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_->size()) return nullptr;
    const std::uint32_t position = rows_->at(static_cast<std::size_t>(row));
    return position == kGone ? nullptr : &(*list_)[position];
}

std::optional<Uuid> WorkspaceItemListModel::idAt(int row) const {
    const VaultItemSummary* s = summaryAt(row);
    if (!s) return std::nullopt;
    return s->id;
}

int WorkspaceItemListModel::rowOf(const Uuid& id) const {
    const auto position = list_->positionOf(id);
    // An id can be in the list version yet filtered out; its entry is then -1, the same answer as
    // for an unknown id.
    return position ? rowOfPosition_[*position] : -1;
}

QModelIndex WorkspaceItemListModel::indexOf(const Uuid& id) const {
    const int row = rowOf(id);
    return row < 0 ? QModelIndex() : index(row);
}

Qt::ItemFlags WorkspaceItemListModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant WorkspaceItemListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const VaultItemSummary* found = summaryAt(index.row());
    if (!found) return {};
    const auto& s = *found;
    const std::uint32_t position = rows_->at(static_cast<std::size_t>(index.row()));
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return qs(s.title);
        case ItemIDRole:
            return qs(s.id.uuidString());
        case SubtitleLineRole:
            return s.subtitle.empty() ? qs(pelisk::displayName(s.category)) : qs(s.subtitle);
        case CategorySymbolRole:
            return qs(std::string(pelisk::sfSymbolName(s.category)));
        case BadgeRole:
            return derivedAt(position).badge ? qs(*derivedAt(position).badge) : QString();
        case FavoriteRole:
            return s.isFavorite;
        case StepUpRole:
            return s.requiresStepUpAuth;
        case TrashedRole:
            return s.isTrashed;
        case ExpiringSoonRole:
            // Measured against the time given to the last setItems(), not the clock at painting.
            return s.isExpiringSoon(now_);
        case OneClickTitleRole:
            return derivedAt(position).oneClick ? qs(derivedAt(position).oneClick->title) : QString();
        case OneClickSymbolRole:
            return derivedAt(position).oneClick ? qs(derivedAt(position).oneClick->icon) : QString();
        case TrashSymbolRole:
            return s.isTrashed ? QStringLiteral("trash.slash") : QStringLiteral("trash");
        default:
            return {};
    }
}

QHash<int, QByteArray> WorkspaceItemListModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(ItemIDRole, "itemID");
    names.insert(SubtitleLineRole, "subtitleLine");
    names.insert(BadgeRole, "badge");
    return names;
}

}  // namespace pelisk
