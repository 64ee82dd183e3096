// A vault file image from a synchronised folder: header check, key slots,
// every record's summary and secret, attachments, and the merge into an open
// vault. The image is written to a private temporary folder and opened
// through SQLite like any vault file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzSupport.hpp"
#include "store/PXVaultStore.hpp"
#include "store/VaultFileFormat.hpp"

namespace fs = std::filesystem;
using namespace pelisk;

namespace {

fs::path scratchFolder() {
    const char* shm = "/dev/shm";
    std::string pattern = (fs::is_directory(shm) ? std::string(shm) : fs::temp_directory_path().string()) +
                          "/pelisk-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fuzz::violated("no temporary folder");
    return pattern;
}

struct Scratch {
    fs::path folder = scratchFolder();
    fs::path local = folder / "local.pxvault";
    fs::path synced = folder / "synced.pxvault";
    std::string localImage;

    Scratch() {
        fuzz::writeSeedVault(local, fuzz::sampleItems(), false, true);
        std::ifstream in(local, std::ios::binary);
        localImage.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Journals, WAL and shared-memory files a crafted header may ask for.
    void clear() {
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    }
};

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Every summary, secret and attachment the store lists.
void readEverything(PXVaultStore& store) {
    for (const auto& summary : store.allSummaries(true)) {
        fuzz::tolerating([&] { (void)store.loadFullItem(summary.id); });
        for (const auto& attachment : summary.attachments) {
            fuzz::tolerating([&] { (void)store.decryptAttachment(summary.id, attachment.id); });
        }
    }
}

// The stored cost, read the way the header check reads it.
bool hasLightCost(const fs::path& path) {
    bool light = false;
    fuzz::tolerating([&] {
        SqliteDatabase db(path, false);
        vaultfile::requireOwnSchema(db);
        const auto stored = vaultfile::readMeta(db, "kdf_params");
        const auto params = stored ? vaultfile::decodeKdfParams(*stored) : std::nullopt;
        light = params && fuzz::isLightCost(*params);
    });
    return light;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    static const SecureBytesRef key = fuzz::seedVaultKey();
    scratch.clear();
    writeFile(scratch.synced, data, size);
    writeFile(scratch.local, reinterpret_cast<const std::uint8_t*>(scratch.localImage.data()),
              scratch.localImage.size());

    {
        PXVaultStore synced(scratch.synced);
        fuzz::tolerating([&] {
            synced.unlockWithHardwareMasterKey(*key);
            readEverything(synced);
        });
        if (hasLightCost(scratch.synced)) {
            fuzz::tolerating([&] {
                synced.unlock(fuzz::kSeedPassword, std::nullopt);
                readEverything(synced);
            });
            fuzz::tolerating([&] { synced.unlock(fuzz::kSeedDecoyPassword, std::nullopt); });
        }
    }
    {
        // A merge adds or replaces and never deletes: the open vault keeps
        // opening with every item it had.
        PXVaultStore local(scratch.local);
        local.unlockWithHardwareMasterKey(*key);
        const std::size_t before = local.allSummaries(true).size();
        fuzz::tolerating([&] { (void)local.mergeFromSyncedVault(scratch.synced); });
        local.lockVault();
        local.unlockWithHardwareMasterKey(*key);
        if (local.allSummaries(true).size() < before) fuzz::violated("a merge lost items of the open vault");
    }
    return 0;
}
