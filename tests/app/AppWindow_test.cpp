// The main window, its menu commands and the tray icon, on the offscreen
// platform, over a real vault file.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTest>

#include "AppFixture.hpp"
#include "coordinators/autotype/GhostAutoTypeController.hpp"
#include "session/UnlockService.hpp"
#include "ui/LiquidWindowChromeConfigurator.hpp"
#include "ui/autotype/QuickKeyablePanel.hpp"

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;

// Items that expire in 2, 5 and 9 days (reminded 14 days ahead), and one that does not.
std::vector<VaultItemSummary> withThreeExpiring(Date now) {
    // The expiry dates are counted from the time passed in, so the caller's clock decides them.
    // For days = 2 the item expires 172,800,000 ms after now. All three dates fall inside the 14
    // reminder days.
    std::vector<VaultItemSummary> items;
    for (int days : {2, 5, 9}) {
        auto s = makeSummary("Hết hạn " + std::to_string(days));
        // The LL suffix makes the product 64 bits wide. In 32 bits the sum would overflow from 25
        // days on (25 * 86,400,000 = 2,160,000,000).
        s.expiresAt = Date::fromMilliseconds(now.millisecondsSince1970 + days * 86'400'000LL);
        s.renewalReminderDays = 14;
        items.push_back(s);
    }
    // The fourth item has no date, so a badge that counted all items would read 4 instead of 3.
    items.push_back(makeSummary("Không hạn"));
    return items;
}

