#include "FuzzSupport.hpp"

#include <cstdio>
#include <cstdlib>

#include "model/ModelSamples.hpp"
#include "store/PXVaultStore.hpp"
#include "store/SqliteDatabase.hpp"
#include "store/VaultFileFormat.hpp"

namespace pelisk::fuzz {

SecureBytesRef seedVaultKey() {
    const Bytes key(vaultfile::kVaultKeySize, 0x5A);
    return SecureBytes::fromBytes(key);
}

bool isLightCost(const Argon2idParams& params) {
    return params.iterations <= kSeedCost.iterations && params.memoryKiB <= kSeedCost.memoryKiB;
}

namespace {

FullVaultItem item(int id, VaultItemCategory category, std::string title, std::int64_t revision,
                   VaultCategoryDetails details) {
    FullVaultItem made;
    made.summary.id = testing::uuid(id);
    made.summary.category = category;
    made.summary.title = std::move(title);
    made.summary.revision = revision;
    made.summary.createdAt = testing::kDate;
    made.summary.updatedAt = testing::kDate;
    made.secret.details = std::move(details);
    return made;
}

}  // namespace

std::vector<FullVaultItem> sampleItems() {
    using namespace pelisk::testing;
    std::vector<FullVaultItem> items{sampleItem()};

    auto& login = items.emplace_back(item(20, VaultItemCategory::login, "Ngân hàng", 2, sampleLogin()));
    login.summary.primaryURL = "https://bank.example/login?x=1";
    login.secret.password = "hunter2";
    login.secret.totpSecret = "otpauth://totp/Bank:alice?secret=JBSWY3DPEHPK3PXP&issuer=Bank&digits=8";

    auto& wifi = items.emplace_back(item(21, VaultItemCategory::wifi, "Quán cà phê", 1, sampleWifi()));
    wifi.summary.isTrashed = true;

    auto& database = items.emplace_back(item(22, VaultItemCategory::database, "CSDL", 3, sampleDatabase()));
    database.secret.password = "db-pass";
    return items;
}

void writeSeedVault(const std::filesystem::path& path, const std::vector<FullVaultItem>& items,
                    bool withDecoy, bool withAttachment) {
    std::filesystem::remove(path);
    const SecureBytesRef key = seedVaultKey();
    Uuid::Raw raw{};
    raw.fill(0x11);
    const Uuid vaultID(raw);
    {
        SqliteDatabase db(path, true);
        // Small pages keep the seed files small and give the mutator
        // overflow pages to work on.
        db.exec("PRAGMA page_size = 1024;");
        for (const char* pragma : vaultfile::kCreatePragmas) db.exec(pragma);
        db.exec(vaultfile::kSchema);
        vaultfile::insertMeta(db, "magic", PXVaultStore::magicBytes);
        vaultfile::insertMeta(db, "vault_uuid", ByteView(vaultID.raw().data(), vaultID.raw().size()));
        vaultfile::insertMeta(db, "kdf_params", vaultfile::encodeKdfParams(kSeedCost));
        vaultfile::writeKeySlot(db, 0, kSeedPassword, std::nullopt, *key, false, vaultID, kSeedCost);
        vaultfile::writeSentinelRecord(db, *key, 0, vaultID);
        if (withDecoy) {
            const SecureBytesRef decoy = SecureBytes::generatingRandom(vaultfile::kVaultKeySize);
            vaultfile::writeKeySlot(db, 1, kSeedDecoyPassword, std::nullopt, *decoy, true, vaultID,
                                    kSeedCost);
            vaultfile::writeSentinelRecord(db, *decoy, 1, vaultID);
            decoy->wipe();
        } else {
            vaultfile::writeRandomChaffSlot(db, 1);
        }
        vaultfile::writeChaffRecords(db, 2, vaultID);
    }
    PXVaultStore store(path);
    store.unlockWithHardwareMasterKey(*key);
    for (const auto& item : items) store.saveItem(item.summary, item.secret);
    if (withAttachment && !items.empty()) {
        const std::string content = "tệp đính kèm\n";
        store.addAttachment(items.front().id(), "note.txt", "text/plain", asBytes(content));
    }
    store.lockVault();
    key->wipe();
}

void violated(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace pelisk::fuzz
