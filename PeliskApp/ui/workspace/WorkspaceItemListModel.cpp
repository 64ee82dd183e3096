#include "ui/workspace/WorkspaceItemListModel.hpp"

#include <algorithm>
#include <unordered_set>

#include "analysis/SmartLoginResolver.hpp"
#include "display/ItemDisplayFormatter.hpp"
#include "model/ItemKinds.hpp"

using pelisk::Uuid;
using pelisk::VaultItemSummary;

// The rows in a gap buffer: removals done from the last row to the first and
// insertions from the first to the last each move every element at most
// once, so turning 100,000 rows into a scattered subset stays linear.
class WorkspaceItemListModel::Rows {
public:
    std::size_t size() const { return buf_.size() - gapLength(); }
    const RecordRef& at(std::size_t r) const { return r < gapStart_ ? buf_[r] : buf_[r + gapLength()]; }
    RecordRef& at(std::size_t r) { return r < gapStart_ ? buf_[r] : buf_[r + gapLength()]; }

    void erase(std::size_t first, std::size_t last) {
        moveGap(first);
        for (std::size_t i = gapEnd_; i < gapEnd_ + (last - first); ++i) buf_[i].reset();
        gapEnd_ += last - first;
    }
    template <class It>
    void insert(std::size_t at, It first, It last) {
        const auto count = static_cast<std::size_t>(std::distance(first, last));
        if (gapLength() < count) grow(count);
        moveGap(at);
        for (; first != last; ++first) buf_[gapStart_++] = *first;
    }
    // All rows, in order (closes the gap).
    std::vector<RecordRef>& compact() {
        moveGap(size());
        buf_.resize(gapStart_);
        gapEnd_ = gapStart_;
        return buf_;
    }

private:
    std::size_t gapLength() const { return gapEnd_ - gapStart_; }
    void moveGap(std::size_t pos) {
        while (gapStart_ > pos) buf_[--gapEnd_] = std::move(buf_[--gapStart_]);
        while (gapStart_ < pos) buf_[gapStart_++] = std::move(buf_[gapEnd_++]);
    }
    void grow(std::size_t needed) {
        const std::size_t extra = std::max<std::size_t>(needed, buf_.size() / 2 + 16);
        const std::size_t tail = buf_.size() - gapEnd_;
        buf_.resize(buf_.size() + extra);
        std::move_backward(buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_),
                           buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_ + tail), buf_.end());
        gapEnd_ += extra;
    }

    std::vector<RecordRef> buf_;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
};

void WorkspaceItemListModel::Record::derive() const {
    if (derived_) return;
    derived_ = true;
    badge_ = pelisk::ItemDisplayFormatter::quickBadge(summary);
    if (badge_ && summary.title.find(*badge_) != std::string::npos) badge_.reset();
    oneClick_ = pelisk::SmartLoginResolver::quickRowActionMeta(summary);
}

const std::optional<std::string>& WorkspaceItemListModel::Record::badge() const {
    derive();
    return badge_;
}

const std::optional<pelisk::QuickRowActionMeta>& WorkspaceItemListModel::Record::oneClick() const {
    derive();
    return oneClick_;
}

