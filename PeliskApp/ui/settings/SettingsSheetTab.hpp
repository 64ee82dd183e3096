#pragma once
// The tabs of the security settings sheet; the view that hosts the sheet
// keeps which one is shown.
#include <optional>
#include <string_view>

namespace pelisk {

enum class SettingsSheetTab { security, decoy };
std::string_view rawValue(SettingsSheetTab tab);
std::optional<SettingsSheetTab> settingsSheetTabFromRawValue(std::string_view raw);

}  // namespace pelisk
