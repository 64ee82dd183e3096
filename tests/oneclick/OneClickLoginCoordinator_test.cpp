// The one-click actions through a real session over a vault file: when they
// start, step-up, the database script and its failures, and the Wi-Fi join.
#include "oneclick/OneClickLoginCoordinator.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/terminal/TerminalLauncher.hpp"
#include "session/SessionFixture.hpp"
#include "support/FakeWiFiJoiner.hpp"

namespace pelisk::testing {
namespace {

class OneClickTest : public SessionTest {
protected:
    OneClickTest() {
        // The coordinator's texts come from the program's localizer.
        PLXLocalizer::shared().setLanguage(AppLanguage::Case::vi, false);
    }
    // The coordinator the session owns holds the terminal and the Wi-Fi fakes
    // below: the session goes first.
    ~OneClickTest() override { session.reset(); }

    void start() {
        startUnlocked([this](VaultSessionServices& services) {
            services.makeOneClickLogin =
                [this](VaultSessionController& s) -> std::unique_ptr<OneClickLoginService> {
                OneClickLoginCoordinator::Services coordinatorServices;
                coordinatorServices.terminal = &terminal;
                coordinatorServices.wifi = &wifi;
                coordinatorServices.scriptFolder = dir.path() / "run" / "connect";
                coordinatorServices.openWebPage = [this](const std::string& url,
                                                         const std::optional<InstalledBrowserTarget>&,
                                                         bool) { opened.push_back(url); };
                return std::make_unique<OneClickLoginCoordinator>(s, std::move(coordinatorServices));
            };
        });
    }

    VaultItemSummary save(VaultItemCategory category, VaultCategoryDetails details,
                          const std::string& password, bool guarded = false) {
        VaultItemSummary s = makeSummary("Kho " + std::to_string(++count), category);
        s.requiresStepUpAuth = guarded;
        VaultItemSecret secret;
        secret.password = password;
        secret.details = std::move(details);
        session->saveItem(s, secret);
        session->setStatusBannerMessage(std::nullopt);  // the save's own toast
        for (const auto& saved : session->summaries()) {
            if (saved.title == s.title) return saved;
        }
        ADD_FAILURE() << "not saved";
        return s;
    }

    VaultItemSummary database(const std::string& host, bool guarded = false) {
        DatabaseDetails d;
        d.engine = DatabaseEngine::postgresql;
        d.host = host;
        d.port = 5432;
        d.databaseName = "shop";
        d.username = "alice";
        return save(VaultItemCategory::database, d, "pg-secret", guarded);
    }

    VaultItemSummary wifiItem() {
        WifiDetails w;
        w.ssid = "Nhà Riêng";
        w.securityType = "WPA";
        return save(VaultItemCategory::wifi, w, "wifi-pass");
    }

    void trigger(const VaultItemSummary& s) {
        session->oneClickLogin()->triggerFromSummary(s, std::nullopt, false);
    }

    std::vector<std::filesystem::path> scripts() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "run" / "connect", ec)) {
            out.push_back(e.path());
        }
        return out;
    }

    FakeTerminalLauncher terminal;
    FakeWiFiJoiner wifi;
    std::vector<std::string> opened;
    int count = 0;
};

