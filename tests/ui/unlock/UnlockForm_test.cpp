// The screen's modes and the unlock form.
#include "ui/unlock/UnlockScreenFixture.hpp"

namespace pelisk::testing {
namespace {

using Mode = UnlockAndSetupView::ScreenMode;

TEST_F(UnlockScreenTest, FreshHomeShowsOnlyTheCreateMode) {
    // The session is made directly, without startWithVault, so the home holds no vault file. The
    // assertion below confirms that premise before the view is built.
    session = makeSession();
    ASSERT_FALSE(session->unlock().isVaultFilePresent());
    makeView();
    EXPECT_EQ(view->mode(), Mode::createNew);
    EXPECT_FALSE(shown("modeTab_unlock"));
    EXPECT_TRUE(shown("modeTab_createNew"));
    EXPECT_FALSE(shown("modeTab_shamirRecover"));
    EXPECT_TRUE(shown("createVaultForm"));
    EXPECT_FALSE(shown("unlockForm"));
    EXPECT_EQ(labelText("brandSubtitle"), q("Khởi tạo két sắt mật mã riêng tư trên máy tính của bạn"));
    // With no vault chosen, the screen already names the file that creating one would use.
    EXPECT_EQ(labelText("vaultFileName"), q("Personal.pxvault"));
    EXPECT_FALSE(shown("errorBanner"));
    EXPECT_FALSE(shown("statusBanner"));
}

TEST_F(UnlockScreenTest, ExistingVaultOpensInUnlockModeWithAllTabs) {
    startWithVault({});
    makeView();
    EXPECT_EQ(view->mode(), Mode::unlock);
    for (const char* tab : {"modeTab_unlock", "modeTab_createNew", "modeTab_shamirRecover"})
        EXPECT_TRUE(shown(tab)) << tab;
    EXPECT_EQ(labelText("brandSubtitle"), q("Mở khóa két sắt tài sản số Zero-Knowledge"));
    // Nothing has been enrolled for this vault, so the Touch ID card stays hidden.
    EXPECT_FALSE(shown("touchIDCardButton"));
    EXPECT_FALSE(child<QAbstractButton>("unlockButton")->isEnabled()) << "empty password";
    // Return in the empty field does nothing at all.
    QTest::keyClick(input("unlockPasswordField"), Qt::Key_Return);
    // The button is disabled for an empty password, but Return reaches the form by another way and
    // needs its own guard.
    EXPECT_FALSE(session->unlock().isUnlockInProgress());
    click("modeTab_shamirRecover");
    EXPECT_EQ(view->mode(), Mode::shamirRecover);
    // Recovery keeps the subtitle of unlock mode; the create text seen on a fresh home does not
    // appear here.
    EXPECT_EQ(labelText("brandSubtitle"), q("Mở khóa két sắt tài sản số Zero-Knowledge"));
}

TEST_F(UnlockScreenTest, WrongPasswordKeepsTheTextAndShowsTheStoreMessageThenLockout) {
    startWithVault({});
    makeView();
    type("unlockPasswordField", q("sai-mật-khẩu"));
    const QString wrong = q("Mật khẩu chủ (hoặc tệp chìa khóa .pxkey) không chính xác.");
    // The field keeps its text after a failure, so each round submits the same wrong password
    // again without retyping it.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        click("unlockButton");
        // The attempt finishes asynchronously. The banner and the button are read only after both
        // the session and the view report idle.
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(errorBanner(), wrong) << attempt;
        EXPECT_EQ(input("unlockPasswordField")->text(), q("sai-mật-khẩu"));
        EXPECT_TRUE(child<QAbstractButton>("unlockButton")->isEnabled());
    }
    // From the third failure on the session refuses for a while (2 s after the third).
    click("unlockButton");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(errorBanner(), q("Đang tạm khóa chống dò mật khẩu. Vui lòng thử lại sau 2 giây."));
    // The refused fourth click is not counted as a failure, so the count stays at 3.
    EXPECT_EQ(session->unlock().failedAttemptCount(), 3);

