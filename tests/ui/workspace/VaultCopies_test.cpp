// Merge and encrypted backup through the toolbar's entries.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <fstream>

#include "session/SyncService.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/workspace/ConflictCopyMergeSheet.hpp"
#include "ui/workspace/WorkspaceFixture.hpp"

namespace pelisk::testing {
namespace {

QByteArray bytesOf(const std::filesystem::path& p) {
    QFile f(QString::fromStdString(p.string()));
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

class VaultCopiesTest : public WorkspaceTest {
protected:
    void trigger(const char* action) {
        child<QToolButton>("importExportButton")->menu()->findChild<QAction*>(action)->trigger();
        // The session copies and merges on its worker.
        ASSERT_TRUE(pumpUntil([&] { return session->pendingFileOperations() == 0; }));
        settle();
    }
};

TEST_F(VaultCopiesTest, BackupIsTheVaultByteForByteMode600AndOpens) {
    openFixtureVault();
    const auto backup = dir.path() / "copies" / "Pelisk_EncryptedBackup.pxvault";
    std::filesystem::create_directories(backup.parent_path());
    { std::ofstream(backup) << "old"; }
    ::chmod(backup.c_str(), 0644);
    pickerAnswers->push_back(backup);
    trigger("encryptedBackupAction");
    EXPECT_EQ(pickerMessages->back().toStdString(), VaultCopyTransfers::backupPanelMessage);
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Đã lưu bản sao mã hóa AES-256-GCM an toàn!"));
    EXPECT_EQ(bytesOf(backup), bytesOf(vaultFile));
    struct stat st {};
    ASSERT_EQ(::stat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PXVaultStore copy(backup);
    EXPECT_EQ(copy.unlock(kPassword, std::nullopt).itemCount, 5);

    // A cancelled panel does nothing.
    session->notices().dismissToast();
    trigger("encryptedBackupAction");
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
}

TEST_F(VaultCopiesTest, BackupOntoTheOpenVaultIsRefused) {
    openFixtureVault();
    const QByteArray before = bytesOf(vaultFile);
    const auto link = dir.path() / "link.pxvault";
    std::filesystem::create_symlink(vaultFile, link);
    const auto hard = dir.path() / "hard.pxvault";
    std::filesystem::create_hard_link(vaultFile, hard);
    for (const auto& target : {vaultFile, link, hard}) {
        session->notices().closeErrorAlert();
        pickerAnswers->push_back(target);
        trigger("encryptedBackupAction");
        ASSERT_TRUE(session->notices().errorAlertMessage()) << target;
        EXPECT_NE(session->notices().errorAlertMessage()->find("chính tệp kho đang mở"), std::string::npos);
        EXPECT_EQ(bytesOf(vaultFile), before);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    EXPECT_NE(child<QMessageBox>("securityAlert"), nullptr);
    EXPECT_TRUE(session->unlock().isUnlocked());
    session->reloadSummaries();
    EXPECT_EQ(session->summaries().size(), 6u);
}

TEST_F(VaultCopiesTest, MergingACopyAfterOneEditReportsOne) {
    const auto f = openFixtureVault();
    const auto copy = dir.path() / "copy.pxvault";
    pickerAnswers->push_back(copy);
    trigger("encryptedBackupAction");
    ASSERT_EQ(session->notices().errorAlertMessage(), std::nullopt);
    {
        PXVaultStore other(copy);
        other.unlock(kPassword, std::nullopt);
        auto item = other.loadFullItem(f.wifi);
        item.summary.title = "Cafe Wi-Fi tầng 2";
        other.saveItem(item.summary, item.secret);
    }
    pickerAnswers->push_back(copy);
    trigger("mergeVaultAction");
    EXPECT_EQ(pickerMessages->back().toStdString(), VaultCopyTransfers::mergePanelMessage);
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Đã đồng bộ gộp 1 thay đổi thành công!"));
    EXPECT_NE(model()->rowOf(f.wifi), -1);
    EXPECT_EQ(model()->index(model()->rowOf(f.wifi)).data().toString(), "Cafe Wi-Fi tầng 2");

    // Again: nothing new.
    pickerAnswers->push_back(copy);
    trigger("mergeVaultAction");
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Đã đồng bộ gộp 0 thay đổi thành công!"));
}

TEST_F(VaultCopiesTest, MergingAnotherVaultShowsTheStoreError) {
    openFixtureVault();
    const auto other = dir.path() / "other.pxvault";
    writeVault(other, {makeSummary("Lạ")});
    pickerAnswers->push_back(other);
    trigger("mergeVaultAction");
    ASSERT_TRUE(session->notices().errorAlertMessage());
    EXPECT_FALSE(session->notices().errorAlertMessage()->empty());
    EXPECT_EQ(session->summaries().size(), 6u);
}

// Another copy renamed over the open vault: the alert names the conflict copy
// and its button merges it back.
TEST_F(VaultCopiesTest, AReplacedVaultFileOffersTheMergeOfItsConflictCopyInTheAlert) {
    openFixtureVault();
    const auto older = dir.path() / "older.pxvault";
    std::filesystem::copy_file(vaultFile, older);
    const auto kept = makeSummary("Lưu ngay trước khi bị thay");
    session->items().saveItem(kept, makeSecret("k"));
    ASSERT_TRUE(pelisk::testing::waitForSessionWork(*session));
    std::filesystem::rename(older, vaultFile);
    session->items().saveItem(makeSummary("Lưu sau"), makeSecret("s"));
    ASSERT_TRUE(pelisk::testing::waitForSessionWork(*session));
    settle();
    ASSERT_TRUE(session->sync().offeredConflictCopy().has_value());
    auto* merge = view->findChild<QPushButton*>(QStringLiteral("mergeConflictCopyButton"));
    ASSERT_NE(merge, nullptr);
    EXPECT_FALSE(merge->accessibleName().isEmpty());
    EXPECT_EQ(model()->rowOf(kept.id), -1);
    merge->click();
    settle();
    EXPECT_FALSE(session->sync().offeredConflictCopy().has_value());
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
    EXPECT_NE(model()->rowOf(kept.id), -1);
    ASSERT_TRUE(session->notices().statusBannerMessage().has_value());
    EXPECT_TRUE(session->notices().statusBannerMessage()->starts_with("Đã đồng bộ gộp"));
}

// A conflict copy the vault key does not open: the alert says so, and its
// button asks for the copy's own password and key file on a sheet, which
// says a wrong one and stays; the right one merges the copy and removes it.
class CopyOfAnotherKey : public VaultCopiesTest {
protected:
    // A conflict copy of another key beside the open vault, offered in the
    // alert, whose merge button was pressed.
    void offerAndPressMerge() {
        openFixtureVault();
        const std::string keyBytes(64, 'q');
        std::ofstream(keyfile) << keyBytes;
        copy = vaultFile.parent_path() / "Test.sync-conflict-20261227-101500-ZZZZZZZ.pxvault";
        {
            auto store = PXVaultStore::createNewVault(copy, "its-own-password", ByteView(asBytes(keyBytes)),
                                                      std::nullopt, Argon2idParams::interactiveTest());
            store->saveItem(makeSummary("Từ bản sao khác khóa"), makeSecret("x"));
        }
        session->sync().checkSyncedFolder();
        ASSERT_TRUE(pumpUntil([&] { return !session->sync().isSyncPassPending(); }));
        clock->advance(SyncService::foreignCopyGrace);
        ASSERT_TRUE(pumpUntil([&] { return session->sync().offeredConflictCopyNeedsOwnPassword(); }));
        settle();
        auto* alert = child<QMessageBox>("securityAlert");
        ASSERT_NE(alert, nullptr);
        EXPECT_NE(alert->text().indexOf(QString::fromStdString(copy.filename().string())), -1);
        auto* merge = view->findChild<QPushButton*>(QStringLiteral("mergeConflictCopyButton"));
        ASSERT_NE(merge, nullptr);
        merge->click();
        settle();
    }
    std::filesystem::path keyfile = dir.path() / "their.key";
    std::filesystem::path copy;
};

TEST_F(CopyOfAnotherKey, IsMergedWithItsOwnPasswordFromTheAlert) {
    offerAndPressMerge();
    ConflictCopyMergeSheet* const sheet = view->findChild<ConflictCopyMergeSheet*>();
    ASSERT_NE(sheet, nullptr);
    const QPointer<ConflictCopyMergeSheet> open(sheet);
    ASSERT_TRUE(sheet->isVisible());
    int finished = 0;
    QObject::connect(sheet, &ConflictCopyMergeSheet::mergeFinished, [&] { ++finished; });

    // The password alone does not open a copy sealed with a key file too.
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    QTest::keyClicks(sheet->passwordField()->input(), QStringLiteral("its-own-password"));
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->confirmButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
    ASSERT_FALSE(open.isNull());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->mergeError(), PXVaultError::invalidCredentials().errorDescription());
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("conflictCopyMergeError"))->isVisible());
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(model()->rowCount(), 5);

    pickerAnswers->push_back(keyfile);
    sheet->findChild<QPushButton*>(QStringLiteral("conflictCopyKeyfileButton"))->click();
    QTest::keyClicks(sheet->passwordField()->input(), QStringLiteral("its-own-password"));
    QTest::keyClick(sheet->passwordField()->input(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return open.isNull() || !sheet->isVisible(); }));
    settle();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(session->sync().offeredConflictCopy().has_value());
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Đã đồng bộ gộp 1 thay đổi thành công!"));
    const auto titles = listedTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Từ bản sao khác khóa"), titles.end());
}

TEST_F(CopyOfAnotherKey, ALockClosesTheSheetAndMergesNothing) {
    offerAndPressMerge();
    ConflictCopyMergeSheet* const sheet = view->findChild<ConflictCopyMergeSheet*>();
    ASSERT_NE(sheet, nullptr);
    const QPointer<ConflictCopyMergeSheet> open(sheet);
    QTest::keyClicks(sheet->passwordField()->input(), QStringLiteral("its-own"));
    session->unlock().lockNow(std::nullopt);
    settle();
    EXPECT_TRUE(open.isNull() || !sheet->isVisible());
    EXPECT_TRUE(std::filesystem::exists(copy));
}

}  // namespace
}  // namespace pelisk::testing
