// The security settings sheet: tabs and status line, the Touch ID section, the
// protection switches and the auto-lock picker, and the decoy password.
#include <QAccessible>
#include <QTest>

#include "session/SecurityCenterService.hpp"
#include "ui/settings/SettingsSheetFixture.hpp"

namespace pelisk::testing {
namespace {

constexpr const char* kLockedText = "Kho mật khẩu đang khóa. Vui lòng mở khóa trước.";
constexpr const char* kSameAsReal = "Mật khẩu Mồi nhử không được trùng với Mật khẩu Thật.";
constexpr const char* kWrongPassword = "Sai mật khẩu hoặc dữ liệu đã bị can thiệp trái phép.";

// "ệ" as e + combining dot below + combining circumflex: one character, three code points.
QString decomposedLetters(int n) {
    QString out;
    // Each round adds one visible letter but three code points: n = 5 gives a string of length 15
    // that still counts as five characters, which tells a count of characters from a count of code
    // units.
    for (int i = 0; i < n; ++i) out += QStringLiteral("e\u0323\u0302");
    return out;
}

TEST_F(SettingsSheetTest, OpensOnTheHostsTabReportsThePickedTabAndKeepsTheStatusAcrossTabs) {
    unlockedWith({makeSummary("GitHub")});
    openSheet(SettingsSheetTab::decoy);
    auto* tabs = child<QTabWidget>("settingsTabs");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "decoyTab");
    EXPECT_EQ(tabs->tabText(0), "Bảo mật && Cứu hộ") << "shown literally, no shortcut mark";
    EXPECT_EQ(tabs->tabText(1), "Hầm Mồi nhử");
    EXPECT_EQ(sheet->size(), QSize(620, 540));
    EXPECT_EQ(status(), "") << "a new sheet shows no status line";

    // The real password goes in both fields on purpose. The refusal is a quick way to get a status
    // line on the screen, and the rest of the test watches whether that line survives a change of
    // tab.
    type("decoyCurrentPasswordField", QString::fromUtf8(kPassword));
    type("decoyNewPasswordField", QString::fromUtf8(kPassword));
    saveDecoy();
    EXPECT_EQ(status(), kSameAsReal);

    int tabChanges = 0;
    // Connected only now, so opening on the decoy tab is not counted and the single switch below
    // must give exactly one signal.
    QObject::connect(sheet.get(), &SecuritySettingsSheetView::activeTabChanged, sheet.get(),
                     [&tabChanges] { ++tabChanges; });
    tabs->setCurrentIndex(0);
    EXPECT_EQ(sheet->activeTab(), SettingsSheetTab::security);
    EXPECT_EQ(tabChanges, 1);
    EXPECT_EQ(status(), kSameAsReal) << "switching tabs leaves the status line alone";
    EXPECT_TRUE(child<QLabel>("settingsStatusLine")->property("isError").toBool());

    // Goes the other way from the switch above: there the tab widget moved and the sheet followed,
    // here the sheet is told and the tab widget has to follow.
    sheet->setActiveTab(SettingsSheetTab::decoy);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "decoyTab") << "the host's choice wins";

    bool closeRequested = false;
    QObject::connect(sheet.get(), &SecuritySettingsSheetView::closeRequested, sheet.get(),
                     [&closeRequested] { closeRequested = true; });
    child<QPushButton>("settingsCloseButton")->click();
    EXPECT_TRUE(closeRequested) << "outside a dialog the host is asked to close it";

    // The raw names are matched with case: "decoy" maps to a tab, while "Decoy" gives nullopt and
    // not a default tab.
    EXPECT_EQ(settingsSheetTabFromRawValue("decoy"), SettingsSheetTab::decoy);
    EXPECT_EQ(settingsSheetTabFromRawValue("Decoy"), std::nullopt);
    EXPECT_EQ(rawValue(SettingsSheetTab::security), "security");
}

