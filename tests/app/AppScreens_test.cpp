// The program's own screens in the frames it gives them, offscreen: every text
// of the tray popup is readable on the ground it is drawn on, and the keyboard
// focus is in the field the user types into whenever a screen or panel opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "AppFixture.hpp"
#include "session/UnlockService.hpp"
#include "support/ShownTexts.hpp"
#include "support/TextContrast.hpp"
#include "ui/autotype/QuickSpotlightOverlayView.hpp"
#include "ui/quickvault/MenuBarQuickVaultView.hpp"
#include "ui/workspace/VaultWorkspaceView.hpp"

namespace pelisk::testing {
namespace {

// Opens the program's screens through the delegate and examines the widgets as they are shown:
// contrast of the texts, the focused field and the language of the texts. realParts() keeps the
// fake services and swaps the recording labels for the views the program uses. items() holds what
// is needed for the popup's banner, row action and subtitle to appear. The tests first set the
// state, such as language, lock or filter, then open a window and let events run before they read
// it. They close each popup or sheet again before moving on to the next state.
class AppScreens : public AppTest {
protected:
    PeliskAppDelegate::Parts realParts() {
        PeliskAppDelegate::Parts p = parts();
        p.views = defaultMainViews();
        return p;
    }

    // The vault's items: a dated one for the expiry banner, a sign-in with
    // its one-click action, a server with a subtitle.
    std::vector<VaultItemSummary> items() const {
        auto domain = makeSummary("example.com", VaultItemCategory::hosting);
        // Counted from the fixture's clock: 3 × 86,400,000 ms is 259,200,000 ms, or three days
        // ahead. That lies within the 30 reminder days set next, so the banner has one item to
        // count.
        domain.expiresAt = Date::fromMilliseconds(clock->now().millisecondsSince1970 + 3 * 86'400'000LL);
        domain.renewalReminderDays = 30;
        auto login = makeSummary("Gmail", VaultItemCategory::login);
        login.subtitle = "me@example.com";
        login.primaryURL = "https://mail.example.com/";
        auto server = makeSummary("Tokyo", VaultItemCategory::serverSSH);
        server.subtitle = "root@203.0.113.7";
        return {domain, login, server};
    }

