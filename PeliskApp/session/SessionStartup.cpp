/*
 * Sets the store first because shared() takes no argument through which to receive it.
 */
#include "session/SessionStartup.hpp"

#include "i18n/PLXLocalizer.hpp"

namespace pelisk {

PLXLocalizer& installSettingsAndLocalizer(std::shared_ptr<SettingsStore> store) {
    setStandardSettingsStore(std::move(store));
    return PLXLocalizer::shared();
}

}  // namespace pelisk
