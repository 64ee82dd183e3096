#pragma once
// The parts of a one-click coordinator for web sign-in, around a test's own
// doubles (or real ones); each must outlive the coordinator.
#include <filesystem>

#include "oneclick/OneClickLoginCoordinator.hpp"

namespace pelisk::testing {

inline OneClickLoginCoordinator::Services webSignInParts(TerminalLauncher& terminal, WiFiJoiner& wifi,
                                                         std::filesystem::path scriptFolder,
                                                         BrowserCatalog& browsers,
                                                         BrowserInspector& inspector,
                                                         SafeUnicodeTyper& typer) {
    OneClickLoginCoordinator::Services parts;
    parts.terminal = &terminal;
    parts.wifi = &wifi;
    parts.scriptFolder = std::move(scriptFolder);
    parts.browsers = &browsers;
    parts.inspector = &inspector;
    parts.typer = &typer;
    return parts;
}

}  // namespace pelisk::testing