// Walks one sheet through a cancelled enrolment, a successful one and a removal. The steps build
// on each other: the red line from the first is expected unchanged after the other two, and the
// prompts are counted across the whole test.
TEST_F(SettingsSheetTest, TouchIDSectionEnrolsReportsAFailureInRedAndRemovesWithoutTouchingTheStatus) {
    unlockedWith({makeSummary("GitHub")});
    openSheet();
    // Title, badge and button label are checked together, so a state where only some of them have
    // changed fails.
    const auto expectForm = [&](bool enrolled) {
        EXPECT_EQ(text("touchIDStatusTitle"),
                  enrolled ? "Đang bật mở nhanh bằng chip bảo mật TPM" : "Chưa bật vân tay cho kho này");
        EXPECT_EQ(child<QWidget>("touchIDBadge")->isVisible(), enrolled);
        EXPECT_EQ(text("touchIDToggleButton"), enrolled ? "Tắt vân tay" : "Bật vân tay");
    };
    expectForm(false);

    // A cancelled prompt: red line, nothing enrolled.
    child<QPushButton>("touchIDToggleButton")->click();
    // Fatal on purpose, since the answer given further down needs a prompt that is really waiting.
    ASSERT_EQ(touchID->prompts.size(), 1u);
    child<QPushButton>("touchIDToggleButton")->click();
    EXPECT_EQ(touchID->prompts.size(), 1u) << "a second press while the prompt is up asks nothing";
    touchID->answerEnrol(fakeError("Xác thực vân tay không thành công: Đã hủy"));
    expectForm(false);
    EXPECT_EQ(status(), "Xác thực vân tay không thành công: Đã hủy");

    // Success is the session's notice; the earlier red line stays.
    child<QPushButton>("touchIDToggleButton")->click();
    touchID->answerEnrol();
    // Lets posted updates reach the sheet before the form is read. The removal below has no such
    // step: the form must show it as soon as the click returns.
    QCoreApplication::processEvents();
    expectForm(true);
    // Envelopes are keyed by the path of the vault file, so this also shows that the enrolment was
    // stored for this vault.
    EXPECT_TRUE(touchID->envelopes.count(vaultFile));
    EXPECT_EQ(status(), "Xác thực vân tay không thành công: Đã hủy");

    child<QPushButton>("touchIDToggleButton")->click();
    expectForm(false);
    EXPECT_FALSE(touchID->envelopes.count(vaultFile));
    // One prompt was cancelled and one succeeded; neither the repeated press nor the removal added
    // a third.
    EXPECT_EQ(touchID->prompts.size(), 2u) << "removing needs no prompt";
    EXPECT_EQ(status(), "Xác thực vân tay không thành công: Đã hủy");
}

TEST_F(SettingsSheetTest, TouchIDOnAMachineWithoutAUsableReaderSaysNoneWasFoundAndAsksForNoFinger) {
    // Set before the unlock and before the sheet is built, so the section is without a reader from
    // the start and does not have to react to a change.
    touchID->biometricsAvailable = false;
    unlockedWith({makeSummary("GitHub")});
    openSheet();
    EXPECT_EQ(text("touchIDStatusTitle"), "Không tìm thấy đầu đọc vân tay dùng được trên máy tính này");
    EXPECT_EQ(text("touchIDExplanation"),
              "Cần một đầu đọc vân tay có vân tay đã đăng ký (fprintd) và chip bảo mật TPM 2.0.");
    EXPECT_FALSE(child<QPushButton>("touchIDToggleButton")->isEnabled());
}

TEST_F(SettingsSheetTest, TouchIDInADecoySessionShowsTheLockedTextWithoutAPrompt) {
    startWithVault({makeSummary("GitHub")}, true);
    // Planted by hand to stand for an enrolment made earlier. Without it the title checked below
    // would read the same even if the decoy unlock removed nothing.
    touchID->envelopes[vaultFile] = SecureBytes::fromData(Bytes(32, 7));
    ASSERT_EQ(unlock(kDecoyPassword), nullptr);
    openSheet();
    EXPECT_EQ(text("touchIDStatusTitle"), "Chưa bật vân tay cho kho này") << "the decoy unlock removed it";
    child<QPushButton>("touchIDToggleButton")->click();
    // The refusal has to come before the fingerprint prompt, not after it: the list of prompts
    // stays empty while the status line already shows the locked text.
    EXPECT_TRUE(touchID->prompts.empty());
    EXPECT_EQ(status(), kLockedText);
}

