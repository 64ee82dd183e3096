#pragma once
// The preference keys of the program.
#include <string_view>

namespace pelisk::SettingsKeys {

inline constexpr std::string_view activeVaultPath = "plx.activeVaultPath";
inline constexpr std::string_view recentVaultPaths = "plx.recentVaultPaths";
inline constexpr std::string_view screenGuard = "plx.screenGuard";
inline constexpr std::string_view autoLockMin = "plx.autoLockMin";
inline constexpr std::string_view purgeBioOnFail = "plx.purgeBioOnFail";
inline constexpr std::string_view cliSocketEnabled = "plx.cliSocketEnabled";
inline constexpr std::string_view sortOrder = "plx.sortOrder";
inline constexpr std::string_view appLanguage = "plx.appLanguage";
// The terminal that opens connection scripts, as a command line; the script's
// path is appended as its last argument.
inline constexpr std::string_view terminalCommand = "plx.terminalCommand";

}  // namespace pelisk::SettingsKeys
