// The item writes and the new-item draft (every change goes through the store
// on the worker, then the list is reloaded from it; a success toast follows
// only a success), the selection's released secret and a secret for one use.
#include "session/ItemsService.hpp"

#include <QMetaObject>
#include <QPointer>

#include "display/ItemDisplayFormatter.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "model/VaultItemWipe.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionNotices.hpp"
#include "session/SessionServiceHost.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {
namespace {

std::string quoted(const std::string& title) {
    return "\"" + title + "\"";
}

// What a save carries to the worker and back; the secrets are wiped when it goes.
struct SaveJob {
    VaultItemSummary summary;
    VaultItemSecret secret;
    std::optional<VaultItemSummary> before;
    bool releaseAfter = false;
    VaultItemSummary stored;
    std::vector<VaultItemSummary> listing;
    std::optional<VaultItemSecret> fresh;
    ~SaveJob() {
        storewipe::wipe(secret);
        if (fresh) storewipe::wipe(*fresh);
    }
};

// A secret read on the reader thread on its way to the GUI thread; wiped when
// its last holder lets go, whether it was used or dropped.
struct SecretAnswer {
    VaultItemSecret secret;
    std::exception_ptr error;
    ~SecretAnswer() { storewipe::wipe(secret); }
};

// A translated text with its "%1" replaced by a vault text.
std::string filledIn(std::string pattern, const std::string& value) {
    if (const auto at = pattern.find("%1"); at != std::string::npos) pattern.replace(at, 2, value);
    return pattern;
}

}  // namespace

struct ItemsService::ReleasedSecret {
    Uuid itemID;
    VaultItemSecret secret;
    ~ReleasedSecret() { storewipe::wipe(secret); }
};

ItemsService::ItemsService(SessionServiceHost& core, SessionNavigation& navigation, const SessionClock& clock,
                           OneClickSSHService& ssh, QObject* parent)
    : QObject(parent),
      core_(core),
      navigation_(navigation),
      clock_(clock),
      ssh_(ssh),
      changes_(*this, [this] { emit itemsChanged(); }) {
    for (auto signal :
         {&ItemsService::activeDraftNewItemChanged, &ItemsService::decryptedCurrentSecretChanged,
          &ItemsService::isCurrentSecretAuthenticatedChanged, &ItemsService::summariesChanged})
        connect(this, signal, this, &ItemsService::changed);
    connect(&navigation_, &SessionNavigation::selectedItemIDChanged, this, &ItemsService::changed);
    core_.whenLockedOrSwitched(this, [this] { changed(); });
    core_.whenListReplaced(this, [this] { emit summariesChanged(); });
}

ItemsService::~ItemsService() {
    if (activeDraftNewItem_) storewipe::wipe(activeDraftNewItem_->secret);
}

bool ItemsService::isUnlocked() const {
    return core_.coreIsUnlocked();
}

std::uint64_t ItemsService::sessionEpoch() const {
    return core_.coreEpoch();
}

void ItemsService::changed() {
    changes_.request();
}

std::string ItemsService::titleOr(const Uuid& id, const std::string& fallback) const {
    const VaultItemSummary* s = navigation_.findSummary(id);
    return s != nullptr ? s->title : fallback;
}

// ---- the new-item draft ----

void ItemsService::dropDraft() {
    if (!activeDraftNewItem_) return;
    storewipe::wipe(activeDraftNewItem_->secret);
    activeDraftNewItem_.reset();
    emit activeDraftNewItemChanged();
}

void ItemsService::setActiveDraftNewItem(std::optional<FullVaultItem> draft) {
    if (activeDraftNewItem_) storewipe::wipe(activeDraftNewItem_->secret);
    activeDraftNewItem_ = std::move(draft);
    emit activeDraftNewItemChanged();
}

void ItemsService::beginNewItemDraft(VaultItemCategory category) {
    FullVaultItem draft;
    auto& s = draft.summary;
    s.id = Uuid::random();
    s.category = category;
    if (navigation_.selectedFilter().kind() == SidebarFilter::Kind::folder)
        s.folder = navigation_.selectedFilter().name();
    s.requiresStepUpAuth =
        category == VaultItemCategory::bankCard || category == VaultItemCategory::cryptoWallet;
    s.renewalReminderDays = 14;
    s.revision = 1;
    s.createdAt = clock_.now();
    s.updatedAt = s.createdAt;
    draft.secret.details = VaultCategoryDetails::empty(category);

    const auto kind = navigation_.selectedFilter().kind();
    if (navigation_.selectedFilter().isDashboard() || kind == SidebarFilter::Kind::trash) {
        navigation_.setSelectedFilter(SidebarFilter::category(category));
    }
    navigation_.setSelectedItemID(std::nullopt);
    clearReleasedSecret();
    setActiveDraftNewItem(std::move(draft));
}