TEST_F(SettingsSheetTest, AutoLockPickerWritesTheDelayAndKeepsAForeignStoredValue) {
    // Stored before the unlock, as if left by an earlier run. Seven is not among the four delays
    // the picker offers, so it tests what happens to a value the picker cannot match.
    settings->setInteger(SettingsKeys::autoLockMin, 7);
    unlockedWith({});
    openSheet();
    auto* picker = child<QComboBox>("autoLockPicker");
    EXPECT_EQ(picker->currentText(), "Sau 7 phút") << "shown as it is, not snapped";
    EXPECT_EQ(session->preferences().autoLockMinutes(), 7);
    EXPECT_EQ(settings->integer(SettingsKeys::autoLockMin), 7);
    // The setting is in minutes and the lock timer in seconds, so 7 becomes 420 here and 15
    // becomes 900 below.
    EXPECT_EQ(autoLock->idleTimeoutSeconds, 7 * 60);

    const QStringList choices = {"Sau 1 phút", "Sau 3 phút", "Sau 5 phút", "Sau 15 phút"};
    // The four regular delays must hold indexes 0 to 3, which means the extra entry for seven
    // minutes comes after them and does not shift them.
    for (int i = 0; i < choices.size(); ++i) EXPECT_EQ(picker->itemText(i), choices[i]);

    const int fifteen = picker->findText("Sau 15 phút");
    picker->setCurrentIndex(fifteen);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the signal is
    // sent by hand. With the index change alone the test would not act as a user picking the
    // entry.
    emit picker->activated(fifteen);
    QCoreApplication::processEvents();
    EXPECT_EQ(session->preferences().autoLockMinutes(), 15);
    EXPECT_EQ(settings->integer(SettingsKeys::autoLockMin), 15);
    EXPECT_EQ(autoLock->idleTimeoutSeconds, 900);
    EXPECT_EQ(picker->count(), 4) << "the foreign entry goes once another is picked";
    EXPECT_EQ(picker->currentText(), "Sau 15 phút");
}

