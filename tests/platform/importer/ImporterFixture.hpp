#pragma once
// An unlocked session over a real vault under a private HOME and XDG tree,
// and a coordinator watching that HOME's folders.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <fstream>
#include <sstream>

#include "base/BackgroundRelease.hpp"
#include "coordinators/importer/AutoImportCoordinator.hpp"
#include "platform/importer/ExportRadar.hpp"
#include "session/SessionFixture.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk::testing {

inline std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string chromeExport() {
    return readText(std::filesystem::path(PELISK_TEST_FIXTURES) / "importer" / "chrome-3-rows.csv");
}

inline void writeText(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Descriptors of this process that are inotify instances, once every close
// handed to the release thread has run.
inline int openInotifyDescriptors() {
    pelisk::waitForBackgroundReleases();
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(e.path(), ec);
        if (!ec && target.string() == "anon_inode:inotify") ++n;
    }
    return n;
}

class ImporterTest : public SessionTest {
protected:
    ImporterTest() {
        ::setenv("HOME", (dir.path() / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        std::filesystem::create_directories(downloads);
        std::filesystem::create_directories(dir.path() / "home/Desktop");
        std::filesystem::create_directories(dir.path() / "home/Documents");
        unlockedWith({});
    }
    ~ImporterTest() override { coordinator.reset(); }

    AutoImportServices services() {
        AutoImportServices s;
        s.discoverSources = [] { return std::vector<ExternalCredentialSource>{}; };
        s.launch = [this](const ExternalCredentialSource& source) -> std::optional<std::int64_t> {
            launched.push_back(source.id);
            return launchPid;
        };
        s.bringToFront = [this] { ++broughtToFront; };
        s.bridgeDelayMilliseconds = 10;
        return s;
    }
    AutoImportCoordinator& makeCoordinator() {
        coordinator = std::make_unique<AutoImportCoordinator>(*session, services());
        return *coordinator;
    }
    bool spinUntilDone(int ms = 10000) {
        return spinUntil(
            [&] {
                const auto k = coordinator->state().kind;
                return k == AutoImportCoordinator::RadarState::Case::completed ||
                       k == AutoImportCoordinator::RadarState::Case::failed;
            },
            ms);
    }

    std::filesystem::path downloads = dir.path() / "home" / "Downloads";
    std::vector<std::string> launched;
    std::optional<std::int64_t> launchPid;
    int broughtToFront = 0;
    std::unique_ptr<AutoImportCoordinator> coordinator;
};

}  // namespace pelisk::testing