namespace {

// Fields that change with every save, and those a row shows.
bool sameVersion(const VaultItemSummary& a, const VaultItemSummary& b) {
    return a.revision == b.revision && a.updatedAt == b.updatedAt && a.isTrashed == b.isTrashed &&
           a.isFavorite == b.isFavorite && a.requiresStepUpAuth == b.requiresStepUpAuth &&
           a.category == b.category && a.expiresAt == b.expiresAt &&
           a.renewalReminderDays == b.renewalReminderDays && a.title == b.title && a.subtitle == b.subtitle &&
           a.primaryURL == b.primaryURL;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

WorkspaceItemListModel::WorkspaceItemListModel(QObject* parent)
    : QAbstractListModel(parent), rows_(std::make_unique<Rows>()) {}

WorkspaceItemListModel::~WorkspaceItemListModel() = default;

WorkspaceItemListModel::RecordRef WorkspaceItemListModel::recordFor(const VaultItemSummary& summary,
                                                                    pelisk::Date now) {
    auto [it, inserted] = records_.try_emplace(summary.id);
    if (!inserted && sameVersion(it->second->summary, summary)) return it->second;
    auto made = std::make_shared<const Record>(summary, summary.isExpiringSoon(now));
    if (!inserted) it->second->replacedBy_ = made.get();
    it->second = made;
    return made;
}

const WorkspaceItemListModel::Record* WorkspaceItemListModel::wantedFor(const Record* row) const {
    while (row->replacedBy_ && row->stamp_ != update_) row = row->replacedBy_;
    return row->stamp_ == update_ ? row : nullptr;
}

void WorkspaceItemListModel::setItems(const std::vector<VaultItemSummary>& list, pelisk::Date now) {
    rowIndexValid_ = false;
    ++update_;
    std::vector<RecordRef> wanted;
    wanted.reserve(list.size());
    for (const auto& s : list) {
        RecordRef r = recordFor(s, now);
        if (r->stamp_ == update_) continue;  // an id lists once
        r->stamp_ = update_;
        r->position_ = wanted.size();
        wanted.push_back(std::move(r));
    }
    auto stays = [this](const RecordRef& row) { return wantedFor(row.get()) != nullptr; };
    auto wantedPos = [this](const RecordRef& row) { return wantedFor(row.get())->position_; };

    // 1. Rows that leave, from the last to the first, one signal per run.
    for (std::size_t end = rows_->size(); end > 0;) {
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
        auto& kept = rows_->compact();
        const bool inOrder = std::is_sorted(kept.begin(), kept.end(), [&](const RecordRef& a, const RecordRef& b) {
            return wantedPos(a) < wantedPos(b);
        });
        if (!inOrder) {
            const QList<QPersistentModelIndex> parents;
            emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
            const QModelIndexList before = persistentIndexList();
            std::vector<Uuid> ids;
            ids.reserve(static_cast<std::size_t>(before.size()));
            for (const auto& index : before) ids.push_back(kept[static_cast<std::size_t>(index.row())]->summary.id);
            std::stable_sort(kept.begin(), kept.end(),
                             [&](const RecordRef& a, const RecordRef& b) { return wantedPos(a) < wantedPos(b); });
            std::unordered_map<Uuid, int> at;
            at.reserve(kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i) at.emplace(kept[i]->summary.id, static_cast<int>(i));
            QModelIndexList after;
            after.reserve(before.size());
            for (qsizetype i = 0; i < before.size(); ++i)
                after.push_back(index(at.at(ids[static_cast<std::size_t>(i)]), before[i].column()));
            changePersistentIndexList(before, after);
            emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
        }
    }

    // 3. New rows, from the first to the last, one signal per run; kept rows
    //    whose summary changed are refreshed.
    std::size_t row = 0;
    int changedFirst = -1, changedLast = -1;
    auto flushChanged = [&] {
        if (changedFirst < 0) return;
        emit dataChanged(index(changedFirst), index(changedLast));
        changedFirst = changedLast = -1;
    };
    for (std::size_t i = 0; i < wanted.size();) {
        if (row < rows_->size() && rows_->at(row)->summary.id == wanted[i]->summary.id) {
            if (rows_->at(row) != wanted[i]) {
                rows_->at(row) = wanted[i];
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
        const Uuid* next = row < rows_->size() ? &rows_->at(row)->summary.id : nullptr;
        while (j < wanted.size() && (!next || wanted[j]->summary.id != *next)) ++j;
        beginInsertRows({}, static_cast<int>(row), static_cast<int>(row + (j - i) - 1));
        rows_->insert(row, wanted.begin() + static_cast<std::ptrdiff_t>(i),
                      wanted.begin() + static_cast<std::ptrdiff_t>(j));
        endInsertRows();
        row += j - i;
        i = j;
    }
    flushChanged();

    // Records of items no longer listed are kept for a list that widens again,
    // but not without bound.
    peakListSize_ = std::max(peakListSize_, wanted.size());
    if (records_.size() > 2 * peakListSize_ + 1024) {
        records_.clear();
        for (const auto& r : wanted) records_.emplace(r->summary.id, r);
        peakListSize_ = wanted.size();
    }
}

int WorkspaceItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

const WorkspaceItemListModel::Record* WorkspaceItemListModel::recordAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_->size()) return nullptr;
    return rows_->at(static_cast<std::size_t>(row)).get();
}

std::optional<Uuid> WorkspaceItemListModel::idAt(int row) const {
    const Record* r = recordAt(row);
    if (!r) return std::nullopt;
    return r->summary.id;
}

int WorkspaceItemListModel::rowOf(const Uuid& id) const {
    if (!rowIndexValid_) {
        rowIndex_.clear();
        rowIndex_.reserve(rows_->size());
        for (std::size_t i = 0; i < rows_->size(); ++i) rowIndex_.emplace(rows_->at(i)->summary.id, static_cast<int>(i));
        rowIndexValid_ = true;
    }
    auto it = rowIndex_.find(id);
    return it == rowIndex_.end() ? -1 : it->second;
}

QModelIndex WorkspaceItemListModel::indexOf(const Uuid& id) const {
    const int row = rowOf(id);
    return row < 0 ? QModelIndex() : index(row);
}

Qt::ItemFlags WorkspaceItemListModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant WorkspaceItemListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Record* r = recordAt(index.row());
    if (!r) return {};
    const auto& s = r->summary;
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
            return r->badge() ? qs(*r->badge()) : QString();
        case FavoriteRole:
            return s.isFavorite;
        case StepUpRole:
            return s.requiresStepUpAuth;
        case TrashedRole:
            return s.isTrashed;
        case ExpiringSoonRole:
            return r->expiringSoon;
        case OneClickTitleRole:
            return r->oneClick() ? qs(r->oneClick()->title) : QString();
        case OneClickSymbolRole:
            return r->oneClick() ? qs(r->oneClick()->icon) : QString();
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
