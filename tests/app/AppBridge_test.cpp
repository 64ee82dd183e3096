// The bridge as the program runs it: the session's switch with the real
// server, and the real pelix against the session through the port adapter.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "AppFixture.hpp"
#include "bridge/PelixIPCError.hpp"
#include "bridge_server/BridgeHarness.hpp"
#include "session/BridgeService.hpp"
#include "session/UnlockService.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/editor/ItemEditorForm.hpp"

namespace pelisk::testing {
namespace {

// Puts the server made by desktopBridgeServer() into the delegate's parts, so that a request goes
// from a separate pelix process over the sandbox's socket into the session and back. The pelix()
// helper starts the program, runs whileWaiting on the test's own thread and then collects the
// outcome. A request that needs approval is therefore answered inside whileWaiting: the test pumps
// events until stepUp->pending is set, then calls answer(). lastPID carries the started process
// over to approvalFor(), which builds the prompt the session should have shown for it. The switch
// is driven both by the stored setting, written before launch, and by the preference at run time.
class AppBridgeTest : public AppTest {
protected:
    // The delegate with the real server on the sandbox's socket, counting servers made.
    PeliskAppDelegate::Parts realBridge() {
        auto p = parts();
        p.makeBridgeServer =
            [this, real = PeliskAppDelegate::desktopBridgeServer(box.socket())](VaultSessionController& s) {
                // Counts calls of the factory, not successful starts, so an attempt whose server
                // is then dropped is counted too.
                ++serversMade;
                return real(s);
            };
        return p;
    }