    QWidget& openPopup() {
        PeliskTrayIcon& tray = delegate->tray();
        // Toggling a popup that is already open would close it, so this happens just when there is
        // none or it is hidden. The pointer is read again afterwards, because the first toggle may
        // create the popup.
        if (const QWidget* open = tray.popup(); open == nullptr || !open->isVisible()) tray.togglePopup();
        QWidget* popup = tray.popup();
        EXPECT_NE(popup, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
        QApplication::processEvents();
        return *popup;
    }

    static bool shown(QWidget& window, const char* name) {
        const QWidget* w = window.findChild<QWidget*>(QLatin1String(name));
        // False for a missing widget as well as a hidden one, and also when one of its parents is
        // hidden.
        return w != nullptr && w->isVisible();
    }

    static void expectReadable(QWidget& window, const char* state) {
        const auto texts = drawnTexts(window);
        // Without this check a window with no drawn text would pass, since the loop below would
        // have nothing to compare.
        EXPECT_FALSE(texts.empty()) << state;
        for (const auto& t : texts)
            EXPECT_GE(t.contrast, 4.5)
                << state << ": " << t.name.toStdString() << " \"" << t.text.toStdString() << "\"";
    }
};

TEST_F(AppScreens, EveryTextOfTheTrayPopupIsReadableInEachStateAndLanguage) {
    // The envelopes are keyed by the vault's path, so the path is set first. With an envelope for
    // it the vault counts as enrolled, and the locked popup shows its fingerprint button.
    vaultFile = dir.path() / "vaults" / "Test.pxvault";
    touchID->envelopes[vaultFile] = SecureBytes::fromData(Bytes(32, 7));
    start(items(), realParts());
    for (const auto language : {AppLanguage::Case::vi, AppLanguage::Case::en}) {
        app().preferences().setAppLanguage(language);
        ASSERT_TRUE(app().unlock().hasTouchIDEnrolled());
        QWidget& locked = openPopup();
        ASSERT_TRUE(shown(locked, "quickVaultFingerprintButton"));
        expectReadable(locked, "locked");
        delegate->tray().closePopup();

        unlockApp();
        QWidget& unlocked = openPopup();
        ASSERT_TRUE(shown(unlocked, "quickVaultExpiryBanner"));
        // The exact sentence is checked in English, where one item and several need different
        // words. The vault has a single dated item, so the count is 1.
        if (language == AppLanguage::Case::en) {
            const auto* banner = unlocked.findChild<QLabel*>(QStringLiteral("quickVaultExpiryText"));
            ASSERT_NE(banner, nullptr);
            EXPECT_EQ(banner->text(), QStringLiteral("Radar: 1 service/card expiring soon!"))
                << "one, not ones";
        }
        // The row's action and subtitle must exist, or the contrast check would pass without
        // having looked at them.
        ASSERT_NE(unlocked.findChild<QWidget*>(QStringLiteral("quickVaultRowAction")), nullptr);
        ASSERT_NE(unlocked.findChild<QWidget*>(QStringLiteral("quickVaultRowSubtitle")), nullptr);
        expectReadable(unlocked, "unlocked");
        // "Tok" matches Tokyo, which brings the popup into its search state for a third look.
        unlocked.findChild<QLineEdit*>(QStringLiteral("quickVaultSearchField"))
            ->setText(QStringLiteral("Tok"));
        QApplication::processEvents();
        expectReadable(unlocked, "searched");
        // Emptied before the popup closes, so the next language starts from the full list.
        unlocked.findChild<QLineEdit*>(QStringLiteral("quickVaultSearchField"))->clear();
        delegate->tray().closePopup();
        // The second language begins with the locked popup again, so the vault must be locked at
        // the end of each round.
        app().unlock().lockNow(std::nullopt);
        QApplication::processEvents();
    }
}

// Where the keys go when something opens: the first field the user fills.
TEST_F(AppScreens, FocusIsInTheFieldTheUserTypesIntoWhenAScreenOrPanelOpens) {
    const auto focusedName = [](QWidget& window) {
        // QWidget::focusWidget() names the child that has the focus or would get it when the
        // window is activated. The check therefore does not need the window to be the active one.
        QWidget* focus = window.focusWidget();
        return focus != nullptr ? focus->objectName() : QStringLiteral("(none)");
    };
    // Null when nothing has the focus or when it is not a line edit, so the result serves both as
    // a yes or no and as the field itself.
    const auto isField = [](QWidget& window) { return qobject_cast<QLineEdit*>(window.focusWidget()); };

    struct Case {
        const char* what;
        bool withVault;
    };
    // The case with a vault comes last on purpose: the rest of the test goes on with its delegate.
    for (const Case c : {Case{"create at start", false}, Case{"unlock at start", true}}) {
        SCOPED_TRACE(c.what);
        // make_unique builds the new delegate before the assignment drops the old one. Without
        // this reset two delegates would exist at the same time over the same fakes.
        delegate.reset();
        if (c.withVault) {
            start(items(), realParts());
        } else {
            // start() is passed over here because it would write a vault; without one the program
            // opens on its create screen.
            delegate = std::make_unique<PeliskAppDelegate>(realParts());
        }
        PeliskMainWindow& window = delegate->mainWindow();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return isField(window) != nullptr; }, 5000))
            << focusedName(window).toStdString();
        // The create screen's first field, or the unlock screen's password.
        if (c.withVault) {
            // The hidden echo tells the password field from other line edits. The create case
            // accepts a line edit of either kind.
            EXPECT_EQ(isField(window)->echoMode(), QLineEdit::Password);
        }
    }

    // The vault of the last case, opened: the tray popup's search, the
    // quick panel's search, then the password field again after a lock.
    unlockApp();
    QWidget& popup = openPopup();
    EXPECT_EQ(focusedName(popup), QStringLiteral("quickVaultSearchField"));
    delegate->tray().closePopup();

    QuickSpotlightOverlayView panel(QuickSpotlightOverlayView::Parts::of(app()), QStringLiteral("xterm"),
                                    [] {}, {});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(focusedName(panel), QStringLiteral("quickSpotlightSearch"));
    panel.hide();