    // Once the lockout is over, the right password opens the vault and empties the field.
    clock->advance(std::chrono::seconds(2));
    // The lockout is measured on the test's clock, so advancing it by the 2 seconds named in the
    // banner ends the wait without sleeping.
    type("unlockPasswordField", q(kPassword));
    click("unlockButton");
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_TRUE(input("unlockPasswordField")->text().isEmpty());
}

TEST_F(UnlockScreenTest, BusyLookComesFirstAndASecondSubmitIsIgnored) {
    startWithVault({});
    makeView();
    view->show();
    type("unlockPasswordField", q("sai-mật-khẩu"));
    QTest::keyClick(input("unlockPasswordField"), Qt::Key_Return);
    // Before the derivation's result: busy title, disabled button, the window still live.
    auto* button = child<LiquidGlassPrimaryButton>("unlockButton");
    // Nothing has pumped the event loop since Return was pressed, so the busy state must be set
    // synchronously by the submit itself.
    EXPECT_TRUE(view->isBusy());
    EXPECT_TRUE(session->unlock().isUnlockInProgress());
    EXPECT_EQ(button->titleKey(), q("Đang giải mã Argon2id..."));
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClick(input("unlockPasswordField"), Qt::Key_Return);
    // Calls the button directly because the click helper asserts that a button is enabled, and
    // here it must be disabled. Return and the button are both tried, as each is a separate way to
    // submit.
    button->click();
    ASSERT_TRUE(waitIdle());
    // A second attempt that slipped through would fail too and make this count 2.
    EXPECT_EQ(session->unlock().failedAttemptCount(), 1) << "only the first submit ran";
    EXPECT_EQ(button->titleKey(), q("Mở khóa Kho Bảo mật"));
}

TEST_F(UnlockScreenTest, TouchIDCardFollowsEnrolmentAndReportsItsFailure) {
    startWithVault({});
    // The fake keeps envelopes by vault path. The session learns of this one only through the
    // refresh, which runs before makeView so that the card is there from the start.
    touchID->envelopes[vaultFile] = SecureBytes::fromData(Bytes(32, 7));
    session->unlock().refreshTouchIDEnrollmentState();
    makeView();
    ASSERT_TRUE(shown("touchIDCardButton"));
    type("unlockPasswordField", q("đã-gõ"));
    click("touchIDCardButton");
    // The fake holds the unlock request until answerUnlock is called, which leaves time to look at
    // the busy state: both ways to unlock are disabled.
    EXPECT_TRUE(view->isBusy());
    EXPECT_FALSE(child<QAbstractButton>("touchIDCardButton")->isEnabled());
    EXPECT_FALSE(child<QAbstractButton>("unlockButton")->isEnabled());
    touchID->answerUnlock(fakeError("Đã hủy"));
    EXPECT_FALSE(view->isBusy());
    EXPECT_EQ(errorBanner(), q("Đã hủy"));
    // A failed Touch ID attempt must not cost the user the password typed so far.
    EXPECT_EQ(input("unlockPasswordField")->text(), q("đã-gõ"));

    // The envelope goes away: the card goes with it.
    touchID->envelopes.clear();
    session->unlock().refreshTouchIDEnrollmentState();
    // The view is checked only after the event loop has run, so an update delivered through it has
    // arrived.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown("touchIDCardButton"));
}

TEST_F(UnlockScreenTest, ErrorBannerShowsOwnErrorBeforeTheSessionsAndTabsClearIt) {
    startWithVault({});
    makeView();
    // This error belongs to the session's notices. The wrong password below sets the screen's own
    // error, which takes precedence in the same banner.
    session->notices().setErrorAlertMessage(std::string("lỗi của phiên"));
    QCoreApplication::processEvents();
    EXPECT_EQ(errorBanner(), q("lỗi của phiên"));
    type("unlockPasswordField", q("sai"));
    click("unlockButton");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(errorBanner(), q("Mật khẩu chủ (hoặc tệp chìa khóa .pxkey) không chính xác."));
    click("modeTab_unlock");  // the selected tab: clears only the screen's own error
    EXPECT_EQ(view->mode(), Mode::unlock);
    // The session's error was covered, not replaced, so it shows again once the screen's own error
    // is gone.
    EXPECT_EQ(errorBanner(), q("lỗi của phiên"));
    // Both notices change before events are processed; the view then has to hide the error and
    // show the status.
    session->notices().setErrorAlertMessage(std::nullopt);
    session->notices().setStatusBannerMessage(std::string("Đã khóa <b>tự động</b>"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown("errorBanner"));
    EXPECT_TRUE(shown("statusBanner"));
    EXPECT_EQ(child<QLabel>("statusBannerText")->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace pelisk::testing
