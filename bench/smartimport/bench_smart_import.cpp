// Smart import of a 5,000-row browser export into a vault of 10,000 items:
// the whole run (parse, classify, match against every held item, save in
// batches, link), three runs, each into a fresh copy of the filled vault.
// The rows are new accounts, with every tenth row an account the vault
// already holds under a new password, so both the insert and the update
// path are timed. Each copy is on the disk before its import starts.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "BenchSmoke.hpp"
#include "BenchVaultFill.hpp"
#include "smartimport/SmartImport.hpp"
#include "store/PXVaultStore.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

Bytes chromeExport(std::size_t rows) {
    std::string csv = "name,url,username,password,note\n";
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        if (i % 10 == 0) {
            csv += "login.example" + std::to_string(i % 97) + ".com,https://login.example" +
                   std::to_string(i % 97) + ".com/signin,user" + n + "@example.com,rotated-" + n + ",\n";
        } else {
            csv += "shop" + n + ".example.org,https://shop" + n + ".example.org/login,buyer" + n +
                   "@mail.example.net,pw-" + n + "-x9!,imported from the browser\n";
        }
    }
    return Bytes(csv.begin(), csv.end());
}

// A user's vault is already on the disk when they import: the fresh copy is
// flushed first, so the import's own sync does not also write the copy.
void flushToDisk(const std::filesystem::path& path) {
    for (const auto& p : {path, path.parent_path()}) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    const std::size_t items = smoke ? 100 : 10000, rows = smoke ? 50 : 5000;
    ScratchDir dir;
    const auto master = dir / "master.pxvault";
    SecureBytesRef key;
    {
        auto store = PXVaultStore::createNewVault(master, "bench", std::nullopt, std::nullopt,
                                                  Argon2idParams::interactiveTest());
        key = store->exportPrimaryMasterKeyForHardwareWrap();
    }
    fillVault(master, *key, items);
    const Bytes csv = chromeExport(rows);

    std::vector<double> runs;
    SmartImportReport report;
    for (int r = 0; r < (smoke ? 1 : 3); ++r) {
        const auto path = dir / ("run" + std::to_string(r) + ".pxvault");
        std::filesystem::copy_file(master, path);
        flushToDisk(path);
        PXVaultStore store(path);
        store.unlockWithHardwareMasterKey(*key);
        const auto start = std::chrono::steady_clock::now();
        report = SmartItemClassifier::smartImportIntoStore(csv, store, false);
        runs.push_back(millisecondsSince(start));
        if (store.allSummaries(false).size() != items + static_cast<std::size_t>(report.insertedNewCount)) {
            std::fprintf(stderr, "unexpected item count\n");
            return 1;
        }
    }
    key->wipe();
    std::printf("smart import, %zu rows into %zu items: median %.0f ms, best %.0f ms (target <= 500 ms)\n",
                rows, items, median(runs), *std::min_element(runs.begin(), runs.end()));
    std::printf("report: %lld new, %lld updated, %lld unchanged, %lld linked\n",
                static_cast<long long>(report.insertedNewCount),
                static_cast<long long>(report.updatedExistingCount),
                static_cast<long long>(report.skippedDuplicateCount),
                static_cast<long long>(report.autoLinkedDependenciesCount));
    return 0;
}
