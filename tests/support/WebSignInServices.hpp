#pragma once
// The services of a one-click coordinator for web sign-in, around a test's own
// doubles (or real ones); each must outlive the coordinator.
#include <filesystem>

#include "oneclick/OneClickLoginCoordinator.hpp"

namespace pelisk::testing {

inline OneClickLoginCoordinator::Services webSignInServices(TerminalLauncher& terminal, WiFiJoiner& wifi,
                                                            std::filesystem::path scriptFolder,
                                                            BrowserCatalog& browsers,
                                                            BrowserInspector& reader,
                                                            SafeUnicodeTyper& typer) {
    OneClickLoginCoordinator::Services services;
    services.terminal = &terminal;
    services.wifi = &wifi;
    services.scriptFolder = std::move(scriptFolder);
    services.browsers = &browsers;
    services.inspector = &reader;
    services.typer = &typer;
    return services;
}

}  // namespace pelisk::testing