void ItemsService::cancelNewItemDraft() {
    dropDraft();
    if (!navigation_.selectedItemID()) selectItem(navigation_.firstFilteredID());
}

// ---- the item writes ----

void ItemsService::saveItem(const VaultItemSummary& summary, const VaultItemSecret& secret, Completion done) {
    auto job = std::make_shared<SaveJob>();
    job->summary = summary;
    job->secret = secret;
    if (summary.category == VaultItemCategory::secureNote) {
        if (const VaultItemSummary* before = navigation_.findSummary(summary.id)) job->before = *before;
    }
    job->releaseAfter = isCurrentSecretAuthenticated_;
    core_.runStoreWrite(
        [job](PXVaultStore& store) {
            VaultItemSummary edited = job->summary;
            if (job->before) {
                // A note's subtitle that was only its first line follows the note.
                try {
                    VaultItemSecret previous = store.decryptSecret(edited.id);
                    storewipe::WipedSecret wipePrevious{previous};
                    VaultItemSummary blank = *job->before;
                    blank.subtitle.clear();
                    if (ItemDisplayFormatter::normalizedSummary(blank, previous).subtitle == edited.subtitle)
                        edited.subtitle.clear();
                } catch (...) {
                    // Unreadable before: the subtitle stays as given.
                }
            }
            job->stored =
                store.saveItem(ItemDisplayFormatter::normalizedSummary(edited, job->secret), job->secret);
            job->listing = store.allSummaries(true);
            if (job->stored.requiresStepUpAuth && !job->releaseAfter) return;
            try {
                job->fresh = store.decryptSecret(job->stored.id);
            } catch (...) {
            }
        },
        [this, job] {
            const VaultItemSummary& stored = job->stored;
            if (activeDraftNewItem_ && activeDraftNewItem_->summary.id == stored.id) dropDraft();
            core_.coreReplaceSummaries(std::move(job->listing));
            navigation_.setSelectedItemID(stored.id);
            if (!(stored.requiresStepUpAuth && !isCurrentSecretAuthenticated_)) {
                if (job->fresh) {
                    releaseSecret(stored.id, *job->fresh);
                } else {
                    clearReleasedSecret();
                }
                setIsCurrentSecretAuthenticated(true);
            }
            core_.coreNotices().showToast("Đã lưu mã hóa " + quoted(stored.title), toastSeconds);
        },
        std::move(done));
}

void ItemsService::toggleFavorite(const Uuid& id, Completion done) {
    auto favorite = std::make_shared<bool>(false);
    auto listing = std::make_shared<std::vector<VaultItemSummary>>();
    core_.runStoreWrite(
        [id, favorite, listing](PXVaultStore& store) {
            VaultItemSummary summary = store.summary(id);
            VaultItemSecret secret = store.decryptSecret(id);
            storewipe::WipedSecret wipe{secret};
            summary.isFavorite = !summary.isFavorite;
            store.saveItem(summary, secret);
            *favorite = summary.isFavorite;
            *listing = store.allSummaries(true);
        },
        [this, favorite, listing] {
            core_.coreReplaceSummaries(std::move(*listing));
            core_.coreNotices().showToast(*favorite ? "Đã thêm vào Yêu thích" : "Đã bỏ khỏi Yêu thích",
                                          favoriteToastSeconds);
        },
        std::move(done));
}

void ItemsService::trashOrDelete(const Uuid& id, Completion done) {
    const VaultItemSummary* found = navigation_.findSummary(id);
    if (found == nullptr) {
        if (done) done(nullptr);
        return;
    }
    const std::string title = found->title;
    const bool wasTrashed = found->isTrashed;
    core_.writeAndReload(
        [id, wasTrashed](PXVaultStore& store) {
            if (wasTrashed) {
                store.permanentlyDelete(id);
            } else {
                store.moveToTrash(id);
            }
        },
        wasTrashed ? "Đã xóa vĩnh viễn " + quoted(title) : "Đã chuyển " + quoted(title) + " vào Thùng rác",
        std::move(done));
}

void ItemsService::permanentlyDeleteImmediately(const Uuid& id, Completion done) {
    core_.writeAndReload([id](PXVaultStore& store) { store.permanentlyDelete(id); },
                         "Đã xóa vĩnh viễn " + quoted(titleOr(id, "Mục")), std::move(done));
}