TEST_F(AppTest, WindowShowsTheUnlockScreenWhileLockedAndANewWorkspaceAtEveryUnlock) {
    start();
    PeliskMainWindow& window = delegate->mainWindow();
    EXPECT_EQ(window.objectName(), "main-vault");
    EXPECT_EQ(window.windowTitle(), "Pelisk");
    EXPECT_EQ(window.minimumSize(), QSize(960, 640));
    ASSERT_NE(window.currentView(), nullptr);
    EXPECT_EQ(window.currentView()->objectName(), "testUnlock");
    EXPECT_FALSE(window.isShowingWorkspace());
    EXPECT_TRUE(window.chrome().transparentTitlebar()) << "no title bar while locked";

    unlockApp();
    EXPECT_EQ(window.currentView()->objectName(), "testWorkspace");
    EXPECT_FALSE(window.chrome().transparentTitlebar());
    // A QPointer turns null when its widget is destroyed, so the test can ask later whether the
    // old workspace is gone without touching freed memory.
    QPointer<QWidget> firstWorkspace = window.currentView();

    app().unlock().lockNow(std::nullopt);
    EXPECT_EQ(window.currentView()->objectName(), "testUnlock");
    EXPECT_TRUE(window.chrome().transparentTitlebar());
    // deleteLater() only posts an event, and no event loop runs between these calls. The posted
    // deletions are delivered by hand here, otherwise a workspace due for deletion would still be
    // there at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstWorkspace.isNull()) << "nothing of the open vault outlives the lock";

    unlockApp();
    EXPECT_EQ(window.currentView()->objectName(), "testWorkspace");
    // Two unlocks give two workspaces, and the start and the one lock give two unlock screens. A
    // workspace kept and shown again would leave the first count at 1.
    EXPECT_EQ(views->workspaceViews, 2);
    EXPECT_EQ(views->unlockViews, 2);
    // Only direct children count, so labels nested inside a screen do not disturb the number. An
    // old screen left behind by a switch would make it 2.
    EXPECT_EQ(window.centralWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "exactly one screen";
}

TEST_F(AppTest, WindowAndPopupFollowTheLanguageSetting) {
    start();
    // The popup does not exist until it is first opened, so it is opened before the loop. Both
    // widgets are then present when the language changes.
    delegate->tray().togglePopup();
    ASSERT_NE(delegate->tray().popup(), nullptr);
    const struct {
        AppLanguage::Case language;
        QLocale::Language expected;
    } cases[] = {{AppLanguage::Case::ja, QLocale::Japanese},
                 {AppLanguage::Case::de, QLocale::German},
                 {AppLanguage::Case::vi, QLocale::Vietnamese}};
    for (const auto& c : cases) {
        app().preferences().setAppLanguage(c.language);
        EXPECT_EQ(delegate->mainWindow().locale().language(), c.expected);
        EXPECT_EQ(delegate->tray().popup()->locale().language(), c.expected);
    }
}

TEST_F(AppTest, MenuCommandsRunFromTheirShortcuts) {
    start();
    int spotlights = 0;
    // The test builds its own window instead of using the delegate's, so that it can pass in a
    // counter as the second action.
    PeliskMainWindow window(app(), recordingViews(views), WorkspaceActions{{}, [&] { ++spotlights; }},
                            *captureGuard);
    window.show();
    window.activateWindow();
    // Shortcuts go to the active window, so the key clicks below would do nothing before the
    // window has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The entries are checked by position, which makes their order in the first menu part of the
    // test. The size is asserted first because the indexing relies on it.
    const auto actions = window.menuBar()->actions().front()->menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Tìm Nhanh Trong Danh Mục");
    EXPECT_EQ(actions[1]->text(), "Khóa Kho Ngay Lập Tức");
    EXPECT_EQ(actions[2]->text(), "Bảng Gõ Nhanh Ghost Auto-Type");

    // The trigger is a running number that grows by one per request, so it is compared with its
    // value before the key press.
    const int searchBefore = app().navigation().searchFocusTrigger();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(app().navigation().searchFocusTrigger(), searchBefore + 1);
    QTest::keyClick(&window, Qt::Key_Backslash, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(spotlights, 1);
}

TEST_F(AppTest, AutoTypeComesWithLaunchingAndIsOffWithoutX) {
    // A session without an X server, as on Wayland.
    const QByteArray display = qgetenv("DISPLAY");
    // Cleared before start() and before launching, because the auto-type controller is made during
    // launching and must find no display.
    qunsetenv("DISPLAY");
    start();
    EXPECT_EQ(delegate->autoType(), nullptr);
    delegate->applicationDidFinishLaunching();
    GhostAutoTypeController* autoType = delegate->autoType();
    // An assertion rather than an expectation, as the pointer is used from here to the end of the
    // test.
    ASSERT_NE(autoType, nullptr);
    EXPECT_FALSE(autoType->isAvailable());
    // The menu entry opens the panel all the same.
    delegate->mainWindow().findChild<QAction*>(QStringLiteral("quickPanelAction"))->trigger();
    ASSERT_NE(autoType->panel(), nullptr);
    EXPECT_TRUE(autoType->panel()->isVisible());
    // With no display the request ends in a notice on the status banner. The optional is asserted
    // to hold a value before it is dereferenced.
    autoType->performGhostType(makeSummary("x"), makeSecret("pw"), AutoTypeSequenceMode::passwordOnly);
    ASSERT_TRUE(app().notices().statusBannerMessage().has_value());
    EXPECT_EQ(*app().notices().statusBannerMessage(), GhostAutoTypeController::unavailableNotice());
    delegate->applicationWillTerminate();
    // Terminating removes the panel but leaves the controller alive, so the pointer taken earlier
    // can still be asked.
    EXPECT_EQ(autoType->panel(), nullptr);
    // qgetenv() returns an empty array for an unset variable, so an unset DISPLAY stays unset
    // instead of coming back as an empty string. The environment belongs to the whole process and
    // later tests see it too.
    if (!display.isEmpty()) qputenv("DISPLAY", display);
}

TEST_F(AppTest, LockShortcutLocksWithItsTextAlsoWhenAlreadyLocked) {
    start({makeSummary("A")});
    delegate->applicationDidFinishLaunching();
    PeliskMainWindow& window = delegate->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The order matters: the second pass does not unlock and relies on the first having left the
    // vault locked.
    for (bool unlockedFirst : {true, false}) {
        SCOPED_TRACE(unlockedFirst ? "unlocked" : "already locked");
        if (unlockedFirst) unlockApp();
        // The banner is emptied so that the text found below comes from this key press and not
        // from the previous pass.
        app().notices().setStatusBannerMessage(std::nullopt);
        // Read after unlocking, so only what the lock key does is counted. The key clears the
        // clipboard once more even when the vault was already locked.
        const int clearsBefore = clipboard->clears;
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(app().unlock().isUnlocked());
        EXPECT_EQ(app().notices().statusBannerMessage(), "Đã khóa kho bằng phím tắt.");
        EXPECT_EQ(clipboard->clears, clearsBefore + 1);
        EXPECT_EQ(window.currentView()->objectName(), "testUnlock");
    }
}

// Null counts as not shown, because a sheet that deletes itself on closing leaves a null QPointer
// behind.
bool shownNow(const QWidget* w) {
    return w != nullptr && w->isVisible();
}

// A sheet of the window and a dialog opened over it (as the import sheet and
// its file chooser): the lock key works from either, and every lock, by the
// key or another cause, closes them both.
TEST_F(AppTest, TheLockKeyWorksFromEverySheetAndEveryLockClosesThem) {
    start({makeSummary("A")});
    delegate->applicationDidFinishLaunching();
    PeliskMainWindow& window = delegate->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    enum class Lock { keyInSheet, keyInDialog, otherCause };
    for (Lock how : {Lock::keyInSheet, Lock::keyInDialog, Lock::otherCause}) {
        SCOPED_TRACE(static_cast<int>(how));
        // The previous pass ended locked, so each one starts by unlocking, which also gives the
        // sheet a new view as its parent.
        unlockApp();
        app().notices().setStatusBannerMessage(std::nullopt);
        QPointer<QDialog> sheet = new QDialog(window.currentView());
        // A window-modal dialog blocks input to the window under it, so the lock key has to work
        // from the dialog's own field.
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto* sheetField = new QLineEdit(sheet);
        // open() returns at once, unlike exec(), which would hold the test in a nested event loop
        // until the dialog closed.
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.data()));
        std::unique_ptr<QDialog> dialog;
        QLineEdit* dialogField = nullptr;
        // Stays empty until the dialog reports a result. QDialog::Rejected is 0, so a plain int
        // starting at 0 could not tell a cancelled dialog from one that never answered.
        std::optional<int> answer;
        if (how != Lock::keyInSheet) {
            // The parent is the window and not the current view, which is replaced on lock and
            // would delete the dialog while the unique_ptr still owns it. Deleted at the end of
            // the pass, the dialog takes itself off the window's list of children.
            dialog = std::make_unique<QDialog>(&window);
            dialog->setWindowModality(Qt::WindowModal);
            dialogField = new QLineEdit(dialog.get());
            QObject::connect(dialog.get(), &QDialog::finished, [&](int result) { answer = result; });
            dialog->open();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        }
        if (how == Lock::otherCause)
            app().unlock().lockNow(std::string("Máy đã vào chế độ ngủ."));
        else
            QTest::keyClick(how == Lock::keyInSheet ? sheetField : dialogField, Qt::Key_L,
                            Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(app().unlock().isUnlocked());
        // Only the key brings this fixed text; the other cause passes its own to lockNow().
        if (how != Lock::otherCause) {
            EXPECT_EQ(app().notices().statusBannerMessage(), "Đã khóa kho bằng phím tắt.");
        }
        EXPECT_FALSE(shownNow(sheet.data())) << "the sheet stayed open";
        if (dialog) {
            EXPECT_FALSE(dialog->isVisible()) << "the dialog stayed open";
            EXPECT_EQ(answer, QDialog::Rejected) << "what waits for the dialog hears it was cancelled";
        }
    }
}

TEST_F(AppTest, CaptureGuardFollowsTheSettingFromTheFirstShow) {
    for (bool guardOn : {true, false}) {
        SCOPED_TRACE(guardOn ? "guard on" : "guard off");
        // The old delegate goes before the record is cleared, so its window cannot add calls to
        // the new pass. The setting is written before start(), so the new window has it from the
        // beginning.
        delegate.reset();
        captureGuard->calls.clear();
        settings->setBoolean(SettingsKeys::screenGuard, guardOn);
        start();
        PeliskMainWindow& window = delegate->mainWindow();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Without this the loop below would pass on an empty record.
        ASSERT_FALSE(captureGuard->calls.empty());
        for (const auto& call : captureGuard->calls)
            EXPECT_EQ(call.excluded, guardOn) << "never the other way first";
        // Changing the setting while the window is open must lead to a further call, so only the
        // last one is looked at.
        app().preferences().setIsScreenCaptureBlocked(!guardOn);
        EXPECT_EQ(captureGuard->calls.back().excluded, !guardOn);
        EXPECT_EQ(captureGuard->calls.back().window, window.windowHandle());
    }
}

TEST_F(AppTest, TrayIconShowsTheLockStateAndTheExpiryCountOnlyWhileUnlocked) {
    const fs::path artwork = dir.path() / "MenuBarIcon@2x.png";
    enum class Artwork { unreadable, file, program };
    for (Artwork kind : {Artwork::unreadable, Artwork::file, Artwork::program}) {
        SCOPED_TRACE(kind == Artwork::unreadable ? "symbols"
                     : kind == Artwork::file     ? "artwork file"
                                                 : "program icon");
        delegate.reset();
        // The parts are moved into start(), so each pass needs a fresh set.
        auto p = parts();
        QString source;
        if (kind == Artwork::file) {
            QImage image(36, 36, QImage::Format_ARGB32);
            // A new QImage holds uninitialized pixels, so it is filled before it is saved.
            image.fill(Qt::black);
            ASSERT_TRUE(image.save(QString::fromStdString(artwork.string())));
            p.trayArtwork = artwork;
            source = QString::fromStdString(artwork.string());
        } else if (kind == Artwork::program) {
            // An empty path selects the program's own icon, as the source expected on the next
            // line shows.
            p.trayArtwork.clear();  // what the program itself runs with
            source = QString::fromLatin1(PeliskTrayIcon::programIconResource);
        }
        start(withThreeExpiring(clock->now()), std::move(p));
        PeliskTrayIcon& tray = delegate->tray();
        const bool symbols = kind == Artwork::unreadable;
        // The symbols change with the lock state, while artwork keeps one name, the file name
        // without its extension, in both states.
        const QString lockedName = symbols ? "lock.fill" : "MenuBarIcon@2x";
        const QString unlockedName = symbols ? "lock.shield.fill" : "MenuBarIcon@2x";
        EXPECT_EQ(tray.iconName(), lockedName);
        EXPECT_EQ(tray.iconSource(), source);
        // The vault already holds three expiring items here, yet the count stays hidden until it
        // is unlocked.
        EXPECT_EQ(tray.badgeText(), "");
        unlockApp();
        EXPECT_EQ(tray.iconName(), unlockedName);
        EXPECT_EQ(tray.iconSource(), source);
        // The items at 2, 5 and 9 days lie within their 14 reminder days, and the undated one is
        // left out.
        EXPECT_EQ(tray.badgeText(), "3") << "the badge is painted over the program's icon too";
        EXPECT_FALSE(tray.trayIcon().icon().isNull());
        app().unlock().lockNow(std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(tray.iconName(), lockedName);
        EXPECT_EQ(tray.badgeText(), "") << "gone on lock though the items still expire";
    }
    // The tray and the window show the program's one icon.
    EXPECT_FALSE(QIcon(QString::fromLatin1(PeliskTrayIcon::programIconResource)).isNull());
    EXPECT_FALSE(PeliskMainWindow::programIcon().isNull());
    const auto drawn = PeliskTrayIcon::loadMenuBarTemplateIcon(PeliskTrayIcon::programIconResource);
    ASSERT_TRUE(drawn.has_value()) << "the program's SVG reads as tray artwork";
    EXPECT_FALSE(drawn->isNull());
}

TEST_F(AppTest, TrayClickOpensAFramelessPopupThatBringsTheWindowBack) {
    start({makeSummary("A")});
    PeliskTrayIcon& tray = delegate->tray();
    EXPECT_EQ(tray.popup(), nullptr);
    // Signals are public in Qt, so the click is raised directly on the icon object.
    emit tray.trayIcon().activated(QSystemTrayIcon::Trigger);
    QWidget* popup = tray.popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->objectName(), "trayPopup");
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popup->windowType(), Qt::Tool) << "a window a screen reader finds";
    EXPECT_NE(popup->findChild<QWidget*>("testQuickVault"), nullptr);

    // The recorded callback is asserted to be set before it is called below.
    ASSERT_TRUE(views->quickVaultActions.onOpenMainWindow);
    // The window is still hidden because the test never calls applicationDidFinishLaunching().
    EXPECT_FALSE(delegate->mainWindow().isVisible());
    views->quickVaultActions.onOpenMainWindow();
    EXPECT_TRUE(delegate->mainWindow().isVisible());
    // Opening the window also hides the popup, which is why the next click shows it again instead
    // of closing it.
    EXPECT_FALSE(popup->isVisible());

    emit tray.trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(popup->isVisible());
    emit tray.trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(popup->isVisible()) << "a second click closes it";
    EXPECT_EQ(tray.popup(), popup) << "one popup for the program's life";
}

