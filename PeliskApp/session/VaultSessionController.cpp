// Start-up, settings, the recent list, property writers, banner and toasts.
#include "session/VaultSessionController.hpp"

#include <QMetaObject>
#include <QPointer>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "i18n/PLXLocalizer.hpp"
#include "session/VaultSessionInternals.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {

std::string_view rawValue(SettingsSheetTab tab) {
    return tab == SettingsSheetTab::decoy ? "decoy" : "security";
}

std::optional<SettingsSheetTab> settingsSheetTabFromRawValue(std::string_view raw) {
    if (raw == "security") return SettingsSheetTab::security;
    if (raw == "decoy") return SettingsSheetTab::decoy;
    return std::nullopt;
}

VaultSessionController::VaultSessionController(VaultSessionServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), workers_(std::make_unique<QThreadPool>()) {
    workers_->setMaxThreadCount(1);
    session_detail::fillMissingServices(services_);
    localizer_ = services_.localizer;
    appLanguage_ = localizer_->language();
    services_.hardenProcess();

    auto& settings = *services_.settings;
    const auto remembered = settings.string(SettingsKeys::activeVaultPath);
    currentVaultURL_ = remembered ? std::filesystem::path(*remembered) : defaultVaultLocation();
    knownVaultFile_ = remembered.has_value();
    store_ = std::make_shared<PXVaultStore>(currentVaultURL_);
    if (services_.availableMemory) store_->setAvailableMemoryProbe(services_.availableMemory);
    recentVaultURLs_ = loadRecentVaults(currentVaultURL_);
    hasTouchIDEnrolled_ = services_.touchID->hasEnrolledTouchID(currentVaultURL_);
    applyStoredSettings();

    autoLockMonitor_ = std::move(services_.autoLockMonitor);
    if (autoLockMonitor_) {
        QPointer<VaultSessionController> self(this);
        autoLockMonitor_->start([self](const std::string& reason) {
            VaultSessionController* s = self.data();
            if (s != nullptr && s->isUnlocked_) s->lockNow(reason);
        });
        autoLockMonitor_->setIdleTimeoutSeconds(autoLockMinutes_ * 60);
    }
    if (services_.makeOneClickLogin) oneClickLogin_ = services_.makeOneClickLogin(*this);
}

VaultSessionController::~VaultSessionController() {
    // A derivation still running holds its own reference to its store; wait so
    // that no worker outlives the objects it reports to.
    pendingWork_.waitForFinished();
    workers_.reset();
    toastDismissTask_.reset();
    if (autoLockMonitor_) autoLockMonitor_->stop();
    clearReleasedSecret();
    dropDraft();
}

std::filesystem::path VaultSessionController::defaultVaultLocation() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "") / ".local" / "share";
    }
    return base / "Pelisk" / "Personal.pxvault";
}

bool VaultSessionController::isVaultFilePresent() const {
    std::error_code ec;
    return std::filesystem::exists(currentVaultURL_, ec);
}

void VaultSessionController::applyStoredSettings() {
    auto& settings = *services_.settings;
    if (auto v = settings.boolean(SettingsKeys::screenGuard)) setIsScreenCaptureBlocked(*v);
    if (auto v = settings.integer(SettingsKeys::autoLockMin);
        v && *v >= 1 && *v <= std::numeric_limits<int>::max() / 60) {
        setAutoLockMinutes(static_cast<int>(*v));
    }
    if (auto v = settings.boolean(SettingsKeys::purgeBioOnFail)) setPurgeTouchIDAfter3Failures(*v);
    if (auto v = settings.boolean(SettingsKeys::cliSocketEnabled)) setIsCLISocketEnabled(*v);
    if (auto v = settings.string(SettingsKeys::sortOrder)) {
        if (auto order = fromRawValue<VaultSortOrder>(*v)) setSortOrder(*order);
    }
}