    Outcome pelix(const std::vector<std::string>& args, const std::function<void()>& whileWaiting = {}) {
        std::vector<std::string> argv = {PELIX_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        PelixRun run(box, argv, box.environment());
        // Stored because run is gone once this helper returns, while approvalFor() is called after
        // that.
        lastPID = run.pid();
        // The default argument is an empty function, and calling an empty std::function throws
        // std::bad_function_call.
        if (whileWaiting) whileWaiting();
        return run.wait();
    }

    ApprovalPrompt approvalFor(const std::string& item) const {
        // The prompt names both the pelix process and its parent. The parent is this test program,
        // hence getpid() and the target of /proc/self/exe.
        return {
            "Cho phép tiến trình bên dưới đọc bí mật của mục này?", item,
            ApprovalPromptText::requesterLabel({0, lastPID, fs::canonical(PELIX_PATH).string(), ::getpid(),
                                                fs::read_symlink("/proc/self/exe").string()})};
    }

    CliSandbox box;
    int serversMade = 0;
    pid_t lastPID = -1;
};

TEST_F(AppBridgeTest, SwitchStartsTheServerReportsAFailedStartRetriesAndRemovesTheSocket) {
    const fs::path blocker = box.runtime() / "pelisk";
    std::ofstream(blocker) << "a file where the socket's folder should be";
    // Written before the delegate exists, so the switch is already on at launch and the first
    // start runs into the blocker.
    settings->setBoolean(SettingsKeys::cliSocketEnabled, true);
    start({}, realBridge());
    delegate->applicationDidFinishLaunching();
    EXPECT_FALSE(delegate->session().bridge().isServerRunning())
        << "a server that failed to start is not kept";
    // On Linux errno 20 is ENOTDIR: a part of the socket's path, here the blocker, is a file and
    // not a folder.
    EXPECT_EQ(app().notices().errorAlertMessage(),
              PelixIPCError::appNotRunning("listen errno 20").errorDescription());

    fs::remove(blocker);
    // Closed here so that the check for no alert at the end of the test speaks for the retry and
    // the switch-off alone.
    app().notices().closeErrorAlert();
    app().preferences().setIsCLISocketEnabled(true);  // the next switch-on retries
    EXPECT_TRUE(delegate->session().bridge().isServerRunning());
    EXPECT_TRUE(fs::exists(box.socket()));
    // Switching on what is already on makes no new server. The count stays at 2: one from the
    // failed launch, one from the retry.
    app().preferences().setIsCLISocketEnabled(true);
    EXPECT_EQ(serversMade, 2) << "a running server is kept";
    // The test never unlocks the vault, so this also shows that status answers for a locked one.
    const Outcome status = pelix({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "Pelisk IPC sẵn sàng · Kho hiện tại: Test.pxvault\n");

    app().preferences().setIsCLISocketEnabled(false);
    EXPECT_FALSE(delegate->session().bridge().isServerRunning());
    EXPECT_FALSE(fs::exists(box.socket()));
    EXPECT_EQ(pelix({"status"}).status, 1) << "nothing answers";
    EXPECT_EQ(app().notices().errorAlertMessage(), std::nullopt);
}

TEST_F(AppBridgeTest, PelixReadsASecretAfterTheSessionsStepUpNamedTheProcess) {
    settings->setBoolean(SettingsKeys::cliSocketEnabled, true);
    // Gitea shares its first three letters with GitHub, and the query below is lower case. The
    // approval expected for "GitHub" shows which item was matched.
    start({makeSummary("GitHub"), makeSummary("Gitea")}, realBridge());
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->session().bridge().isServerRunning());

    const Outcome locked = pelix({"get", "github"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, "Lỗi: Kho Pelisk đang khóa.\n");
    // A locked vault is refused before anyone is asked: the step-up service has recorded nothing.
    EXPECT_TRUE(stepUp->reasons.empty());

    unlockApp();
    const struct {
        const char* what;
        // A null pointer approves the request; an exception refuses it, and its text reaches
        // pelix's error output behind "Lỗi: ".
        std::exception_ptr answer;
        int status;
        std::string out, err;
    } cases[] = {
        {"approved", nullptr, 0, "pw-GitHub\n", ""},
        {"refused", fakeError("Xác thực vân tay không thành công: Đã hủy"), 1, "",
         "Lỗi: Xác thực vân tay không thành công: Đã hủy\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake keeps adding to these lists. Without clearing them the second round would
        // compare two approvals with a list of one.
        stepUp->reasons.clear();
        stepUp->approvals.clear();
        const Outcome o = pelix({"get", "github"}, [&] {
            // In a lambda ASSERT_TRUE leaves just the lambda, so after a timeout the answer is
            // skipped and the helper still goes on to wait().
            ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(stepUp->pending); }));
            stepUp->answer(c.answer);
        });
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
        // Comparing whole lists proves there was exactly one prompt, and that it named the process
        // of this round.
        EXPECT_EQ(stepUp->approvals, std::vector<ApprovalPrompt>{approvalFor("GitHub")});
    }

    // A lock while the approval is pending: nothing is read from the locked vault.
    const Outcome late = pelix({"get", "github"}, [&] {
        ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(stepUp->pending); }));
        // The order is the point of this case: the approval is granted after the lock, so the
        // password has to be withheld although the answer was yes.
        app().unlock().lockNow(std::nullopt);
        stepUp->answer(nullptr);
    });
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.out, "");
}