void ItemsService::emptyTrash(Completion done) {
    std::vector<Uuid> ids;
    for (const auto& s : navigation_.allSummaries()) {
        if (s.isTrashed) ids.push_back(s.id);
    }
    const std::string toast = "Đã dọn sạch Thùng rác (" + std::to_string(ids.size()) + " mục)";
    core_.writeAndReload(
        [ids = std::move(ids)](PXVaultStore& store) {
            for (const auto& id : ids) store.permanentlyDelete(id);
        },
        toast, std::move(done));
}

void ItemsService::restoreFromTrash(const Uuid& id, Completion done) {
    core_.writeAndReload([id](PXVaultStore& store) { store.restoreFromTrash(id); },
                         "Đã khôi phục " + quoted(titleOr(id, "Mục")), std::move(done));
}

void ItemsService::launchOneClickSSH(const VaultItemSummary&, const VaultItemSecret& secret) {
    if (!core_.coreIsUnlocked()) return;
    const auto epoch = core_.coreEpoch();
    QPointer<ItemsService> self(this);
    ssh_.launch(secret, [self, epoch](bool succeeded, const std::string& message) {
        ItemsService* s = self.data();
        if (s == nullptr || s->core_.coreEpoch() != epoch) return;
        if (succeeded)
            s->core_.coreNotices().showToast(message, toastSeconds);
        else
            s->core_.coreNotices().setErrorAlertMessage(message);
    });
}

// ---- the selection and its released secret ----

void ItemsService::sessionLocked() {
    dropDraft();
    clearReleasedSecret();
    setIsCurrentSecretAuthenticated(false);
}

void ItemsService::setIsCurrentSecretAuthenticated(bool on) {
    isCurrentSecretAuthenticated_ = on;
    emit isCurrentSecretAuthenticatedChanged();
}

void ItemsService::releaseSecret(const Uuid& id, const VaultItemSecret& secret) {
    // Copied, not moved: a move leaves short texts behind in the source's
    // inline buffer, and the caller wipes its own copy.
    auto released = std::make_unique<ReleasedSecret>();
    released->itemID = id;
    released->secret = secret;
    releasedSecret_ = std::move(released);
    emit decryptedCurrentSecretChanged();
}

void ItemsService::clearReleasedSecret() {
    releasedSecret_.reset();
    emit decryptedCurrentSecretChanged();
}

const VaultItemSecret* ItemsService::decryptedCurrentSecret(const Uuid& forItem) const {
    if (!releasedSecret_ || releasedSecret_->itemID != forItem) return nullptr;
    return &releasedSecret_->secret;
}

std::optional<Uuid> ItemsService::decryptedCurrentSecretItemID() const {
    if (!releasedSecret_) return std::nullopt;
    return releasedSecret_->itemID;
}

void ItemsService::selectItem(const std::optional<Uuid>& idArg) {
    const std::optional<Uuid> id = idArg;  // the argument may live in a list rebuilt below
    if (id) dropDraft();
    clearReleasedSecret();
    releaseError_.reset();
    setIsCurrentSecretAuthenticated(false);
    navigation_.setSelectedItemID(id);
    if (!id || !core_.coreIsUnlocked()) return;
    const VaultItemSummary* summary = navigation_.findSummary(*id);
    if (summary == nullptr || summary->requiresStepUpAuth) return;
    // No prompt, so the secret is released before this returns, or, while a
    // write holds the store, once the reader has it; the page shows "decrypting"
    // meanwhile. The answer counts only while the page still waits for this
    // item. A record that cannot be read is not reported: the page shows the
    // store's message.
    const Uuid item = *id;
    const auto waiting = [this, item] {
        return navigation_.selectedItemID() == item && !isCurrentSecretAuthenticated_;
    };
    useSecretOnce(
        *summary, {},
        [this, item, waiting](const VaultItemSecret& secret) {
            if (waiting()) releaseSecret(item, secret);
        },
        [this, item, waiting](std::exception_ptr error) {
            if (!waiting() || isSuperseded(error)) return;
            if (error) releaseError_.emplace(item, errorText(error));
            setIsCurrentSecretAuthenticated(true);
        });
}

void ItemsService::unlockStepUpForSelectedItem(StepUpCompletion done) {
    const VaultItemSummary* summary =
        navigation_.selectedItemID() ? navigation_.findSummary(*navigation_.selectedItemID()) : nullptr;
    if (summary == nullptr) {
        done(false);
        return;
    }
    const Uuid id = summary->id;
    const std::string reason = filledIn(
        core_.coreLocalizer().translate("Xác nhận danh tính để mở mục bảo mật cao \"%1\""), summary->title);
    useSecretOnce(
        *summary, reason,
        [this, id](const VaultItemSecret& secret) {
            // The answer belongs to the item it was asked for.
            if (navigation_.selectedItemID() != id) return;
            releaseSecret(id, secret);
            setIsCurrentSecretAuthenticated(true);
        },
        [this, id, done = std::move(done)](std::exception_ptr error) {
            // A refusal for an item no longer selected is not shown either.
            if (error && !isSuperseded(error) && navigation_.selectedItemID() == id)
                core_.coreNotices().setErrorAlertMessage(errorText(error));
            done(!error && decryptedCurrentSecretItemID() == id);
        });
}

