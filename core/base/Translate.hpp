#pragma once
// The hook through which the model's display names reach the localizer. The
// i18n area installs the shared localizer here; until then texts come back as
// their Vietnamese source.
#include <functional>
#include <string>
#include <string_view>

namespace pelisk {

using TranslateHook = std::function<std::string(std::string_view)>;

void setTranslateHook(TranslateHook hook);
std::string translateText(std::string_view vietnameseSource);

}  // namespace pelisk