TEST_F(SettingsSheetTest, SwitchesWriteTheirSettingsAndFollowTheSession) {
    unlockedWith({});
    openSheet();
    struct Case {
        const char* toggle;
        std::string_view key;
        // A function and not a stored bool, so the preference is read afresh after each flip.
        std::function<bool()> value;
    };
    const Case cases[] = {
        {"screenGuardToggle", SettingsKeys::screenGuard,
         [&] { return session->preferences().isScreenCaptureBlocked(); }},
        {"purgeBioToggle", SettingsKeys::purgeBioOnFail,
         [&] { return session->preferences().purgeTouchIDAfter3Failures(); }},
        {"cliSocketToggle", SettingsKeys::cliSocketEnabled,
         [&] { return session->preferences().isCLISocketEnabled(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toggle);
        auto* toggle = child<QCheckBox>(c.toggle);
        EXPECT_EQ(toggle->isChecked(), c.value());
        EXPECT_FALSE(toggle->accessibleName().isEmpty());
        // The starting value is read and not assumed, so the test holds whatever a switch's
        // default is. The switch is then flipped four times, by two clicks, the accessible action
        // and the space bar, and ends where it began. From true it goes false, true, false, true.
        const bool before = c.value();
        toggle->click();
        EXPECT_EQ(c.value(), !before);
        // The preference object and the stored setting are checked separately, since a switch
        // could change one and leave the other behind.
        EXPECT_EQ(settings->boolean(c.key), !before);
        toggle->click();
        EXPECT_EQ(settings->boolean(c.key), before);
        // A screen reader's toggle action and the keyboard's space bar.
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(toggle);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->actionInterface(), nullptr);
        EXPECT_EQ(box->text(QAccessible::Name), toggle->accessibleName());
        // Goes through the accessibility interface and not through click, so a switch that only
        // reacts to the mouse would fail here.
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(c.value(), !before) << "toggled by its accessible action";
        EXPECT_EQ(settings->boolean(c.key), !before);
        EXPECT_EQ(toggle->isChecked(), !before);
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        EXPECT_EQ(c.value(), before) << "toggled with the space bar";
        EXPECT_EQ(toggle->isChecked(), before);
    }
    session->preferences().setIsScreenCaptureBlocked(false);
    // The change was made on the preferences, behind the sheet's back; this lets its notice arrive
    // before the box is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(child<QCheckBox>("screenGuardToggle")->isChecked()) << "a change elsewhere is shown";
}

TEST_F(SettingsSheetTest, DecoySaveNeedsTheRealPasswordAndSixCharacters) {
    unlockedWith({});
    openSheet();
    struct Case {
        QString current;
        QString decoy;
        bool enabled;
    };
    // The button only asks for some current password: "x" is not the real one, yet it enables
    // saving, because a wrong password is found out later by the save itself. For the new
    // password, five decomposed letters are refused despite their 15 code points, and six pass in
    // either the decomposed or the composed spelling.
    const Case cases[] = {
        {"", "abcdef", false},
        {"x", "abcde", false},
        {"x", "abcdef", true},
        {"x", decomposedLetters(5), false},
        {"x", decomposedLetters(6), true},
        {"x", QStringLiteral("ệệệệệệ"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decoy.toStdString());
        type("decoyCurrentPasswordField", c.current);
        type("decoyNewPasswordField", c.decoy);
        EXPECT_EQ(child<QPushButton>("decoySaveButton")->isEnabled(), c.enabled);
    }
}

TEST_F(SettingsSheetTest, DecoyRefusalsKeepTheFieldsAndTheFile) {
    // The flag gives the vault a decoy of its own, which the last case opens and the end of the
    // test opens again.
    startWithVault({makeSummary("GitHub")}, true);
    struct Case {
        const char* name;
        // Chooses the session the sheet works on. In the last case the current password typed is
        // the correct real one, so the refusal comes from the decoy session alone.
        const char* unlockWith;
        const char* current;
        const char* decoy;
        const char* message;
    };
    const Case cases[] = {
        {"same as the real one", kPassword, kPassword, kPassword, kSameAsReal},
        {"wrong real password", kPassword, "sai-mật-khẩu", "mồi-mới-123", kWrongPassword},
        {"decoy session", kDecoyPassword, kPassword, "mồi-mới-123", kLockedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a locked session, so it runs in the one its own password opens and
        // not in what the previous case left.
        session->unlock().lockNow(std::nullopt);
        ASSERT_EQ(unlock(c.unlockWith), nullptr);
        openSheet();
        type("decoyCurrentPasswordField", QString::fromUtf8(c.current));
        type("decoyNewPasswordField", QString::fromUtf8(c.decoy));
        saveDecoy();
        EXPECT_EQ(status(), c.message);
        EXPECT_TRUE(sheet->isError());
        // Both fields must keep their text after a refusal, so that the user can correct one and
        // press save again. A successful save empties them instead.
        EXPECT_EQ(typed("decoyCurrentPasswordField"), QString::fromUtf8(c.current));
        EXPECT_EQ(typed("decoyNewPasswordField"), QString::fromUtf8(c.decoy));
    }
    // The old decoy password still opens the old decoy vault.
    session->unlock().lockNow(std::nullopt);
    // Would fail if a refused save had already replaced the decoy's part of the file.
    ASSERT_EQ(unlock(kDecoyPassword), nullptr);
    EXPECT_TRUE(session->securityCenter().isDecoySession());
}

TEST_F(SettingsSheetTest, ASavedDecoyPasswordOpensAnEmptyVaultAndTheRealOneStillOpensEveryItem) {
    const auto ids = unlockedWith({makeSummary("GitHub"), makeSummary("Ngân hàng")});
    openSheet();
    type("decoyCurrentPasswordField", QString::fromUtf8(kPassword));
    type("decoyNewPasswordField", QStringLiteral("mồi-nhử-mới"));
    // Waits by hand instead of calling saveDecoy, because the checks below need the moment between
    // the click and the end of the derivation.
    bool finished = false;
    QObject::connect(sheet.get(), &SecuritySettingsSheetView::decoySaveFinished, sheet.get(),
                     [&finished] { finished = true; });
    child<QPushButton>("decoySaveButton")->click();
    // Busy: the derivations run on the worker and further presses are ignored.
    EXPECT_TRUE(sheet->isDecoySaveInProgress());
    EXPECT_TRUE(session->unlock().isUnlockInProgress());
    EXPECT_FALSE(child<QPushButton>("decoySaveButton")->isEnabled());
    EXPECT_FALSE(child<QLabel>("decoyBusyLabel")->isHidden());
    // Called directly because the button is disabled by now and a click on it would do nothing.
    // This reaches the sheet's own guard against a second save.
    sheet->saveDecoyPassword();
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_EQ(status(), "Đã kích hoạt Hầm Mồi nhử thành công!");
    EXPECT_FALSE(sheet->isError());
    EXPECT_EQ(typed("decoyCurrentPasswordField"), "");
    EXPECT_EQ(typed("decoyNewPasswordField"), "");
    // Disabled again for a different reason than above: the save is over, but the fields are
    // empty.
    EXPECT_FALSE(child<QPushButton>("decoySaveButton")->isEnabled());
    EXPECT_TRUE(child<QLabel>("decoyBusyLabel")->isHidden());
    sheet.reset();

    session->unlock().lockNow(std::nullopt);
    ASSERT_EQ(unlock("mồi-nhử-mới"), nullptr);
    EXPECT_TRUE(session->securityCenter().isDecoySession());
    // The real vault holds two items, so an empty list shows that the decoy has contents of its
    // own.
    EXPECT_TRUE(session->summaries().empty());

    session->unlock().lockNow(std::nullopt);
    ASSERT_EQ(unlock(kPassword), nullptr);
    EXPECT_FALSE(session->securityCenter().isDecoySession());
    // Fatal, so the loop below does not run against a list that has lost items.
    ASSERT_EQ(session->summaries().size(), ids.size());
    for (const auto& id : ids) {
        session->items().selectItem(id);
        const VaultItemSecret* secret = session->items().decryptedCurrentSecret(id);
        ASSERT_NE(secret, nullptr) << "every real item still opens";
        // Compares the decrypted password, for example "pw-GitHub" for the item titled GitHub. A
        // title in the list alone would not prove that its secret can still be opened.
        EXPECT_EQ(secret->password, "pw-" + summaryOf(id)->title);
    }
}

TEST_F(SettingsSheetTest, AKeyfileVaultSetsItsDecoyWithTheKeyFileAndRefusesWithoutIt) {
    const auto keyfile = writeKeyfile();
    vaultFile = dir.path() / "vaults" / "Keyed.pxvault";
    {
        const std::string raw = kKeyfileContent;
        const Bytes key(raw.begin(), raw.end());
        // The store lives only until the end of this block, so it is gone before the session below
        // opens the same file.
        auto store = PXVaultStore::createNewVault(vaultFile, kPassword, ByteView(key), std::nullopt,
                                                  Argon2idParams::interactiveTest());
        store->saveItem(makeSummary("GitHub"), makeSecret("pw"));
    }
    // Has to be set before the session is made, so that the session starts on this vault and not
    // on the default one.
    settings->setString(SettingsKeys::activeVaultPath, vaultFile.string());
    session = makeSession();
    ASSERT_EQ(unlock(kPassword, keyfile), nullptr);
    openSheet();

    type("decoyCurrentPasswordField", QString::fromUtf8(kPassword));
    type("decoyNewPasswordField", QStringLiteral("mồi-nhử-mới"));
    // The session was opened with the key file, but the sheet does not take it over: the file must
    // be chosen again here, so the first save is refused.
    saveDecoy();
    EXPECT_EQ(status(),
              "Kho này được mở bằng tệp khóa: hãy chọn tệp khóa của Kho để xác nhận Master Password thật.");
    EXPECT_EQ(typed("decoyNewPasswordField"), "mồi-nhử-mới");

    // Queued before the click, since the chooser takes its answer from the queue when the button
    // asks. The passwords were kept, so the second save needs no retyping.
    chooser->answers.push_back(keyfile);
    child<QPushButton>("decoyKeyfileButton")->click();
    EXPECT_EQ(text("decoyKeyfileName"), "vault.pxkey");
    saveDecoy();
    EXPECT_EQ(status(), "Đã kích hoạt Hầm Mồi nhử thành công!");

    // The decoy opens without the key file; the real password still needs it.
    session->unlock().lockNow(std::nullopt);
    ASSERT_EQ(unlock("mồi-nhử-mới"), nullptr);
    EXPECT_TRUE(session->securityCenter().isDecoySession());
    session->unlock().lockNow(std::nullopt);
    ASSERT_EQ(unlock(kPassword, keyfile), nullptr);
    // One item, where the decoy would show none, so the real vault was opened.
    EXPECT_EQ(session->summaries().size(), 1u);
}

}  // namespace
}  // namespace pelisk::testing
