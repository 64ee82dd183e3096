/*
 * Drives the plaintext export gate over a real vault file and checks who may export and what
 * reaches the disk. A run goes from open(), which makes the vault and its session, to openGate(),
 * then type() and confirm(). It ends in an error on the gate, or in a toast or alert from the
 * session and a look at the target file. Paths for the file chooser are queued in files->answers
 * before the step that asks for one. The gate goes away once its export ended, so waits follow it
 * through alive.
 */
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <fstream>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/item/ItemPageFixture.hpp"
#include "ui/item/PlaintextExportGate.hpp"

namespace pelisk::testing {
namespace {

class ExportGateTest : public ItemPageTest {
protected:
    // Runs before the base destructor, so a gate still open goes while the session it was built on
    // exists. If the gate is already gone, alive is null and the delete does nothing.
    ~ExportGateTest() override { delete alive.data(); }

    // Needs a session, so open() comes first. A second call overwrites gate and alive, so the
    // earlier gate should be gone by then or the destructor no longer reaches it.
    PlaintextExportGate& openGate(PlaintextExportFormat format) {
        gate = new PlaintextExportGate(session->transfers(), format, files);
        alive = gate;
        gate->setLocale(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
        gate->open();
        return *gate;
    }
    void type(const QString& text) { gate->passwordField()->setText(text); }
    // Confirms and waits for the derivation (and answers a step-up prompt).
    void confirm() {
        // A failed ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(gate->confirmButton()->isEnabled());
        gate->confirmButton()->click();
        // The order matters: alive is asked first, because gate dangles once the object is
        // destroyed. The other ways out are a refusal, a hidden gate and a step-up prompt that
        // waits for its answer.
        pumpUntil(
            [&] { return alive.isNull() || gate->exportAuthError() || gate->isHidden() || stepUp->pending; });
        // A null exception pointer stands for an approved prompt; the export then goes on.
        if (stepUp->pending) stepUp->answer(nullptr);
        // The session writes the export on its worker; the gate goes when it ends.
        pumpUntil([&] { return alive.isNull() || gate->exportAuthError(); });
        settle();
    }
    // Gives an empty string for a file that cannot be opened, so a missing and an empty file look
    // the same here.
    std::string readFile(const std::filesystem::path& p) {
        QFile f(QString::fromStdString(p.string()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll().toStdString();
    }
    PlaintextExportGate* gate = nullptr;  // valid while alive holds it
    // Becomes null by itself when the gate is destroyed, which is how confirm() sees the end of an
    // export.
    QPointer<PlaintextExportGate> alive;
};

// The trashed third item is why a full export of this vault counts 2 and not 3. "Một" comes first,
// so its id is the first one open() returns.
std::vector<Item> twoItemsAndATrashedOne() {
    auto a = makeItem("Một", VaultItemCategory::login, LoginDetails{"a", {}});
    auto b = makeItem("Hai", VaultItemCategory::login, LoginDetails{"b", {}});
    auto c = makeItem("Rác", VaultItemCategory::login, LoginDetails{"c", {}});
    c.summary.isTrashed = true;
    return {a, b, c};
}

TEST_F(ExportGateTest, WrongPasswordKeepsTheSheetWithItsLineAndAnEmptyField) {
    open(twoItemsAndATrashedOne());
    openGate(PlaintextExportFormat::json);
    EXPECT_FALSE(gate->confirmButton()->isEnabled());
    type(QStringLiteral("sai"));
    EXPECT_TRUE(gate->confirmButton()->isEnabled());
    confirm();
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(gate->exportAuthError().value_or(""),
              "Master Password của Kho không chính xác! Từ chối trích xuất dữ liệu.");
    EXPECT_TRUE(gate->passwordField()->text().isEmpty());
    EXPECT_FALSE(gate->confirmButton()->isEnabled());
    EXPECT_FALSE(gate->isHidden());
    // Neither the file chooser nor the step-up prompt was reached: a wrong password ends the run
    // before both.
    EXPECT_TRUE(files->proposedNames.empty());
    EXPECT_EQ(stepUp->reasons.size(), 0u);

    // The line is shown in the gate's language; the session's text stays the key.
    auto* line = gate->findChild<QLabel*>(QStringLiteral("exportGateError"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(),
              QStringLiteral("Master Password của Kho không chính xác! Từ chối trích xuất dữ liệu."));
    // The same gate changes its language, and the second refusal has to come out in English from
    // the same Vietnamese key.
    gate->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    type(QStringLiteral("vẫn sai"));
    confirm();
    EXPECT_EQ(line->text(),
              QStringLiteral("The vault's Master Password is not correct! The export is refused."));
    // isVisibleTo() asks only whether the line itself is hidden inside the gate, whatever the
    // window's own state.
    EXPECT_TRUE(line->isVisibleTo(gate));
}

TEST_F(ExportGateTest, RightPasswordWritesAPrivateFileWithEveryLiveItem) {
    struct Case {
        PlaintextExportFormat format;
        const char* name;
    };
    for (const Case c : {Case{PlaintextExportFormat::json, "Pelisk_Plaintext.json"},
                         Case{PlaintextExportFormat::csv, "Pelisk_Plaintext.csv"}}) {
        SCOPED_TRACE(c.name);
        // Each pass starts with a new session. The view is dropped before the session, since it
        // would be built from the session's parts.
        view.reset();
        session.reset();
        files->proposedNames.clear();
        open(twoItemsAndATrashedOne());
        const auto target = dir.path() / c.name;
        {
            // The target exists beforehand, with other content and readable by everyone, so the
            // checks below show that an export replaces the content and also narrows the mode from
            // 0644 to 0600.
            std::ofstream old(target);
            old << "old";
        }
        ::chmod(target.c_str(), 0644);
        files->answers.push_back(target);
        openGate(c.format);
        type(QString::fromUtf8(kPassword));
        confirm();
        EXPECT_EQ(stepUp->reasons.back(), "Chạm vân tay lần cuối để phê duyệt xuất tệp văn bản rõ");
        ASSERT_EQ(files->proposedNames.size(), 1u);
        EXPECT_EQ(files->proposedNames[0], QString::fromUtf8(c.name));
        EXPECT_EQ(toast(), "Đã xuất 2 mục (hãy xóa tệp này ngay sau khi chuyển xong!)");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        char value[16] = {};
        const auto n = ::getxattr(target.c_str(), "user.xdg.robots.backup", value, sizeof value);
        // A file system without extended attributes answers ENOTSUP and the check is skipped. Any
        // other failure gives n = -1, which max() turns into an empty string, so the comparison
        // with "false" fails. On success n is 5, the length without a terminating zero.
        if (n >= 0 || errno != ENOTSUP) {
            EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "false");
        }
        const std::string content = readFile(target);
        if (c.format == PlaintextExportFormat::json) {
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(content)).array().size(), 2);
        } else {
            EXPECT_EQ(content.substr(0, content.find('\n')), "Title,URL,Username,Password,Notes,OTPAuth");
            // A header and two rows make three lines, and two line breaks mean that none follows
            // the last row.
            EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2);
        }
        settle();
        EXPECT_TRUE(alive.isNull());  // gone once the export ended
    }
}

TEST_F(ExportGateTest, KeyFileVaultAsksForTheKeyFile) {
    const auto keyfile = dir.path() / "Test.pxkey";
    {
        std::ofstream out(keyfile, std::ios::binary);
        out << "64 bytes of a key file, or any other non-empty content will do.";
    }
    open(twoItemsAndATrashedOne(), {}, keyfile);
    ASSERT_TRUE(session->unlock().unlockedWithKeyfile());
    openGate(PlaintextExportFormat::csv);
    type(QString::fromUtf8(kPassword));
    // Clicked directly, without confirm(): this refusal is expected after settle() alone, with no
    // derivation to wait for.
    gate->confirmButton()->click();
    settle();
    EXPECT_EQ(gate->exportAuthError().value_or(""),
              "Kho này được mở bằng tệp khóa: hãy chọn tệp khóa của Kho để mở chốt xuất dữ liệu.");

    touchID->biometricsAvailable = false;
    const auto target = dir.path() / "out.csv";
    // The chooser takes its answers in order, so the key file is queued and used up by the click
    // before the export target is added.
    files->answers.push_back(keyfile);  // the key-file chooser
    gate->findChild<QPushButton*>(QStringLiteral("exportGateKeyfileButton"))->click();
    EXPECT_EQ(gate->keyfilePath(), std::optional<std::filesystem::path>(keyfile));
    files->answers.push_back(target);
    type(QString::fromUtf8(kPassword));
    confirm();
    EXPECT_TRUE(stepUp->reasons.empty());
    EXPECT_EQ(toast(), "Đã xuất 2 mục (hãy xóa tệp này ngay sau khi chuyển xong!)");
    EXPECT_TRUE(std::filesystem::exists(target));
}

// The vault holds both sets of items, but the session was unlocked with the decoy password. The
// main password is then refused with the same line as any wrong one, and the decoy password
// exports its single item.
TEST_F(ExportGateTest, DecoySessionExportsOnlyTheDecoysItems) {
    auto decoy = makeItem("Mồi", VaultItemCategory::login, LoginDetails{"m", {}});
    open(twoItemsAndATrashedOne(), {decoy}, std::nullopt, kDecoyPassword);
    touchID->biometricsAvailable = false;
    // Comes out as json as long as the name proposed for json ends in "json"; the result is parsed
    // as JSON further down.
    openGate(
        PlaintextExportGate::proposedFileName(PlaintextExportFormat::json).endsWith(QStringLiteral("json"))
            ? PlaintextExportFormat::json
            : PlaintextExportFormat::csv);
    type(QString::fromUtf8(kPassword));
    confirm();
    EXPECT_EQ(gate->exportAuthError().value_or(""),
              "Master Password của Kho không chính xác! Từ chối trích xuất dữ liệu.");
    const auto target = dir.path() / "decoy.json";
    files->answers.push_back(target);
    type(QString::fromUtf8(kDecoyPassword));
    confirm();
    EXPECT_EQ(toast(), "Đã xuất 1 mục (hãy xóa tệp này ngay sau khi chuyển xong!)");
    const auto items = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(target))).array();
    ASSERT_EQ(items.size(), 1);
    // Searching the raw bytes works because the title is written as plain UTF-8, not as escapes.
    EXPECT_NE(readFile(target).find("Mồi"), std::string::npos);
    EXPECT_EQ(readFile(target).find("Một"), std::string::npos);
}

