// The item page's attachments: names that are not UTF-8, the private round
// trip, the progress of a transfer, a failed removal, a save after a lock.
#include <QCryptographicHash>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <fstream>
#include <future>
#include <sys/stat.h>

#include "crypto/TOTPGenerator.hpp"
#include "ui/PeliskButtonStyle.hpp"
#include "ui/item/ItemDetailPage.hpp"
#include "ui/item/ItemPageFixture.hpp"
#include "ui/item/ItemRows.hpp"

namespace pelisk::testing {
namespace {

// Reads the whole file into memory and gives the digest as 64 hex digits. An empty string, which
// no digest equals, stands for a file that could not be opened.
std::string sha256Of(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

// File names are bytes to the file system: names that are not UTF-8 cross
// the file-chooser seam unchanged, both to read an attachment and to write it out.
TEST_F(ItemPageTest, AttachmentFileNamesThatAreNotUTF8OpenAndSaveAsTheyAre) {
    const auto ids = open({makeItem("Máy chủ", VaultItemCategory::login, LoginDetails{"an", {}})});
    makeView();
    select(ids[0]);
    // 0xE9 would start a three-byte UTF-8 sequence, but the "n" after it cannot continue one, and
    // 0xFF never occurs in UTF-8. The name of the saved copy below is built the same way with 0xE0
    // and 0xFE.
    const std::filesystem::path source = dir.path() / std::string("ch\xe9ng-ch\xff.pem");
    {
        std::ofstream out(source, std::ios::binary);
        out << "not UTF-8 in the name, bytes inside";
    }
    // Queued before the click, because the chooser answers at once and an empty queue counts as
    // cancelled.
    files->answers.push_back(source);
    click(QStringLiteral("attachFileButton"));
    ASSERT_TRUE(pumpUntil([&] { return !toast().empty(); }));
    settle();
    ASSERT_EQ(session->summaries().front().attachments.size(), 1u);
    // Compared as raw bytes: a name that went through a Unicode string on the way would come back
    // changed.
    EXPECT_EQ(session->summaries().front().attachments[0].fileName, source.filename().string());

    const std::filesystem::path saved = dir.path() / std::string("b\xe0n-sao-\xfe.pem");
    files->answers.push_back(saved);
    // The toast of the adding is still up. Without clearing it the next wait would end at once,
    // before the copy is written.
    session->notices().setStatusBannerMessage(std::nullopt);
    click(QStringLiteral("attachmentSave0"));
    ASSERT_TRUE(pumpUntil([&] { return !toast().empty(); }));
    settle();
    ASSERT_TRUE(std::filesystem::exists(saved)) << "written under exactly the bytes chosen";
    EXPECT_EQ(sha256Of(saved), sha256Of(source));
}

TEST_F(ItemPageTest, AttachmentRoundTripsPrivatelyAndADamagedChunkWritesNothing) {
    const auto ids = open({makeItem("Máy chủ", VaultItemCategory::login, LoginDetails{"an", {}})});
    makeView();
    select(ids[0]);
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("attachmentsEmpty")), nullptr);

    const auto source = dir.path() / "cert.pem";
    {
        std::ofstream out(source, std::ios::binary);
        // Writes 5 * 1024 * 1024 / 4 = 1,310,720 counters of 4 bytes, which is 5 MiB. The counter
        // never repeats, so chunks put together in the wrong order would change the digest. The
        // size also has to be enough for a chunk with index 3, which is damaged later; without one
        // that UPDATE would succeed and change nothing.
        for (int i = 0; i < 5 * 1024 * 1024 / 4; ++i) out.write(reinterpret_cast<const char*>(&i), 4);
    }
    files->answers.push_back(source);
    click(QStringLiteral("attachFileButton"));
    // The session reads and seals the file on its worker.
    ASSERT_TRUE(pumpUntil([&] { return !toast().empty(); }));
    settle();
    EXPECT_EQ(toast(), "Đã mã hóa tệp đính kèm \"cert.pem\"");
    EXPECT_EQ(text(QStringLiteral("attachmentName0")), QStringLiteral("cert.pem"));
    ASSERT_EQ(session->summaries().front().attachments.size(), 1u);
    EXPECT_EQ(session->summaries().front().attachments[0].mimeType, "application/octet-stream");

