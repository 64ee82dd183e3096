// What unlocking, saving, decrypting and merging leave in freed heap blocks:
// no vault key, in raw or Base64 form, and no password, long or short.
#include <string>
#include <vector>

#include "json/Base64.hpp"
#include "store/SecretWipe.hpp"
#include "tests/store/StoreTestSupport.hpp"
#include "tests/support/FreedBlocks.hpp"

using namespace pelisk;
using namespace pelisk::storetest;
using pelisk::testing::FreedBlockRecorder;

namespace {

// Short ones live inside the string objects themselves.
const std::string kOld = "Old-password-Hx7-long";
const std::string kNew = "Nw5short";
const std::string kRemote = "Remote-password-Kq2-long";

std::string historyPassword(int i) {
    return "hist-" + std::to_string(100 + i) + "-secret-pw";
}

VaultItemSecret secretWith(const std::string& password) {
    VaultItemSecret s = testSecret(password);
    for (int i = 0; i < 30; ++i) {
        PasswordHistoryEntry e;
        e.id = Uuid::random();
        e.previousPassword = historyPassword(i);
        e.changedAt = Date::fromMilliseconds(1700000000000 + i);
        e.reason = "r";
        s.passwordHistory.push_back(e);
    }
    return s;
}

class StoreSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        auto store = PXVaultStore::createNewVault(path, "pw", std::nullopt, std::nullopt, kLight);
        VaultItemSecret secret = secretWith(kOld);
        item = store->saveItem(testSummary("Mail"), secret);
        storewipe::wipe(secret);
        SecureBytesRef key = store->exportPrimaryMasterKeyForHardwareWrap();
        const Bytes raw = key->copyData();
        keyText = base64Encode(raw).substr(0, 24);
        keyBytes.assign(reinterpret_cast<const char*>(raw.data()), 16);
        key->wipe();
    }

    void expectNoneOf(const FreedBlockRecorder& recorder, const std::vector<std::string>& secrets) {
        for (const std::string& s : secrets) EXPECT_EQ(recorder.blocksHolding(s), 0) << s;
    }
    std::vector<std::string> everyPassword() const {
        std::vector<std::string> all = {kOld, kNew, kRemote};
        for (int i = 0; i < 30; ++i) all.push_back(historyPassword(i));
        return all;
    }

    TempDir dir;
    std::filesystem::path path = dir / "v.pxvault";
    VaultItemSummary item;
    std::string keyText;
    std::string keyBytes;
};

TEST_F(StoreSecrets, Unlock) {
    PXVaultStore store(path);
    FreedBlockRecorder recorder;
    store.unlock("pw", std::nullopt);
    recorder.stop();
    expectNoneOf(recorder, {keyText, keyBytes});
}

TEST_F(StoreSecrets, SaveWithAFullHistory) {
    PXVaultStore store(path);
    store.unlock("pw", std::nullopt);
    VaultItemSecret changed = secretWith(kNew);
    {
        FreedBlockRecorder recorder;
        store.saveItem(item, changed);
        recorder.stop();
        expectNoneOf(recorder, everyPassword());
        expectNoneOf(recorder, {keyText, keyBytes});
    }
    storewipe::wipe(changed);
    VaultItemSecret stored = store.decryptSecret(item.id);
    ASSERT_EQ(stored.passwordHistory.size(), 30u);
    EXPECT_EQ(stored.passwordHistory.front().previousPassword, kOld);
    storewipe::wipe(stored);
}

TEST_F(StoreSecrets, Decrypt) {
    PXVaultStore store(path);
    store.unlock("pw", std::nullopt);
    FreedBlockRecorder recorder;
    VaultItemSecret secret = store.decryptSecret(item.id);
    recorder.stop();
    EXPECT_EQ(secret.password, kOld);
    storewipe::wipe(secret);
    expectNoneOf(recorder, everyPassword());
}

TEST_F(StoreSecrets, Merge) {
    const auto copy = dir / "copy.pxvault";
    std::filesystem::copy_file(path, copy);
    {
        PXVaultStore other(copy);
        other.unlock("pw", std::nullopt);
        VaultItemSecret remote = secretWith(kRemote);
        other.saveItem(item, remote);
        storewipe::wipe(remote);
    }
    PXVaultStore store(path);
    store.unlock("pw", std::nullopt);
    FreedBlockRecorder recorder;
    EXPECT_EQ(store.mergeFromSyncedVault(copy).changed, 1);
    recorder.stop();
    expectNoneOf(recorder, everyPassword());
    expectNoneOf(recorder, {keyText, keyBytes});
}

}  // namespace
