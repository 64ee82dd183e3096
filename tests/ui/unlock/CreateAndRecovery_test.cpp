// The create-vault form, the key-file row and the recovery form.
#include <sys/stat.h>

#include "crypto/ShamirSecretSharing.hpp"
#include "ui/unlock/UnlockControls.hpp"
#include "ui/unlock/UnlockScreenFixture.hpp"

namespace pelisk::testing {
namespace {

using Mode = UnlockAndSetupView::ScreenMode;

// Eight user-perceived characters in each of these, seven in the short form.
struct LengthCase {
    const char* name;
    // One character as the user sees it, possibly several code points. The test repeats it seven
    // and eight times to land on either side of the minimum.
    QString unit;
};

TEST_F(UnlockScreenTest, CreateButtonCountsGraphemesAndNeedsAnExactMatch) {
    session = makeSession();
    makeView();
    // Apart from the plain letter, these take more than one code unit each. Seven flags are 28
    // UTF-16 units and must still be refused, so a length taken from QString::size would let them
    // pass.
    const LengthCase units[] = {
        {"ascii", QStringLiteral("a")},
        {"emoji with skin tone", q("👍🏽")},
        {"flag", q("🇻🇳")},
        {"decomposed accent", q("e\u0301")},
    };
    auto* button = child<QAbstractButton>("createVaultButton");
    for (const auto& c : units) {
        const QString seven = c.unit.repeated(7), eight = c.unit.repeated(8);
        type("masterPasswordField", seven);
        type("confirmPasswordField", seven);
        EXPECT_FALSE(button->isEnabled()) << c.name;
        // The Return key is a second way to submit, so it must respect the same minimum as the
        // disabled button.
        QTest::keyClick(input("confirmPasswordField"), Qt::Key_Return);
        EXPECT_FALSE(session->unlock().isUnlockInProgress()) << c.name;
        type("masterPasswordField", eight);
        type("confirmPasswordField", eight);
        EXPECT_TRUE(button->isEnabled()) << c.name;
        // Long enough but not equal: the confirmation has nine characters against eight, so length
        // alone must not enable the button.
        type("confirmPasswordField", eight + QStringLiteral("x"));
        EXPECT_FALSE(button->isEnabled()) << c.name << ": confirmation differs";
    }
    // The badge follows both fields; the strength meter only while there is a password.
    auto* badge =
        view->findChild<QWidget*>("confirmPasswordField")->findChild<QLabel*>(QStringLiteral("badge"));
    type("masterPasswordField", QStringLiteral("abcdefgh"));
    type("confirmPasswordField", QString());
    // With nothing typed in the confirmation there is nothing to compare, so the badge stays
    // hidden and does not report a mismatch.
    EXPECT_FALSE(badge->isVisibleTo(view.get()));
    type("confirmPasswordField", QStringLiteral("abcdefgh"));
    EXPECT_EQ(badge->text(), q("Đã khớp"));
    // Only the first field changes here. The badge must turn although the confirmation it sits in
    // was not touched.
    type("masterPasswordField", QStringLiteral("abcdefgX"));
    EXPECT_EQ(badge->text(), q("Chưa khớp"));
    EXPECT_TRUE(shown("strengthBar"));
    // A single letter gives the low end of the meter: one lit segment, the weak tier and 4 bits.
    type("masterPasswordField", QStringLiteral("a"));
    auto* meter = child<LiquidStrengthBar>("strengthBar");
    EXPECT_EQ(meter->litSegments(), 1);
    EXPECT_EQ(labelText("strengthTierText"), q("Độ mạnh mật khẩu: Yếu"));
    EXPECT_EQ(labelText("strengthEntropyText"), q("4 bits entropy"));
    type("masterPasswordField", QString());
    EXPECT_FALSE(shown("strengthBar"));
}

// The master password typed to unlock stays in its own field: the create
// form keeps no copy of it, and neither does the unlock form of a new one.
TEST_F(UnlockScreenTest, EachFormKeepsItsOwnPassword) {
    startWithVault({});
    makeView();
    type("unlockPasswordField", q("mật-khẩu-mở-khóa"));
    EXPECT_TRUE(input("masterPasswordField")->text().isEmpty());
    // Typed while the other field still holds its text, so the two checks cover both directions:
    // neither field may write into the other.
    type("masterPasswordField", q("mật-khẩu-tạo-mới"));
    EXPECT_EQ(input("unlockPasswordField")->text(), q("mật-khẩu-mở-khóa"));
}

TEST_F(UnlockScreenTest, CreatesTheVaultWithDecoyAndEmptiesTheFields) {
    // No vault file has been made, so the view offers the create form without a click on its mode
    // tab.
    session = makeSession();
    makeView();
    EXPECT_TRUE(shown("touchIDToggle"));
    // Enrolment says plainly what the TPM key does not guard against.
    EXPECT_TRUE(shown("touchIDEnrolmentNote"));
    EXPECT_TRUE(labelText("touchIDEnrolmentNote").contains(q("mà không cần vân tay")));
    type("masterPasswordField", q("Mật-khẩu-mới-2026"));
    type("confirmPasswordField", q("Mật-khẩu-mới-2026"));
    click("advancedOptionsButton");
    ASSERT_TRUE(shown("advancedOptionsBox"));
    click("decoyToggle");
    // The decoy repeats the master password. The form must refuse this before any work starts,
    // which is why the session is checked for being idle right after the message.
    type("decoyPasswordField", q("Mật-khẩu-mới-2026"));
    click("createVaultButton");
    EXPECT_EQ(errorBanner(), q("Mật khẩu Mồi nhử phải khác hoàn toàn Master Password thật."));
    EXPECT_FALSE(session->unlock().isUnlockInProgress());
    // Only the decoy is corrected. The next click succeeds with the master password typed earlier,
    // so the refusal must have kept it.
    type("decoyPasswordField", q("mồi-nhử-khác"));
    click("createVaultButton");
    EXPECT_FALSE(shown("errorBanner"));
    EXPECT_EQ(child<LiquidGlassPrimaryButton>("createVaultButton")->titleKey(),
              q("Đang rèn khóa Argon2id (128 MB RAM)..."));
    // The Touch ID wish reaches the session, which enrols after creating.
    ASSERT_TRUE(pumpUntil([this] { return bool(touchID->pendingEnrol); }));
    EXPECT_TRUE(view->isBusy());
    touchID->answerEnrol();
    ASSERT_TRUE(waitIdle());
    // Looked up under the session's own vault path, since this test never chose one.
    EXPECT_EQ(touchID->envelopes.count(session->unlock().currentVaultURL()), 1u);
    ASSERT_TRUE(session->unlock().isUnlocked());
    for (const char* field : {"masterPasswordField", "confirmPasswordField", "decoyPasswordField"})
        EXPECT_TRUE(input(field)->text().isEmpty()) << field;
    // The file opens with both passwords.
    session->unlock().lockNow(std::nullopt);
    // A separate store on the same file, so the result depends on what was written to disk and not
    // on what the session still holds. It tells the two passwords apart by the isDecoySession
    // flag.
    auto reader = std::make_unique<PXVaultStore>(session->unlock().currentVaultURL());
    EXPECT_TRUE(reader->unlock("mồi-nhử-khác", std::nullopt).isDecoySession);
    EXPECT_FALSE(reader->unlock("Mật-khẩu-mới-2026", std::nullopt).isDecoySession);
}

TEST_F(UnlockScreenTest, ReplacingAnExistingVaultAsksFirstAndCancelLeavesItUntouched) {
    startWithVault({makeSummary("Ngân hàng")});
    // The whole file is kept for comparison, so even a small rewrite after the cancel would show.
    const std::string before = fileBytes(vaultFile);
    makeView();
    click("modeTab_createNew");
    click("touchIDToggle");  // no enrolment: the creation ends with the vault
    type("masterPasswordField", q("thay-thế-kho-cũ"));
    type("confirmPasswordField", q("thay-thế-kho-cũ"));
    click("createVaultButton");
    ASSERT_TRUE(shown("replaceConfirmation"));
    EXPECT_FALSE(session->unlock().isUnlockInProgress());
    EXPECT_TRUE(labelText("replaceConfirmationText").contains(QString::fromStdString(vaultFile.string())));
    // Keeps a path that contains markup characters from being drawn as rich text, so the user sees
    // the exact file about to be replaced.
    EXPECT_EQ(child<QLabel>("replaceConfirmationText")->textFormat(), Qt::PlainText);
    click("cancelReplaceButton");
    EXPECT_FALSE(shown("replaceConfirmation"));
    // Gives any work wrongly started by the cancel time to finish, so the comparison below would
    // catch its write.
    ASSERT_TRUE(pumpUntil([this] { return !session->unlock().isUnlockInProgress(); }));
    EXPECT_EQ(fileBytes(vaultFile), before);
    EXPECT_FALSE(session->unlock().isUnlocked());

    // Nothing is typed again: the cancel must have left both passwords in place for this second
    // attempt.
    click("createVaultButton");
    click("confirmReplaceButton");
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(session->unlock().isUnlocked());
    // The replaced vault held one item, so an empty list shows that its contents were not carried
    // over.
    EXPECT_TRUE(session->summaries().empty()) << "a new, empty vault";
    EXPECT_NE(fileBytes(vaultFile), before);
}

TEST_F(UnlockScreenTest, GeneratedKeyFileIsSixtyFourPrivateBytesAndTheRowFollowsIt) {
    session = makeSession();
    makeView();
    click("advancedOptionsButton");
    auto* row = child("createKeyfileRow");
    // Searches inside the create form's row only, so a widget of the same name elsewhere in the
    // view cannot be picked up.
    auto inRow = [row](const char* name) { return row->findChild<QWidget*>(QString::fromLatin1(name)); };
    EXPECT_TRUE(inRow("keyfileHint")->isVisibleTo(view.get()));
    EXPECT_FALSE(inRow("removeKeyfileButton")->isVisibleTo(view.get()));

    // The click only records a request; the test answers it afterwards through answerPicker. That
    // leaves room to check that a save dialog was asked for and which name it proposed.
    click("generateKeyfileButton");
    ASSERT_EQ(pickerRequests.size(), 1u);
    EXPECT_TRUE(pickerRequests.front().save);
    EXPECT_EQ(pickerRequests.front().proposedName, q("Pelisk_Hardware.pxkey"));
    answerPicker(std::nullopt);  // cancelled: nothing changes
    EXPECT_FALSE(view->keyfileURL());

    const auto key = dir.path() / "usb" / "Pelisk_Hardware.pxkey";
    // Created by the test, because generating a key does not make folders: the missing folder
    // further down ends in an error.
    std::filesystem::create_directories(key.parent_path());
    click("generateKeyfileButton");
    answerPicker(key);
    ASSERT_EQ(view->keyfileURL(), key);
    const std::string first = fileBytes(key);
    EXPECT_EQ(first.size(), 64u);
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits with the set-id and sticky ones.
    // What remains must be exactly read and write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(static_cast<QLabel*>(inRow("keyfileName"))->text(), q("Pelisk_Hardware.pxkey"));
    EXPECT_TRUE(inRow("removeKeyfileButton")->isVisibleTo(view.get()));

    // Same path as before, so the file is replaced: still 64 bytes, not 128, and with different
    // contents.
    click("generateKeyfileButton");
    answerPicker(key);
    EXPECT_EQ(fileBytes(key).size(), 64u);
    EXPECT_NE(fileBytes(key), first) << "a second generation writes new bytes";

    // A folder that is not there: the error banner, the old key file kept.
    click("generateKeyfileButton");
    answerPicker(dir.path() / "missing" / "x.pxkey");
    EXPECT_FALSE(errorBanner().isEmpty());
    // A failed generation must not clear the choice or switch to the path that could not be
    // written.
    EXPECT_EQ(view->keyfileURL(), key);

    // The key file stays chosen in the unlock mode, which has no generate button.
    static_cast<QAbstractButton*>(inRow("removeKeyfileButton"))->click();
    EXPECT_FALSE(view->keyfileURL());
    EXPECT_TRUE(inRow("keyfileHint")->isVisibleTo(view.get()));
}

TEST_F(UnlockScreenTest, KeyFileVaultUnlocksWithTheChosenFile) {
    const auto key = dir.path() / "k.pxkey";
    // The file holds 64 bytes of value 9, and the vault below is created from the same 64 bytes.
    // The chosen file can open it only if it is read back unchanged.
    writeFileAtomically(key, Bytes(64, 9), 0600);
    vaultFile = dir.path() / "vaults" / "Key.pxvault";
    const Bytes keyBytes(64, 9);
    PXVaultStore::createNewVault(vaultFile, kPassword, ByteView(keyBytes), std::nullopt,
                                 Argon2idParams::interactiveTest());
    settings->setString(SettingsKeys::activeVaultPath, vaultFile.string());
    session = makeSession();
    makeView();
    EXPECT_TRUE(shown("attachKeyfileButton"));
    // The attach button and the key-file row take turns: the row is hidden until a file is chosen,
    // and then replaces the button.
    EXPECT_FALSE(shown("unlockKeyfileRow"));
    click("attachKeyfileButton");
    answerPicker(key);
    EXPECT_FALSE(shown("attachKeyfileButton"));
    EXPECT_TRUE(shown("unlockKeyfileRow"));
    // Opening a vault needs the key file it was made with, so a freshly generated one would be of
    // no use on this form.
    EXPECT_FALSE(view->findChild<QWidget*>("unlockKeyfileRow")->findChild<QWidget*>("generateKeyfileButton"));
    type("unlockPasswordField", q(kPassword));
    click("unlockButton");
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(session->unlock().isUnlocked()) << errorBanner().toStdString();
}

// Starts each test on the recovery form of a locked vault, with the codes at hand. The vault is
// made by a store of its own, which is locked again before the session opens the file.
class RecoveryTest : public UnlockScreenTest {
protected:
    // A vault with one item and its three recovery codes.
    void SetUp() override {
        vaultFile = dir.path() / "vaults" / "Test.pxvault";
        auto store = PXVaultStore::createNewVault(vaultFile, kPassword, std::nullopt, std::nullopt,
                                                  Argon2idParams::interactiveTest());
        store->saveItem(makeSummary("Ví lạnh"), makeSecret("khóa"));
        // Three codes are made and any two are enough, as the tests below use them. They are kept
        // in the order generated, so codes[0] and codes[1] are different sheets.
        for (const auto& share : store->generateEmergencyRecoveryShares(2, 3))
            codes.push_back(QString::fromStdString(share.encodedString()));
        store->lockVault();
        settings->setString(SettingsKeys::activeVaultPath, vaultFile.string());
        session = makeSession();
        makeView();
        // The vault file exists, so the view has to be moved to the recovery form.
        click("modeTab_shamirRecover");
    }
    // In their printed form, dashes included, before a test alters them.
    std::vector<QString> codes;
};

TEST_F(RecoveryTest, TwoCodesInLowerCaseWithSpacesOpenTheVaultWithTheNewPassword) {
    // Imitates careless typing: "AB-CD" becomes "  ab - cd ", with lower case, spaces around the
    // dash and spaces at both ends.
    auto loose = [](QString code) {
        code = code.toLower();
        code.replace(QStringLiteral("-"), QStringLiteral(" - "));
        return QStringLiteral("  ") + code + QStringLiteral(" ");
    };
    // The third code goes first and the first one second, so the order of the sheets must not
    // matter either.
    type("shareToken1Field", loose(codes[2]));
    type("shareToken2Field", loose(codes[0]));
    type("recoveryPasswordField", q("mới-👍🏽-1234"));
    auto* button = child<QAbstractButton>("recoverButton");
    EXPECT_TRUE(button->isEnabled());
    QTest::keyClick(input("recoveryPasswordField"), Qt::Key_Return);
    EXPECT_FALSE(session->unlock().isUnlockInProgress()) << "Return starts nothing here";
    button->click();
    EXPECT_FALSE(button->isEnabled()) << "no second submit while it runs";
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(session->unlock().isUnlocked()) << errorBanner().toStdString();
    // The item is still there: recovery changes how the vault is opened and keeps its contents.
    EXPECT_EQ(session->summaries().size(), 1u);
    EXPECT_EQ(session->notices().statusBannerMessage(),
              std::optional<std::string>("Khôi phục kho mật khẩu thành công bằng 2 phiếu Di chúc số!"));
    for (const char* field : {"shareToken1Field", "shareToken2Field", "recoveryPasswordField"})
        EXPECT_TRUE(input(field)->text().isEmpty()) << field;
    session->unlock().lockNow(std::nullopt);
    // Reads the file with a fresh store, so both results come from what recovery wrote: the old
    // password must now be refused and the new one accepted.
    PXVaultStore reader(vaultFile);
    EXPECT_THROW(reader.unlock(kPassword, std::nullopt), PeliskError);
    EXPECT_NO_THROW(reader.unlock("mới-👍🏽-1234", std::nullopt));
}

TEST_F(RecoveryTest, BadCodesShowTheirMessageAndLeaveTheFileUnchanged) {
    const std::string before = fileBytes(vaultFile);
    struct Case {
        const char* name;
        QString first, second;
        const char* message;
    };
    const Case cases[] = {
        {"same sheet twice", codes[1], codes[1], "Hai phiếu cứu hộ bị trùng số thứ tự."},
        // The last character changed, never to itself.
        {"broken check value",
         codes[0].left(codes[0].size() - 1) +
             (codes[0].endsWith(QLatin1Char('0')) ? QStringLiteral("1") : QStringLiteral("0")),
         codes[1], "Mã phiếu khôi phục không đúng định dạng hoặc sai mã kiểm tra."},
        {"not a code", QStringLiteral("   "), codes[1],
         "Mã phiếu khôi phục không đúng định dạng hoặc sai mã kiểm tra."},
    };
    // The cases share one view and one session, so each also shows that the refusal before it left
    // the form usable.
    for (const auto& c : cases) {
        type("shareToken1Field", c.first);
        type("shareToken2Field", c.second);
        type("recoveryPasswordField", q("mật-khẩu-mới-1"));
        click("recoverButton");
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(errorBanner(), q(c.message)) << c.name;
        // Compared with exactly what was typed, spaces included, so the code has not been tidied
        // up in the field.
        EXPECT_EQ(input("shareToken1Field")->text(), c.first) << c.name << ": typed text kept";
        EXPECT_FALSE(session->unlock().isUnlocked());
        // Asked of the store itself, because the session could report a locked vault while the
        // store beneath it still held an opened key.
        EXPECT_FALSE(storeOf(*session).isUnlocked()) << c.name << ": no key left in the store";
        EXPECT_EQ(fileBytes(vaultFile), before) << c.name;
    }
}

TEST_F(RecoveryTest, RefusedUnlockAfterTheRewriteLeavesNoKeyInTheStore) {
    // Three wrong passwords first: the session is in its lockout.
    for (int i = 0; i < 3; ++i) unlock("sai");
    type("shareToken1Field", codes[0]);
    type("shareToken2Field", codes[1]);
    type("recoveryPasswordField", q("mật-khẩu-mới-1"));
    click("recoverButton");
    ASSERT_TRUE(waitIdle());
    // The codes are good and the file has been rewritten, but the unlock that follows meets the
    // lockout. The message is therefore about waiting and not about the codes.
    EXPECT_EQ(errorBanner(), q("Đang tạm khóa chống dò mật khẩu. Vui lòng thử lại sau 2 giây."));
    EXPECT_FALSE(session->unlock().isUnlocked());
    EXPECT_FALSE(storeOf(*session).isUnlocked());
    // The slot was rewritten: the new password opens the vault from the unlock form.
    clock->advance(std::chrono::seconds(2));
    click("modeTab_unlock");
    type("unlockPasswordField", q("mật-khẩu-mới-1"));
    click("unlockButton");
    ASSERT_TRUE(waitIdle());
    // Succeeds with the new password, although the recovery itself ended with an error on the
    // screen.
    EXPECT_TRUE(session->unlock().isUnlocked());
}

}  // namespace
}  // namespace pelisk::testing
