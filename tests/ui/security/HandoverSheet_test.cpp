// The hand-over sheet over a real session: making the card off the GUI
// thread, the PIN and its 45-second concealed copy, the copied look's own
// timers, saving with mode 0600, and the saved card opened in headless
// Chromium with the right and a wrong PIN.
#include "ui/security/OfflineHandoverSheetView.hpp"

#include <sys/stat.h>

#include <QLineEdit>
#include <deque>
#include <fstream>
#include <sstream>

#include "SecurityCenterFixture.hpp"
#include "handover/HeadlessChromium.hpp"

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;
constexpr const char* kSecretPassword = "bàn-giao-Secret-7731";

// Keeps the text and the time limit it was given but runs no timer, so the content stays until it
// is cleared and the limit can be checked as a number.
class RecordingClipboard final : public ConcealedClipboardService {
public:
    std::optional<std::string> content;
    int ttl = 0;
    void copyConcealed(const std::string& text, int ttlSeconds) override {
        content = text;
        ttl = ttlSeconds;
    }
    void clearImmediately() override { content.reset(); }
};

class HandoverSheetTest : public SecurityCenterTest {
protected:
    HandoverSheetTest() {
        adjustServices = [this](VaultSessionServices& s) { s.clipboard = recording; };
    }
    ~HandoverSheetTest() override { sheet.reset(); }

    // The items go straight to the sheet, so the vault can be empty. The callback takes the place
    // of the file dialog: it notes the proposed name and hands over the next queued path, and an
    // empty queue or an empty entry counts as a cancel.
    void makeSheet(std::vector<FullVaultItem> items) {
        openVault({});
        sheet = std::make_unique<OfflineHandoverSheetView>(
            SecurityCenterParts::of(*session), std::move(items),
            [this](QWidget*, const QString& name, OfflineHandoverSheetView::ChosenPath done) {
                proposedNames.push_back(name);
                std::optional<fs::path> next;
                if (!answers.empty()) {
                    next = answers.front();
                    answers.pop_front();
                }
                done(next);
            });
        show(sheet.get());
    }
    static std::vector<FullVaultItem> oneItem() {
        VaultItemSecret secret = makeSecret(kSecretPassword);
        auto summary = makeSummary("Hosting khách hàng", VaultItemCategory::hosting);
        return {{summary, secret}};
    }
    // The flag has to be up right after the click, since the sealing goes on in the background.
    // Its result comes in through the event loop, which pumpUntil keeps running.
    void create() {
        one<QPushButton>(sheet.get(), "handoverCreateButton")->click();
        ASSERT_TRUE(sheet->isGenerating());
        ASSERT_TRUE(pumpUntil([&] { return !sheet->isGenerating(); }));
    }
    QString pin() { return textIn(sheet.get(), "handoverPin"); }
    // Asks whether the widget would show along with the sheet. A missing widget counts as not
    // visible, so a false does not tell hidden from absent.
    bool visible(const char* name) {
        auto* w = sheet->findChild<QWidget*>(QString::fromUtf8(name));
        return w && w->isVisibleTo(sheet.get());
    }
    void save(const fs::path& to) {
        answers.push_back(to);
        const QString before = textIn(sheet.get(), "handoverConfirmation");
        one<QPushButton>(sheet.get(), "handoverSaveButton")->click();
        // Waits for a changed confirmation or an error. Saving twice under the same name gives the
        // same message, so a test has to bring up another one in between, or the second wait would
        // run out.
        ASSERT_TRUE(pumpUntil([&] {
            return textIn(sheet.get(), "handoverConfirmation") != before || visible("handoverError");
        }));
    }

    std::shared_ptr<RecordingClipboard> recording = std::make_shared<RecordingClipboard>();
    std::deque<std::optional<fs::path>> answers;
    std::vector<QString> proposedNames;
    std::unique_ptr<OfflineHandoverSheetView> sheet;
};

TEST_F(HandoverSheetTest, CreatesOncePINShownAndCopiedForFortyFiveSeconds) {
    makeSheet(oneItem());
    EXPECT_FALSE(visible("handoverPinPanel"));
    EXPECT_TRUE(visible("handoverPrivacyNote"));
    EXPECT_TRUE(textIn(sheet.get(), "handoverDescription").startsWith("Xuất 1 mục đã chọn"));
    EXPECT_EQ(one<QLineEdit>(sheet.get(), "handoverTitleField")->text(), "Thông tin Bàn giao Hệ thống");
    create();
    ASSERT_TRUE(sheet->hasPackage());
    EXPECT_TRUE(visible("handoverPinPanel"));
    EXPECT_FALSE(visible("handoverCreateButton"));
    EXPECT_EQ(pin().size(), 6);
    EXPECT_TRUE(pin().toStdString().find_first_not_of("0123456789") == std::string::npos);
    EXPECT_NE(one(sheet.get(), "handoverPin")->accessibleName(), pin());

    auto* copy = one<QPushButton>(sheet.get(), "handoverCopyPinButton");
    EXPECT_EQ(copy->text(), "Chép PIN");
    copy->click();
    EXPECT_EQ(recording->content, pin().toStdString());
    EXPECT_EQ(recording->ttl, 45);
    EXPECT_EQ(copy->text(), "Đã chép PIN!");
    EXPECT_EQ(symbolOf(copy), "checkmark.circle.fill");
    EXPECT_EQ(textIn(sheet.get(), "handoverConfirmation"),
              "Đã sao chép mã PIN " + pin() + " vào bộ nhớ tạm (tự động xóa sau 45 giây).");

    // A second copy 2 s later: the look still ends 3.5 s after the first.
    clock->advance(std::chrono::milliseconds(2000));
    copy->click();
    // Now 3.5 s after the first press but 1.5 s after the second. If the second press restarted
    // the time, the look would last until 5.5 s.
    clock->advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(copy->text(), "Chép PIN");
    EXPECT_EQ(symbolOf(copy), "doc.on.doc");
}

