// Start-up, the parts, the recent list and the property writers.
#include "session/VaultSessionController.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "i18n/PLXLocalizer.hpp"
#include "session/BridgeService.hpp"
#include "session/ImportService.hpp"
#include "session/SecurityCenterService.hpp"
#include "session/SyncService.hpp"
#include "session/TransferService.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionInternals.hpp"
#include "store/PXVaultStore.hpp"
#include "store/TemporaryJournal.hpp"

namespace pelisk {

VaultSessionController::VaultSessionController(VaultSessionServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      workers_(std::make_unique<QThreadPool>()),
      changes_(*this, [this] { emit stateChanged(); }) {
    workers_->setMaxThreadCount(1);
    session_detail::fillMissingServices(services_);
    localizer_ = services_.localizer;
    preferences_ = std::make_unique<SessionPreferences>(*services_.settings, *localizer_);
    notices_ = std::make_unique<SessionNotices>(*services_.clock, services_.clipboard.get());
    navigation_ = std::make_unique<SessionNavigation>(
        summaries_, *preferences_, *services_.clock,
        SessionNavigation::Hooks{
            .isUnlocked = [this] { return isUnlocked_; },
            .selectItem = [this](const std::optional<Uuid>& id) { items_->selectItem(id); },
            .filterWritten = [this] { items_->dropDraft(); },
        });
    SessionServiceHost& core = *this;
    unlock_ = std::make_unique<UnlockService>(
        core,
        UnlockService::Needs{*services_.settings, *services_.clock, *preferences_, services_.newVaultParams});
    // The items service follows the unlock state, so it comes after.
    items_ = std::make_unique<ItemsService>(core, *navigation_, *services_.clock, *services_.oneClickSSH);
    connectParts();
    transfers_ = std::make_unique<TransferService>(core);
    securityCenter_ = std::make_unique<SecurityCenterService>(core);
    importer_ = std::make_unique<ImportService>(core);
    sync_ = std::make_unique<SyncService>(core, *services_.clock);
    bridge_ = std::make_unique<BridgeService>(core, *preferences_);
    connect(sync_.get(), &SyncService::offeredConflictCopyChanged, this, [this] { changed(); });
    services_.hardenProcess();
    // Temporaries and sets of files a crashed run left behind go first.
    (void)QtConcurrent::run(workers_.get(), [] { sweepLeftoverTemporaries(); });

    store_ = std::make_shared<PXVaultStore>(unlock_->currentVaultURL());
    if (services_.availableMemory) store_->setAvailableMemoryProbe(services_.availableMemory);
    preferences_->applyStoredSettings();

    autoLockMonitor_ = std::move(services_.autoLockMonitor);
    if (autoLockMonitor_) {
        QPointer<VaultSessionController> self(this);
        autoLockMonitor_->start([self](const std::string& reason) {
            VaultSessionController* s = self.data();
            if (s != nullptr && s->isUnlocked_) s->lockNow(reason);
        });
        autoLockMonitor_->setIdleTimeoutSeconds(preferences_->autoLockMinutes() * 60);
        preferences_->setAutoLockMonitor(autoLockMonitor_.get());
    }
    if (services_.makeOneClickLogin) oneClickLogin_ = services_.makeOneClickLogin(*this);
}

VaultSessionController::~VaultSessionController() {
    // Its thread posts to this object: stopped before anything else goes.
    sync_->follow(false);
    // A derivation still running holds its own reference to its store; wait so
    // that no worker outlives the objects it reports to.
    pendingWork_.waitForFinished();
    workers_.reset();
    readers_.reset();
    notices_->cancelToastDismissal();
    preferences_->setAutoLockMonitor(nullptr);
    if (autoLockMonitor_) autoLockMonitor_->stop();
}

void VaultSessionController::connectParts() {
    // Callers connect to the parts' own signals; every change of a part is
    // also coalesced into stateChanged.
    // Collation follows the language, so the kept search order may differ now.
    connect(preferences_.get(), &SessionPreferences::appLanguageChanged, this,
            [this] { clearSearchCache(); });
    const auto coalesce = [this](auto* part, auto signal) {
        connect(part, signal, this, [this] { changed(); });
    };
    for (auto signal :
         {&SessionPreferences::appLanguageChanged, &SessionPreferences::isScreenCaptureBlockedChanged,
          &SessionPreferences::autoLockMinutesChanged, &SessionPreferences::purgeTouchIDAfter3FailuresChanged,
          &SessionPreferences::isCLISocketEnabledChanged, &SessionPreferences::sortOrderChanged})
        coalesce(preferences_.get(), signal);
    for (auto signal :
         {&SessionNotices::statusBannerMessageChanged, &SessionNotices::errorAlertMessageChanged,
          &SessionNotices::showAccessibilitySettingsButtonInAlertChanged})
        coalesce(notices_.get(), signal);
    for (auto signal :
         {&SessionNavigation::selectedFilterChanged, &SessionNavigation::searchQueryChanged,
          &SessionNavigation::searchFocusTriggerChanged, &SessionNavigation::selectedItemIDChanged})
        coalesce(navigation_.get(), signal);
    for (auto signal :
         {&ItemsService::activeDraftNewItemChanged, &ItemsService::decryptedCurrentSecretChanged,
          &ItemsService::isCurrentSecretAuthenticatedChanged})
        coalesce(items_.get(), signal);
    for (auto signal : {&UnlockService::currentVaultURLChanged, &UnlockService::recentVaultURLsChanged,
                        &UnlockService::isUnlockInProgressChanged, &UnlockService::hasTouchIDEnrolledChanged,
                        &UnlockService::failedAttemptCountChanged, &UnlockService::lockoutUntilChanged})
        coalesce(unlock_.get(), signal);
    connect(this, &VaultSessionController::stateChanged, unlock_.get(), &UnlockService::stateChanged);
    connect(this, &VaultSessionController::storeChanged, unlock_.get(), &UnlockService::storeChanged);
}

const std::filesystem::path& VaultSessionController::coreVaultFile() const {
    return unlock_->currentVaultURL();
}

bool VaultSessionController::coreUnlockedWithKeyfile() const {
    return unlock_->unlockedWithKeyfile();
}

bool VaultSessionController::coreIsUnlockInProgress() const {
    return unlock_->isUnlockInProgress();
}

// ---- plain property writers ----

void VaultSessionController::setIsUnlocked(bool on) {
    isUnlocked_ = on;
    sync_->follow(on);
    unlock_->unlockStateChanged();
    changed();
}

void VaultSessionController::setSelectedItemID(std::optional<Uuid> id) {
    navigation_->setSelectedItemID(id);
}

void VaultSessionController::setSummaries(std::vector<VaultItemSummary> summaries) {
    setSummaryList(SummaryList::make(std::move(summaries)), nullptr);
}

void VaultSessionController::setSummaryList(std::shared_ptr<const SummaryList> list,
                                            std::shared_ptr<const SmartVaultSearch::ListIndex> index) {
    summaries_ = std::move(list);
    navigation_->listReplaced();
    // Before anyone reads the new list, so no search folds it again.
    if (index && index->list() == summaries_) navigation_->adoptSearchIndex(std::move(index));
    emit summariesChanged();
    changed();
}

void VaultSessionController::changed() {
    changes_.request();
}

}  // namespace pelisk