std::vector<std::filesystem::path> VaultSessionController::loadRecentVaults(
    const std::filesystem::path& ensuring) {
    auto& settings = *services_.settings;
    std::vector<std::string> paths =
        settings.stringList(SettingsKeys::recentVaultPaths).value_or(std::vector<std::string>{});
    const std::string current = ensuring.string();
    std::erase(paths, current);
    paths.insert(paths.begin(), current);
    if (paths.size() > maxRecentVaults) paths.resize(maxRecentVaults);
    settings.setStringList(SettingsKeys::recentVaultPaths, paths);
    std::vector<std::filesystem::path> urls;
    urls.reserve(paths.size());
    for (const auto& p : paths) urls.emplace_back(p);
    return urls;
}

void VaultSessionController::adoptVaultFile(const std::filesystem::path& url,
                                            std::shared_ptr<PXVaultStore> store) {
    currentVaultURL_ = url;
    // A new location picked for a vault still to be created is no missing file.
    std::error_code ec;
    knownVaultFile_ = std::filesystem::exists(url, ec);
    emit currentVaultURLChanged();
    store_ = std::move(store);
    if (services_.availableMemory) store_->setAvailableMemoryProbe(services_.availableMemory);
    emit storeChanged();
    services_.settings->setString(SettingsKeys::activeVaultPath, url.string());
    recentVaultURLs_ = loadRecentVaults(url);
    emit recentVaultURLsChanged();
    changed();
}

void VaultSessionController::refreshTouchIDEnrollmentState() {
    setHasTouchIDEnrolled(services_.touchID->hasEnrolledTouchID(currentVaultURL_));
}

// ---- settings ----

void VaultSessionController::setAppLanguage(AppLanguage language) {
    appLanguage_ = language;
    localizer_->setLanguage(language, true);
    // Collation follows the language, so the kept search order may differ now.
    clearSearchCache();
    emit appLanguageChanged();
    changed();
}

void VaultSessionController::setIsScreenCaptureBlocked(bool on) {
    isScreenCaptureBlocked_ = on;
    services_.settings->setBoolean(SettingsKeys::screenGuard, on);
    emit isScreenCaptureBlockedChanged();
    changed();
}

void VaultSessionController::setAutoLockMinutes(int minutes) {
    autoLockMinutes_ = minutes;
    services_.settings->setInteger(SettingsKeys::autoLockMin, minutes);
    if (autoLockMonitor_) autoLockMonitor_->setIdleTimeoutSeconds(minutes * 60);
    emit autoLockMinutesChanged();
    changed();
}

void VaultSessionController::setPurgeTouchIDAfter3Failures(bool on) {
    purgeTouchIDAfter3Failures_ = on;
    services_.settings->setBoolean(SettingsKeys::purgeBioOnFail, on);
    emit purgeTouchIDAfter3FailuresChanged();
    changed();
}

void VaultSessionController::setIsCLISocketEnabled(bool on) {
    isCLISocketEnabled_ = on;
    services_.settings->setBoolean(SettingsKeys::cliSocketEnabled, on);
    emit isCLISocketEnabledChanged();
    changed();
    if (onCLISocketToggle_) onCLISocketToggle_(on);
}

void VaultSessionController::setSortOrder(VaultSortOrder order) {
    sortOrder_ = order;
    services_.settings->setString(SettingsKeys::sortOrder, std::string(rawValue(order)));
    emit sortOrderChanged();
    changed();
}

void VaultSessionController::setIsSettingsSheetPresented(bool shown) {
    isSettingsSheetPresented_ = shown;
    emit isSettingsSheetPresentedChanged();
    changed();
}

void VaultSessionController::setActiveSettingsTab(SettingsSheetTab tab) {
    activeSettingsTab_ = tab;
    emit activeSettingsTabChanged();
    changed();
}

void VaultSessionController::openSettings(SettingsSheetTab tab) {
    setActiveSettingsTab(tab);
    setIsSettingsSheetPresented(true);
}

// ---- plain property writers ----

void VaultSessionController::setIsUnlocked(bool on) {
    isUnlocked_ = on;
    emit isUnlockedChanged();
    changed();
}