TEST_F(HandoverSheetTest, SavedCardIsPrivateHoldsNoSecretAndOpensOnlyWithItsPIN) {
    makeSheet(oneItem());
    create();
    const fs::path file = dir.path() / "out" / "BanGiao.html";
    fs::create_directories(file.parent_path());

    answers.push_back(std::nullopt);  // cancelled: nothing changes
    // Pressed directly, because save() waits for a message that a cancel does not bring.
    one<QPushButton>(sheet.get(), "handoverSaveButton")->click();
    EXPECT_FALSE(visible("handoverConfirmation"));
    EXPECT_EQ(proposedNames.back(), "BanGiao_BaoMat_Pelisk.html");

    save(file);
    EXPECT_EQ(textIn(sheet.get(), "handoverConfirmation"),
              "Đã lưu tệp bàn giao \"BanGiao.html\" thành công! Đừng quên bấm 'Chép PIN' để gửi riêng cho "
              "người nhận.");
    one<QPushButton>(sheet.get(), "handoverCopyPinButton")->click();  // another confirmation first
    save(file);  // saving again replaces the file and names it again
    EXPECT_TRUE(textIn(sheet.get(), "handoverConfirmation").contains("\"BanGiao.html\""));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask keeps the permission bits: read and write for the owner, nothing for others. They
    // are checked after the second save, so replacing the file must not loosen them.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream read;
    read << std::ifstream(file).rdbuf();
    const std::string html = read.str();
    EXPECT_EQ(html.find(pin().toStdString()), std::string::npos) << "the PIN is in the file";
    EXPECT_EQ(html.find(kSecretPassword), std::string::npos);
    EXPECT_EQ(html.find("Hosting khách hàng"), std::string::npos);

    if (!HeadlessChromium::installed())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    HeadlessChromium browser(dir.path() / "profile");
    ASSERT_TRUE(browser.ok()) << browser.error();
    ASSERT_TRUE(browser.open("file://" + file.string())) << browser.error();
    // Types the PIN into the page and waits for the content or the error, at most 3000 rounds of
    // 20 ms, about 60 s. The error is hidden first so that one from an earlier try does not end
    // the wait. The reveal buttons are pressed so that concealed values are in the text returned.
    // dump() quotes the PIN as a script string.
    const auto tryPIN = [&](const std::string& p) {
        return browser
            .evaluate(
                "(async function () {\n"
                "  const box = document.getElementById('contentBox');\n"
                "  const error = document.getElementById('errMsg');\n"
                "  error.style.display = 'none';\n"
                "  document.getElementById('pinInput').value = " +
                nlohmann::json(p).dump() +
                ";\n"
                "  document.getElementById('unlockBtn').click();\n"
                "  for (let i = 0; i < 3000 && box.style.display !== 'block' && error.style.display !== "
                "'block'; i++)\n"
                "    await new Promise(function (r) { setTimeout(r, 20); });\n"
                "  box.querySelectorAll('button').forEach(function (b) { if (b.textContent === 'Hiện') "
                "b.click(); });\n"
                "  return box.innerText;\n"
                "})()")
            .value_or("<no answer>");
    };
    std::string wrong = pin().toStdString();
    // Changes one digit and keeps the length: 123456 becomes 223456, and a leading 9 becomes 0.
    wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
    // The wrong PIN goes first, while the page has not yet shown the content; after a success the
    // box could still be open.
    const std::string refused = tryPIN(wrong);
    EXPECT_EQ(refused.find(kSecretPassword), std::string::npos) << refused;
    const std::string opened = tryPIN(pin().toStdString());
    EXPECT_NE(opened.find(kSecretPassword), std::string::npos) << opened;
    EXPECT_NE(opened.find("Hosting khách hàng"), std::string::npos);
}

TEST_F(HandoverSheetTest, FailedSaveShowsTheErrorAndKeepsThePackage) {
    makeSheet(oneItem());
    create();
    // The parent folder does not exist, so the write fails and save() ends its wait on the error.
    save(dir.path() / "no-such-folder" / "card.html");
    EXPECT_TRUE(visible("handoverError"));
    EXPECT_FALSE(textIn(sheet.get(), "handoverError").isEmpty());
    EXPECT_TRUE(sheet->hasPackage());
    EXPECT_TRUE(visible("handoverSaveButton"));
}

TEST_F(HandoverSheetTest, LockWhileSealingShowsNoPIN) {
    makeSheet(oneItem());
    one<QPushButton>(sheet.get(), "handoverCreateButton")->click();
    // No events are run between the click and the lock, so the result cannot have reached the
    // sheet yet. It has to be dropped when it comes, and without an error, since a lock is not a
    // failure.
    session->unlock().lockNow(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return !sheet->isGenerating(); }));
    EXPECT_FALSE(sheet->hasPackage());
    EXPECT_FALSE(visible("handoverPinPanel"));
    EXPECT_FALSE(visible("handoverError"));
}

}  // namespace
}  // namespace pelisk::testing