    const auto saved = dir.path() / "out" / "copy.pem";
    // The folder is made here, so the save only has to create the file in it.
    std::filesystem::create_directories(saved.parent_path());
    files->answers.push_back(saved);
    click(QStringLiteral("attachmentSave0"));
    // The chooser is offered the attachment's own name, while the toast further down carries the
    // name that was chosen.
    EXPECT_EQ(files->proposedNames.back(), QStringLiteral("cert.pem"));
    // The toast of the adding still stands, so the wait is for a different text, not for any text.
    ASSERT_TRUE(pumpUntil([&] { return toast() != "Đã mã hóa tệp đính kèm \"cert.pem\""; }));
    EXPECT_EQ(toast(), "Đã giải mã tệp ra \"copy.pem\"");
    EXPECT_EQ(sha256Of(saved), sha256Of(source));
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    // The decrypted copy is readable and writable for its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The cleared chunk keeps its length and no longer decrypts. It is not the first one, so the
    // failure comes when earlier chunks may already have been decrypted, and still no file may be
    // left under the chosen name.
    sql(vaultFile,
        "UPDATE vault_attachments SET chunk_ct = zeroblob(length(chunk_ct)) WHERE chunk_index = 3;");
    const auto damaged = dir.path() / "out" / "damaged.pem";
    files->answers.push_back(damaged);
    // Cleared so that the empty toast checked below proves that no success was reported.
    session->notices().setStatusBannerMessage(std::nullopt);
    click(QStringLiteral("attachmentSave0"));
    ASSERT_TRUE(pumpUntil([&] { return session->notices().errorAlertMessage().has_value(); }));
    EXPECT_EQ(toast(), "");
    EXPECT_FALSE(std::filesystem::exists(damaged));

    // Removal works for the damaged attachment too, as it does not depend on decrypting it.
    click(QStringLiteral("attachmentRemove0"));
    ASSERT_TRUE(pumpUntil([&] { return toast() == "Đã gỡ tệp đính kèm"; }));
    // The page is drawn again once the item's secret is read again, which the
    // reader may bring a moment later.
    EXPECT_TRUE(
        pumpUntil([&] { return view->findChild<QWidget*>(QStringLiteral("attachmentsEmpty")) != nullptr; }));
    EXPECT_EQ(toast(), "Đã gỡ tệp đính kèm");
}

// An attachment going in or out shows on its item's page, also after the
// page was rebuilt, and the line goes once the session reported the end.
TEST_F(ItemPageTest, AttachmentTransferShowsItsProgressOnItsItemsPageUntilTheSessionReports) {
    const auto ids = open({makeItem("Máy chủ", VaultItemCategory::login, LoginDetails{"an", {}}),
                           makeItem("Khác", VaultItemCategory::login, LoginDetails{"bình", {}})});
    // 3 * 1,048,576 = 3,145,728 bytes.
    const std::int64_t size = std::int64_t{3} << 20;
    Bytes payload(static_cast<std::size_t>(size));
    // The cast keeps i * 7 modulo 256: index 36 gives 252, index 37 gives 259 - 256 = 3. As 7 is
    // odd, all 256 byte values appear before the pattern repeats.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    // Goes straight to the store, past the session, so the summaries have to be reloaded before
    // the page can show the attachment.
    const auto stored =
        storeOf(*session).addAttachment(ids[0], "key.pem", "application/octet-stream", payload);
    session->reloadSummaries();
    const auto source = dir.path() / "cert.pem";
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(payload.data()),
                  static_cast<std::streamsize>(payload.size()));
    }
    makeView();

    // One transfer in each direction. start calls the view directly, with no chooser between, and
    // toastAfter is the text that marks the end of the transfer.
    struct Case {
        const char* name;
        std::function<void()> start;
        QString text;
        std::string toastAfter;
    };
    const std::vector<Case> cases = {
        {"adding", [&] { view->attachFile(source); }, QStringLiteral("Đang mã hóa tệp đính kèm cert.pem…"),
         "Đã mã hóa tệp đính kèm \"cert.pem\""},
        {"saving",
         [&] { view->saveAttachmentTo(ids[0], stored.id, session->sessionEpoch(), dir.path() / "copy.pem"); },
         QStringLiteral("Đang giải mã tệp ra copy.pem…"), "Đã giải mã tệp ra \"copy.pem\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(ids[0]);
        const auto* row = view->findChild<QWidget*>(QStringLiteral("attachmentProgressRow"));
        ASSERT_NE(row, nullptr);
        // The row is part of the page at rest, only hidden.
        EXPECT_TRUE(row->isHidden());

        // The worker is held, so the transfer waits at its start.
        std::promise<void> release;
        auto held = release.get_future().share();
        // The job blocks the worker until release is set. If an ASSERT below leaves the test
        // early, destroying the promise also makes the future ready, so wait() returns and the
        // worker is not stuck when the session is torn down.
        ASSERT_TRUE(runStoreDerivationOf(
            *session, [held](PXVaultStore&) { held.wait(); }, [](std::exception_ptr) {}));
        session->notices().setStatusBannerMessage(std::nullopt);
        c.start();
        auto* bar = view->findChild<QProgressBar*>(QStringLiteral("attachmentProgress"));
        ASSERT_NE(bar, nullptr);
        // The row is looked up again instead of using the pointer from above, since the page may
        // have been rebuilt in between.
        EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("attachmentProgressRow"))->isHidden());
        EXPECT_EQ(text(QStringLiteral("attachmentProgressText")), c.text);
        EXPECT_EQ(bar->accessibleName(), c.text);
        // Still zero, as the held worker has not handled a byte.
        EXPECT_EQ(bar->value(), 0);

        // Another item's page has no line; back on the item it is there again.
        select(ids[1]);
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("attachmentProgressRow"))->isHidden());
        select(ids[0]);
        // Selecting another item and coming back rebuilds the page, so the earlier bar may be gone
        // and is not touched again.
        bar = view->findChild<QProgressBar*>(QStringLiteral("attachmentProgress"));
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("attachmentProgressRow"))->isHidden());
        EXPECT_EQ(text(QStringLiteral("attachmentProgressText")), c.text);

        // Attached to the bar found last and before the worker is let go; otherwise the values
        // would be missed.
        QSignalSpy values(bar, &QProgressBar::valueChanged);
        release.set_value();
        ASSERT_TRUE(pumpUntil([&] { return toast() == c.toastAfter; }));
        settle();
        // The whole file was counted before the end came.
        ASSERT_FALSE(values.isEmpty());
        // The signal's only argument is the new value, so the last one reported has to be the full
        // bar.
        EXPECT_EQ(values.last().at(0).toInt(), ItemDetailPage::kTransferSteps);
        EXPECT_FALSE(view->attachmentTransfer().has_value());
        const auto* after = view->findChild<QWidget*>(QStringLiteral("attachmentProgressRow"));
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(after->isHidden());
    }

    // A transfer that ends in a failure takes its line away too.
    std::filesystem::remove(source);
    // The source file was just deleted, so the transfer fails on reading it and ends in an alert.
    view->attachFile(source);
    ASSERT_TRUE(pumpUntil([&] { return session->notices().errorAlertMessage().has_value(); }));
    settle();
    EXPECT_FALSE(view->attachmentTransfer().has_value());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("attachmentProgressRow"))->isHidden());
}