    PeliskMainWindow& window = delegate->mainWindow();
    app().unlock().lockNow(std::nullopt);
    QApplication::processEvents();
    // The lock replaces the screen, and the focus may arrive some events later, so it is waited
    // for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isField(window) != nullptr; }, 5000));
    EXPECT_EQ(isField(window)->echoMode(), QLineEdit::Password);
}

// The system's locale is C (LANG=C.UTF-8) and the user chose English: every
// window the program opens, its sheets, the tray popup and the quick panel,
// locked and open, shows no Vietnamese letter. The vault's own data is ASCII.
TEST_F(AppScreens, AnEnglishProgramUnderTheCLocaleShowsNoVietnamese) {
    // A default-constructed QLocale is a copy of the current default, taken before the next line
    // changes it.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    // Restores the default locale when the test ends, also when an ASSERT returns early. Otherwise
    // later tests in the same process would run under C.
    struct RestoreLocale {
        QLocale locale;
        ~RestoreLocale() { QLocale::setDefault(locale); }
    } restore{before};
    start(items(), realParts());
    app().preferences().setAppLanguage(AppLanguage::Case::en);
    // Findings are collected over all the sweeps and judged once at the end, so one run lists
    // every place and not just the first.
    QStringList found;
    // Looks at each top-level window that is visible now, so sheets and popups are covered without
    // being named. The label given says in which state a text was found.
    const auto sweep = [&found](const char* where) {
        QApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            for (const QString& text : vietnameseTexts(window))
                found << QStringLiteral("%1: %2").arg(QLatin1String(where), text);
            // In button texts Qt reads "&&" as one literal ampersand. An accessible name is plain
            // text, so a doubled sign there would reach a screen reader as it stands.
            for (const QWidget* w : window->findChildren<QWidget*>())
                if (w->isVisible() && w->accessibleName().contains(QStringLiteral("&&")))
                    found << QStringLiteral("%1: %2 accessible name %3")
                                 .arg(QLatin1String(where), w->objectName(), w->accessibleName());
        }
    };
    // The tray popup and the quick panel, as the vault is now.
    const auto sweepPanels = [&](const char* popupState, const char* panelState) {
        openPopup();
        sweep(popupState);
        delegate->tray().closePopup();
        // A local object, so it is destroyed on return and does not show up in later sweeps.
        QuickSpotlightOverlayView panel(QuickSpotlightOverlayView::Parts::of(app()), QStringLiteral("xterm"),
                                        [] {}, {});
        panel.show();
        sweep(panelState);
    };
    PeliskMainWindow& window = delegate->mainWindow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    sweep("unlock screen");
    sweepPanels("locked tray popup", "locked quick panel");

    unlockApp();
    sweep("workspace");
    sweepPanels("open tray popup", "open quick panel");
    for (const SidebarFilter& filter :
         {SidebarFilter::expiryRadar(), SidebarFilter::dependencyGraph(), SidebarFilter::securityAudit()}) {
        app().navigation().setSelectedFilter(filter);
        sweep("dashboard");
    }
    app().navigation().setSelectedFilter(SidebarFilter::all());
    // front() needs a list that is not empty; start() has written three items.
    app().items().selectItem(app().summaries().front().id);
    sweep("item page");
    if (auto* handover = window.findChild<QPushButton*>(QStringLiteral("itemHandoverButton"))) {
        // click() has to return before the sweep can run, so this relies on the sheet opening
        // without an event loop of its own.
        handover->click();
        sweep("hand-over sheet");
        if (auto* sheet = window.findChild<QDialog*>(QStringLiteral("offlineHandoverDialog")))
            sheet->reject();
    } else {
        // Reports the missing button but does not stop the test, so the remaining sheets are still
        // swept.
        ADD_FAILURE() << "the item page has a hand-over button";
    }
    auto* workspace = window.findChild<VaultWorkspaceView*>();
    ASSERT_NE(workspace, nullptr);
    workspace->setShowImportWizardSheet(true);
    sweep("import sheet");
    workspace->setShowImportWizardSheet(false);
    workspace->setIsSettingsSheetPresented(true);
    sweep("settings sheet");
    workspace->setIsSettingsSheetPresented(false);
    // Entries carry their label, so just repeats under the same label fall together, such as a
    // text shared by the three dashboards.
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace pelisk::testing
