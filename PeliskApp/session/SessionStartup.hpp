#pragma once
// The program's start-up order: the settings store is installed as the
// process's standard store, then the localizer is created from it (so the
// stored language holds from the first text on), then the session is made.
#include <memory>

#include "settings/SettingsStore.hpp"

namespace pelisk {

class PLXLocalizer;

// Installs store as the standard settings store and creates the shared
// localizer from it; returns the localizer for the session's services.
PLXLocalizer& installSettingsAndLocalizer(std::shared_ptr<SettingsStore> store);

}  // namespace pelisk