TEST_F(ItemPageTest, AFailedRemovalIsAnAlertNotASuccessToast) {
    const auto ids = open({makeItem("Máy chủ", VaultItemCategory::login, LoginDetails{"an", {}})});
    const auto meta =
        storeOf(*session).addAttachment(ids[0], "key.pem", "application/octet-stream", asBytes("KEY"));
    session->reloadSummaries();
    makeView();
    select(ids[0]);
    session->notices().setStatusBannerMessage(std::nullopt);
    // Only the store is locked, not the session, so the request still gets as far as the store and
    // is refused there.
    storeOf(*session).lockVault();  // the store refuses from here on
    view->removeAttachment(meta);
    ASSERT_TRUE(pumpUntil([&] { return session->notices().errorAlertMessage().has_value(); }));
    settle();
    EXPECT_EQ(session->notices().errorAlertMessage().value_or(""),
              "Kho mật khẩu đang khóa. Vui lòng mở khóa trước.");
    // The banner was cleared before the removal, so an empty toast means that no success was
    // announced.
    EXPECT_EQ(toast(), "");
}

TEST_F(ItemPageTest, SavingAnAttachmentAfterTheVaultLockedWritesNothing) {
    auto item = makeItem("Máy chủ", VaultItemCategory::login, LoginDetails{"an", {}});
    const auto ids = open({item});
    const auto meta =
        storeOf(*session).addAttachment(ids[0], "key.pem", "application/octet-stream", asBytes("KEY"));
    session->reloadSummaries();
    makeView();
    select(ids[0]);
    // Taken while the vault is open and used after the lock, like a save whose chooser was
    // answered too late.
    const auto epoch = session->sessionEpoch();
    session->unlock().lockNow(std::nullopt);
    const auto target = dir.path() / "late.pem";
    view->saveAttachmentTo(ids[0], meta.id, epoch, target);
    // There is no toast or alert to wait for here, so the events are only let through before the
    // look at the disk.
    settle();
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace pelisk::testing
