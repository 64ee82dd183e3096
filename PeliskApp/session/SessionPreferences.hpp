#pragma once
// The session's preferences: the program's language, the screen guard, the
// auto-lock delay, the Touch ID purge after failures, the command-line bridge
// switch and the list's sort order. Each write is saved to the settings store
// and notified by its own signal, also when the value is unchanged.
#include <QObject>
#include <functional>

#include "i18n/AppLanguage.hpp"
#include "search/VaultSortOrder.hpp"

namespace pelisk {

class AutoLockService;
class PLXLocalizer;
class SettingsStore;

class SessionPreferences final : public QObject {
    Q_OBJECT

public:
    // settings and localizer outlive the preferences.
    SessionPreferences(SettingsStore& settings, PLXLocalizer& localizer, QObject* parent = nullptr);

    // Takes over what the settings store holds; values it does not accept keep their defaults.
    void applyStoredSettings();
    // The monitor that gets the auto-lock delay; nullptr for none.
    void setAutoLockMonitor(AutoLockService* monitor) { autoLockMonitor_ = monitor; }

    AppLanguage appLanguage() const { return appLanguage_; }
    void setAppLanguage(AppLanguage language);
    bool isScreenCaptureBlocked() const { return isScreenCaptureBlocked_; }
    void setIsScreenCaptureBlocked(bool on);
    int autoLockMinutes() const { return autoLockMinutes_; }
    void setAutoLockMinutes(int minutes);
    bool purgeTouchIDAfter3Failures() const { return purgeTouchIDAfter3Failures_; }
    void setPurgeTouchIDAfter3Failures(bool on);
    bool isCLISocketEnabled() const { return isCLISocketEnabled_; }
    void setIsCLISocketEnabled(bool on);
    // Called with every write of isCLISocketEnabled, after its signal.
    void setOnCLISocketToggle(std::function<void(bool)> callback) {
        onCLISocketToggle_ = std::move(callback);
    }
    VaultSortOrder sortOrder() const { return sortOrder_; }
    void setSortOrder(VaultSortOrder order);

signals:
    void appLanguageChanged();
    void isScreenCaptureBlockedChanged();
    void autoLockMinutesChanged();
    void purgeTouchIDAfter3FailuresChanged();
    void isCLISocketEnabledChanged();
    void sortOrderChanged();

private:
    SettingsStore& settings_;
    PLXLocalizer& localizer_;
    AutoLockService* autoLockMonitor_ = nullptr;
    AppLanguage appLanguage_;
    bool isScreenCaptureBlocked_ = true;
    int autoLockMinutes_ = 3;
    bool purgeTouchIDAfter3Failures_ = true;
    bool isCLISocketEnabled_ = false;
    std::function<void(bool)> onCLISocketToggle_;
    VaultSortOrder sortOrder_ = VaultSortOrder::recentlyUpdated;
};

}  // namespace pelisk
