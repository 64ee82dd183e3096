#include "session/SessionPreferences.hpp"

#include <limits>
#include <string>

#include "i18n/PLXLocalizer.hpp"
#include "session/SessionCollaborators.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"

namespace pelisk {

SessionPreferences::SessionPreferences(SettingsStore& settings, PLXLocalizer& localizer, QObject* parent)
    : QObject(parent), settings_(settings), localizer_(localizer), appLanguage_(localizer.language()) {}

void SessionPreferences::applyStoredSettings() {
    if (auto v = settings_.boolean(SettingsKeys::screenGuard)) setIsScreenCaptureBlocked(*v);
    if (auto v = settings_.integer(SettingsKeys::autoLockMin);
        v && *v >= 1 && *v <= std::numeric_limits<int>::max() / 60) {
        setAutoLockMinutes(static_cast<int>(*v));
    }
    if (auto v = settings_.boolean(SettingsKeys::purgeBioOnFail)) setPurgeTouchIDAfter3Failures(*v);
    if (auto v = settings_.boolean(SettingsKeys::cliSocketEnabled)) setIsCLISocketEnabled(*v);
    if (auto v = settings_.string(SettingsKeys::sortOrder)) {
        if (auto order = fromRawValue<VaultSortOrder>(*v)) setSortOrder(*order);
    }
}

void SessionPreferences::setAppLanguage(AppLanguage language) {
    appLanguage_ = language;
    localizer_.setLanguage(language, true);
    emit appLanguageChanged();
}

void SessionPreferences::setIsScreenCaptureBlocked(bool on) {
    isScreenCaptureBlocked_ = on;
    settings_.setBoolean(SettingsKeys::screenGuard, on);
    emit isScreenCaptureBlockedChanged();
}

void SessionPreferences::setAutoLockMinutes(int minutes) {
    autoLockMinutes_ = minutes;
    settings_.setInteger(SettingsKeys::autoLockMin, minutes);
    if (autoLockMonitor_ != nullptr) autoLockMonitor_->setIdleTimeoutSeconds(minutes * 60);
    emit autoLockMinutesChanged();
}

void SessionPreferences::setPurgeTouchIDAfter3Failures(bool on) {
    purgeTouchIDAfter3Failures_ = on;
    settings_.setBoolean(SettingsKeys::purgeBioOnFail, on);
    emit purgeTouchIDAfter3FailuresChanged();
}

void SessionPreferences::setIsCLISocketEnabled(bool on) {
    isCLISocketEnabled_ = on;
    settings_.setBoolean(SettingsKeys::cliSocketEnabled, on);
    emit isCLISocketEnabledChanged();
    if (onCLISocketToggle_) onCLISocketToggle_(on);
}

void SessionPreferences::setSortOrder(VaultSortOrder order) {
    sortOrder_ = order;
    settings_.setString(SettingsKeys::sortOrder, std::string(rawValue(order)));
    emit sortOrderChanged();
}

}  // namespace pelisk