TEST_F(OneClickTest, DatabaseItemOpensItsSelfDeletingScriptInTheTerminal) {
    start();
    trigger(database("db.example.com"));
    ASSERT_EQ(terminal.opened.size(), 1u);
    const auto script = terminal.opened.front();
    EXPECT_EQ(script.parent_path(), dir.path() / "run" / "connect");
    EXPECT_EQ(script.filename().string().rfind("plx_db_", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(session->statusBannerMessage(),
              "Đã mở kết nối POSTGRESQL trên Terminal (tự xóa script ngay khi nạp)!");
    EXPECT_EQ(session->errorAlertMessage(), std::nullopt);
    EXPECT_TRUE(stepUp->reasons.empty());
}

TEST_F(OneClickTest, FailuresReachTheAlertAndLeaveNoScript) {
    start();
    terminal.succeeds = false;
    trigger(database("db.example.com"));
    EXPECT_TRUE(scripts().empty());
    ASSERT_TRUE(session->errorAlertMessage().has_value());
    EXPECT_NE(session->errorAlertMessage()->find("fake-terminal -e"), std::string::npos);
    EXPECT_EQ(session->statusBannerMessage(), std::nullopt) << "no success toast after a failure";

    session->closeErrorAlert();
    terminal.succeeds = true;
    trigger(database("-oProxyCommand=touch"));
    EXPECT_TRUE(scripts().empty());
    EXPECT_EQ(terminal.opened.size(), 1u) << "a refused host never reaches a terminal";
    ASSERT_TRUE(session->errorAlertMessage().has_value());
    EXPECT_NE(session->errorAlertMessage()->find("Máy chủ"), std::string::npos);
}

TEST_F(OneClickTest, NothingStartsWhileLocked) {
    start();
    const auto item = database("db.example.com");
    session->lockNow(std::nullopt);
    session->setStatusBannerMessage(std::nullopt);
    trigger(item);
    EXPECT_TRUE(terminal.opened.empty());
    EXPECT_EQ(session->statusBannerMessage(), std::nullopt);
    EXPECT_EQ(session->errorAlertMessage(), std::nullopt);
}

TEST_F(OneClickTest, StepUpItemAsksFirstAndARefusalStartsNothing) {
    start();
    const auto item = database("db.example.com", /*stepUp=*/true);
    trigger(item);
    ASSERT_EQ(stepUp->reasons.size(), 1u);
    EXPECT_EQ(stepUp->reasons[0], "Xác thực vân tay để Đăng nhập 1-Chạm \"" + item.title + "\"");
    EXPECT_TRUE(terminal.opened.empty()) << "nothing before the answer";

    stepUp->answer(std::make_exception_ptr(FakeError("Đã hủy xác thực.")));
    EXPECT_TRUE(terminal.opened.empty());
    EXPECT_EQ(session->errorAlertMessage(), "Đã hủy xác thực.");

    trigger(item);
    stepUp->answer();
    EXPECT_EQ(terminal.opened.size(), 1u);
}

TEST_F(OneClickTest, StepUpAnsweredAfterALockIsDropped) {
    start();
    const auto item = database("db.example.com", /*stepUp=*/true);
    trigger(item);
    session->lockNow(std::nullopt);
    ASSERT_EQ(unlock(kPassword), nullptr);
    stepUp->answer();
    EXPECT_TRUE(terminal.opened.empty());
}

TEST_F(OneClickTest, WiFiJoinAnnouncesSuccessOrCopiesThePassword) {
    start();
    const auto item = wifiItem();
    trigger(item);
    ASSERT_EQ(wifi.joins.size(), 1u);
    EXPECT_EQ(wifi.joins[0].ssid, "Nhà Riêng");
    EXPECT_EQ(wifi.joins[0].password, "wifi-pass");
    EXPECT_EQ(session->statusBannerMessage(), "Đang kết nối máy tính vào mạng Wi-Fi \"Nhà Riêng\"...");
    wifi.answer(true);
    EXPECT_EQ(session->statusBannerMessage(), "Đã kết nối Wi-Fi \"Nhà Riêng\" thành công!");
    EXPECT_EQ(clipboard->content, std::nullopt);

    trigger(item);
    wifi.answer(false);
    EXPECT_EQ(clipboard->content, "wifi-pass");
    EXPECT_EQ(session->statusBannerMessage(),
              "Đã chép ẩn mật khẩu Wi-Fi \"Nhà Riêng\" (30s) — hãy chọn mạng trong biểu tượng Wi-Fi của máy "
              "tính để dán!");
}

TEST_F(OneClickTest, WiFiJoinThatEndsAfterALockCopiesNothing) {
    start();
    trigger(wifiItem());
    session->lockNow(std::nullopt);
    clipboard->content.reset();
    wifi.answer(false);
    EXPECT_EQ(clipboard->content, std::nullopt);
}

TEST_F(OneClickTest, ItemWithoutTargetSaysSo) {
    start();
    trigger(save(VaultItemCategory::login, LoginDetails{"user", {}}, "pw"));
    EXPECT_EQ(session->statusBannerMessage(), "Mục này chưa có địa chỉ URL hoặc thông số kết nối.");
}

TEST_F(OneClickTest, DatabaseWithAdminPageOpensItOnlyWhenABrowserWasAsked) {
    start();
    DatabaseDetails d;
    d.engine = DatabaseEngine::mysql;
    d.host = "db.example.com";
    d.port = 3306;
    VaultItemSummary s = save(VaultItemCategory::database, d, "pw");
    VaultItemSecret secret = session->decryptSecret(s.id);
    auto* coordinator = dynamic_cast<OneClickLoginCoordinator*>(session->oneClickLogin());
    ASSERT_NE(coordinator, nullptr);
    coordinator->executeResolvedLogin(s, secret, std::nullopt, /*incognito=*/true);
    // Without an admin page even a private window opens the terminal.
    EXPECT_EQ(terminal.opened.size(), 1u);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace pelisk::testing