// Off with a prompt up: the prompt is withdrawn and pelix told the bridge is
// off; on again, the next request has its prompt alone.
TEST_F(AppBridgeTest, SwitchingOffWithdrawsThePromptAndOnAgainShowsOnlyTheNext) {
    settings->setBoolean(SettingsKeys::cliSocketEnabled, true);
    start({makeSummary("GitHub")}, realBridge());
    delegate->applicationDidFinishLaunching();
    unlockApp();

    // Held as an object and not run through pelix(), so the request stays open over the next steps
    // until before.wait() collects it.
    PelixRun before(box, {PELIX_PATH, "get", "github"}, box.environment(), "before");
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(stepUp->pending); }));
    // A QPointer turns null when its object is destroyed, and that is the sign that the prompt is
    // gone. Checking first that it is not null keeps the wait below from passing at once.
    const QPointer<const QObject> first = stepUp->withdrawal;
    ASSERT_FALSE(first.isNull());
    app().preferences().setIsCLISocketEnabled(false);
    ASSERT_TRUE(pumpUntil([&] { return first.isNull(); })) << "the prompt stayed up";
    const Outcome refused = before.wait();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Cầu nối CLI `pelix` vừa được tắt"), std::string::npos) << refused.err;

    app().preferences().setIsCLISocketEnabled(true);
    // The first prompt was never answered, so its callback may still be stored. Left there, it
    // would end the next wait at once and take the answer meant for the new request.
    stepUp->pending = nullptr;
    const Outcome after = pelix({"get", "github"}, [&] {
        ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(stepUp->pending); }));
        stepUp->answer(nullptr);
    });
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "pw-GitHub\n");
    // The lists are not cleared in this test: one approval is the withdrawn prompt, the other the
    // request after it.
    EXPECT_EQ(stepUp->approvals.size(), 2u);
}

// An API item made in the editor: pelix run finds it by the project typed
// there and receives the pairs as typed.
TEST_F(AppBridgeTest, PelixRunReceivesTheVariablesSavedInTheEditor) {
    settings->setBoolean(SettingsKeys::cliSocketEnabled, true);
    start({}, realBridge());
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->session().bridge().isServerRunning());
    unlockApp();

    app().items().beginNewItemDraft(VaultItemCategory::apiEnv);
    std::unique_ptr<ItemEditorForm> form(ItemEditorForm::forNewItemDraft(ItemEditorForm::Parts::of(app())));
    ASSERT_TRUE(form);
    form->findChild<PeliskLabeledField*>(QStringLiteral("titleField"))
        ->input()
        ->setText(QStringLiteral("Shop keys"));
    form->findChild<PeliskLabeledField*>(QStringLiteral("apiProjectSlugField"))
        ->input()
        ->setText(QStringLiteral("shop-web"));
    auto* add = form->findChild<QPushButton*>(QStringLiteral("envVarAddButton"));
    add->click();
    add->click();
    // Looked up after the clicks, because findChildren returns just the widgets that exist at that
    // moment.
    const auto keys = form->findChildren<PeliskLabeledField*>(QStringLiteral("envVarKeyField"));
    const auto values = form->findChildren<PeliskLabeledSecretField*>(QStringLiteral("envVarValueField"));
    // Two clicks gave two rows, so a new form starts with none. The check also keeps the indexes 0
    // and 1 below within the lists.
    ASSERT_EQ(keys.size(), 2);
    ASSERT_EQ(values.size(), 2);
    keys[0]->input()->setText(QStringLiteral("API_KEY"));
    // The space and the second equals sign show that the value is neither split nor cut on its way
    // into the environment.
    values[0]->input()->setText(QStringLiteral("sk live=1"));
    keys[1]->input()->setText(QStringLiteral("REGION"));
    values[1]->input()->setText(QStringLiteral("hn"));
    bool saved = false;
    // Connected before commitEdits(), so the signal is caught whether it comes during that call or
    // later from the event loop.
    QObject::connect(form.get(), &ItemEditorForm::saved, [&] { saved = true; });
    form->commitEdits();
    ASSERT_TRUE(pumpUntil([&] { return saved; }));
    // The form is gone before pelix asks, so the values that come back were saved and not read
    // from its fields.
    form.reset();

    // The shell that pelix starts expands the two variables. The quotes around them keep the
    // space, and printf adds no newline, so the output can be compared exactly.
    const Outcome o =
        pelix({"run", "-p", "shop-web", "--", "sh", "-c", "printf '%s|%s' \"$API_KEY\" \"$REGION\""}, [&] {
            ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(stepUp->pending); }));
            stepUp->answer(nullptr);
        });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "sk live=1|hn");
}

}  // namespace
}  // namespace pelisk::testing