void ItemsService::handleApplicationResignedActive() {
    if (!navigation_.selectedItemID()) return;
    const VaultItemSummary* summary = navigation_.findSummary(*navigation_.selectedItemID());
    if (summary == nullptr || !summary->requiresStepUpAuth) return;
    clearReleasedSecret();
    setIsCurrentSecretAuthenticated(false);
}

std::string ItemsService::secretDecryptionError(const Uuid& id) const {
    // The selection's own read kept its failure: no second read waits for the store.
    if (releaseError_ && releaseError_->first == id) return releaseError_->second;
    if (!core_.coreIsUnlocked()) return errorText(std::make_exception_ptr(PXVaultError::vaultLocked()));
    try {
        VaultItemSecret secret;
        storewipe::WipedSecret wipe{secret};
        // A write holding the store now says nothing of this record.
        (void)core_.coreSharedStore()->tryDecryptSecret(id, secret);
    } catch (...) {
        return errorText(std::current_exception());
    }
    return {};
}

// ---- a secret for one use ----

void ItemsService::readSecretAside(const Uuid& id, SecretReadAnswer apply) {
    auto answer = std::make_shared<SecretAnswer>();
    core_.readAside(
        [id, answer](PXVaultStore& store) {
            VaultItemSecret secret = store.decryptSecret(id);
            storewipe::WipedSecret wipe{secret};
            answer->secret = secret;
        },
        [answer, apply = std::move(apply)](std::exception_ptr error) {
            apply(error ? nullptr : &answer->secret, error);
            storewipe::wipe(answer->secret);
        });
}

void ItemsService::useSecretOnce(const VaultItemSummary& summary, const std::string& reason,
                                 std::function<void(const VaultItemSecret&)> use, Completion done) {
    // Failures go to done when there is one, else to the alert; a service
    // destroyed meanwhile reports nothing.
    auto report = std::make_shared<Completion>(std::move(done));
    auto fail = [report](ItemsService& items, std::exception_ptr error) {
        if (*report) return (*report)(error);
        if (!isSuperseded(error)) items.core_.coreNotices().setErrorAlertMessage(errorText(error));
    };
    if (!core_.coreIsUnlocked()) return fail(*this, std::make_exception_ptr(SessionError::superseded()));
    const std::uint64_t epoch = core_.coreEpoch();
    const QPointer<ItemsService> self(this);
    auto proceed = [self, epoch, id = summary.id, use = std::move(use), report, fail] {
        ItemsService* items = self.data();
        if (items == nullptr) return;
        if (!items->core_.coreIsUnlocked() || items->core_.coreEpoch() != epoch)
            return fail(*items, std::make_exception_ptr(SessionError::superseded()));
        VaultItemSecret secret;  // filled in place: no moved-from copy
        storewipe::WipedSecret wipe{secret};
        bool opened = false;
        try {
            opened = items->core_.coreSharedStore()->tryDecryptSecret(id, secret);
        } catch (...) {
            return fail(*items, std::current_exception());
        }
        if (opened) {
            use(secret);
            if (*report) (*report)(nullptr);
            return;
        }
        // A write holds the store (a save committing): the reader waits for it,
        // never the GUI thread, and its answer counts only for this epoch.
        items->readSecretAside(
            id, [self, use, report, fail](const VaultItemSecret* read, std::exception_ptr error) {
                ItemsService* owner = self.data();
                if (owner == nullptr) return;
                if (read == nullptr) return fail(*owner, error);
                try {
                    use(*read);
                } catch (...) {
                    return fail(*owner, std::current_exception());
                }
                if (*report) (*report)(nullptr);
            });
    };
    const bool released = navigation_.selectedItemID() == summary.id && isCurrentSecretAuthenticated_;
    if (!summary.requiresStepUpAuth || released) return proceed();
    core_.coreStepUp().requireStepUpAuthentication(
        reason, [self, epoch, fail, proceed = std::move(proceed)](std::exception_ptr error) {
            ItemsService* items = self.data();
            if (items == nullptr) return;
            if (items->core_.coreEpoch() != epoch)
                error = std::make_exception_ptr(SessionError::superseded());
            if (error) return fail(*items, error);
            proceed();
        });
}

}  // namespace pelisk