TEST_F(AppTest, LaunchStartsTheBridgeWhenOnAndTerminationStopsItAndLocksOnce) {
    for (bool bridgeOn : {true, false}) {
        SCOPED_TRACE(bridgeOn ? "bridge on" : "bridge off");
        delegate.reset();
        *bridgeLog = {};
        // Written before start(), and the old delegate is gone by then, so the new one launches
        // with this value.
        settings->setBoolean(SettingsKeys::cliSocketEnabled, bridgeOn);
        start({makeSummary("A")});
        EXPECT_EQ(bridgeLog->starts, 0) << "nothing before launching has finished";
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(bridgeLog->starts, bridgeOn ? 1 : 0);
        EXPECT_TRUE(delegate->mainWindow().isVisible());
        unlockApp();
        const int clearsBefore = clipboard->clears;
        delegate->applicationWillTerminate();
        EXPECT_EQ(bridgeLog->stops, bridgeOn ? 1 : 0);
        EXPECT_FALSE(app().unlock().isUnlocked());
        // Locking at termination leaves the banner empty, unlike the lock key, which sets a text.
        EXPECT_EQ(app().notices().statusBannerMessage(), std::nullopt);
        EXPECT_EQ(clipboard->clears, clearsBefore + 1);
        // A repeated call must not lock again, which would show as a second clearing of the
        // clipboard.
        delegate->applicationWillTerminate();
        EXPECT_EQ(clipboard->clears, clearsBefore + 1) << "once";
    }
}

TEST_F(AppTest, LosingFocusDropsAStepUpItemsSecret) {
    auto card = makeSummary("Thẻ Visa", VaultItemCategory::bankCard);
    card.requiresStepUpAuth = true;
    start({card});
    delegate->applicationDidFinishLaunching();
    unlockApp();
    const Uuid id = app().summaries().front().id;
    app().items().selectItem(id);
    // The callback is ignored; the secret is checked once answer() has completed the step-up
    // request.
    app().items().unlockStepUpForSelectedItem([](bool) {});
    stepUp->answer();
    ASSERT_NE(app().items().decryptedCurrentSecret(id), nullptr);

    // The state signal is emitted by hand, first with the state that must keep the secret. This
    // shows that the drop below comes from leaving the active state and not from just any change.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_NE(app().items().decryptedCurrentSecret(id), nullptr) << "becoming active keeps it";
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(app().items().decryptedCurrentSecret(id), nullptr);
    EXPECT_FALSE(app().items().isCurrentSecretAuthenticated());
}

}  // namespace
}  // namespace pelisk::testing