void VaultSessionController::setSelectedItemID(std::optional<Uuid> id) {
    selectedItemID_ = id;
    emit selectedItemIDChanged();
    changed();
}

void VaultSessionController::setSummaries(std::vector<VaultItemSummary> summaries) {
    summaries_ = SummaryList::make(std::move(summaries));
    ++listGeneration_;
    ++summariesGeneration_;
    emit summariesChanged();
    changed();
}

void VaultSessionController::setHasTouchIDEnrolled(bool on) {
    hasTouchIDEnrolled_ = on;
    emit hasTouchIDEnrolledChanged();
    changed();
}

void VaultSessionController::setFailedAttemptCount(int n) {
    failedAttemptCount_ = n;
    emit failedAttemptCountChanged();
    changed();
}

void VaultSessionController::setLockoutUntil(std::optional<Date> until) {
    lockoutUntil_ = until;
    emit lockoutUntilChanged();
    changed();
}

void VaultSessionController::setIsCurrentSecretAuthenticated(bool on) {
    isCurrentSecretAuthenticated_ = on;
    emit isCurrentSecretAuthenticatedChanged();
    changed();
}

void VaultSessionController::releaseSecret(const Uuid& id, const VaultItemSecret& secret) {
    // Copied, not moved: a move leaves short texts behind in the source's
    // inline buffer, and the caller wipes its own copy.
    auto released = std::make_unique<ReleasedSecret>();
    released->itemID = id;
    released->secret = secret;
    releasedSecret_ = std::move(released);
    emit decryptedCurrentSecretChanged();
    changed();
}

void VaultSessionController::clearReleasedSecret() {
    releasedSecret_.reset();
    emit decryptedCurrentSecretChanged();
    changed();
}

const VaultItemSecret* VaultSessionController::decryptedCurrentSecret(const Uuid& forItem) const {
    if (!releasedSecret_ || releasedSecret_->itemID != forItem) return nullptr;
    return &releasedSecret_->secret;
}

std::optional<Uuid> VaultSessionController::decryptedCurrentSecretItemID() const {
    if (!releasedSecret_) return std::nullopt;
    return releasedSecret_->itemID;
}

void VaultSessionController::setPendingUnlock(bool on) {
    pendingUnlock_ = on;
    emit isUnlockInProgressChanged();
    changed();
}

void VaultSessionController::changed() {
    if (changePosted_) return;
    changePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            changePosted_ = false;
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

// ---- banner, toasts and alert ----

void VaultSessionController::setStatusBannerMessage(std::optional<std::string> message) {
    statusBannerMessage_ = std::move(message);
    emit statusBannerMessageChanged();
    changed();
}

void VaultSessionController::showToast(const std::string& message, double durationSeconds) {
    toastDismissTask_.reset();
    const std::string notice = services_.clipboard ? services_.clipboard->takeCopyNotice() : std::string();
    setStatusBannerMessage(notice.empty() ? message : message + "\n" + notice);
    const auto delay = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::llround(std::max(0.0, durationSeconds) * 1000.0)));
    // The call dies with the session (it owns the handle), so it never runs on a
    // released controller.
    toastDismissTask_ = services_.clock->callAfter(delay, [this] { setStatusBannerMessage(std::nullopt); });
}

void VaultSessionController::dismissToast() {
    toastDismissTask_.reset();
    setStatusBannerMessage(std::nullopt);
}

void VaultSessionController::setErrorAlertMessage(std::optional<std::string> message) {
    errorAlertMessage_ = std::move(message);
    emit errorAlertMessageChanged();
    changed();
}

void VaultSessionController::setShowAccessibilitySettingsButtonInAlert(bool on) {
    showAccessibilitySettingsButtonInAlert_ = on;
    emit showAccessibilitySettingsButtonInAlertChanged();
    changed();
}

void VaultSessionController::closeErrorAlert() {
    setErrorAlertMessage(std::nullopt);
    setShowAccessibilitySettingsButtonInAlert(false);
}

void VaultSessionController::clearSearchCache() {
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

}  // namespace pelisk