TEST_F(ExportGateTest, AnItemThatCannotBeReadMakesAPartialExportAnAlert) {
    // Written and unlocked first, since the damaged record is named by its id.
    const auto ids = open(twoItemsAndATrashedOne());
    // The session lets go of the vault before sql() changes the file underneath it.
    view.reset();
    session.reset();
    const Uuid first = ids[0];
    const std::string hex = toHex(ByteView(first.raw().data(), first.raw().size()));
    // zeroblob(length(...)) keeps the size and clears only the bytes, so the record is still
    // listed and counted but its secret no longer decrypts.
    sql(vaultFile,
        ("UPDATE vault_records SET secret_ct = zeroblob(length(secret_ct)) WHERE record_id = X'" + hex + "';")
            .c_str());
    settings->setString(SettingsKeys::activeVaultPath, vaultFile.string());
    // Built by hand, since open() would write a new vault in place of the damaged one.
    session = std::make_unique<VaultSessionController>(
        fakeSessionServices(settings, localizer.get(), clock, touchID, stepUp, clipboard, autoLock));
    unlockSession(kPassword);
    touchID->biometricsAvailable = false;
    const auto target = dir.path() / "partial.json";
    files->answers.push_back(target);
    openGate(PlaintextExportFormat::json);
    type(QString::fromUtf8(kPassword));
    confirm();
    EXPECT_EQ(session->notices().errorAlertMessage().value_or(""),
              "Chỉ xuất được 1 trên 2 mục: các mục còn lại không giải mã được và không có trong tệp.");
    // No success toast next to the alert, although the file was written with the one readable
    // item.
    EXPECT_EQ(toast(), "");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(readFile(target))).array().size(), 1);
}

TEST_F(ExportGateTest, VaultLockedBeforeTheFileIsChosenWritesNothingAndSaysSo) {
    open(twoItemsAndATrashedOne());
    openGate(PlaintextExportFormat::json);
    // Taken before the lock and handed to writeExport() afterwards, as when the vault locks while
    // the file chooser is still open.
    const auto epoch = session->sessionEpoch();
    session->unlock().lockNow(std::nullopt);
    const auto target = dir.path() / "late.json";
    gate->writeExport(target, epoch);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(session->notices().errorAlertMessage().value_or(""),
              "Kho mật khẩu đang khóa. Vui lòng mở khóa trước.");
}

}  // namespace
}  // namespace pelisk::testing
