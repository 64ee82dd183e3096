// The vault menu with its dialogs and the language menu.
#include <QAction>
#include <QMenu>

#include "ui/unlock/UnlockScreenFixture.hpp"

namespace pelisk::testing {
namespace {

using Mode = UnlockAndSetupView::ScreenMode;

// Finds the index-th action, counting from 0, among those sharing an object name in the menu, and
// returns null when the menu or that action is missing. The counter moves only on a name match,
// because && skips seen++ otherwise. With index 1, the first match compares 0 with 1 and is passed
// over, and the second is returned.
QAction* action(QWidget* view, const char* menu, const char* name, int index = 0) {
    auto* m = view->findChild<QMenu*>(QString::fromLatin1(menu));
    if (!m) return nullptr;
    int seen = 0;
    for (QAction* a : m->actions())
        if (a->objectName() == QLatin1String(name) && seen++ == index) return a;
    return nullptr;
}

TEST_F(UnlockScreenTest, VaultMenuSwitchesFilesAndPicksTheModeByPresence) {
    startWithVault({});
    makeView();
    type("unlockPasswordField", q("đang-gõ"));
    ASSERT_NE(action(view.get(), "vaultMenu", "recentVaultAction"), nullptr);
    EXPECT_EQ(action(view.get(), "vaultMenu", "recentVaultAction")->text(), q("Test.pxvault — vaults"));

    // A place for a new vault: nothing written, create mode.
    const auto fresh = dir.path() / "Dropbox" / "MyVault.pxvault";
    // Triggering the action only queues a request. The vault changes once answerPicker hands over
    // a path.
    action(view.get(), "vaultMenu", "chooseNewVaultLocationAction")->trigger();
    ASSERT_EQ(pickerRequests.size(), 1u);
    EXPECT_EQ(pickerRequests.front().proposedName, q("MyVault.pxvault"));
    answerPicker(fresh);
    EXPECT_EQ(session->unlock().currentVaultURL(), fresh);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // The chosen path has no file behind it, so the view goes to create mode and hides the unlock
    // tab.
    EXPECT_EQ(view->mode(), Mode::createNew);
    EXPECT_FALSE(shown("modeTab_unlock"));
    EXPECT_EQ(labelText("vaultFileName"), q("MyVault.pxvault"));
    EXPECT_EQ(child<ElidedPathLabel>("vaultFolderPath")->text(),
              QString::fromStdString(fresh.parent_path().string()));
    EXPECT_EQ(input("unlockPasswordField")->text(), q("đang-gõ")) << "typed text survives a switch";

    // The recent list, newest first: back to the vault, unlock mode.
    EXPECT_EQ(action(view.get(), "vaultMenu", "recentVaultAction", 0)->text(),
              q("MyVault.pxvault — Dropbox"));
    // The switch put MyVault at index 0 and moved Test to index 1, so index 1 leads back to the
    // first vault.
    action(view.get(), "vaultMenu", "recentVaultAction", 1)->trigger();
    EXPECT_EQ(session->unlock().currentVaultURL(), vaultFile);
    EXPECT_EQ(view->mode(), Mode::unlock);
    EXPECT_TRUE(shown("modeTab_shamirRecover"));

    // An existing file of any kind through the open dialog; a cancel changes nothing.
    action(view.get(), "vaultMenu", "openExistingVaultAction")->trigger();
    answerPicker(std::nullopt);
    EXPECT_EQ(session->unlock().currentVaultURL(), vaultFile);
    const auto other = dir.path() / "notes <b>x.txt";
    // Three bytes of value 1 are no vault, yet the screen must still offer to unlock the file,
    // since only its presence picks the mode.
    writeFileAtomically(other, Bytes(3, 1), 0600);
    // Leaves unlock mode first. Otherwise the view would already be in the expected mode and the
    // check after the pick would prove nothing.
    click("modeTab_createNew");
    action(view.get(), "vaultMenu", "openExistingVaultAction")->trigger();
    answerPicker(other);
    EXPECT_EQ(view->mode(), Mode::unlock);
    // A file name may contain markup characters, so the label must show them as typed and stay in
    // plain text format.
    EXPECT_EQ(labelText("vaultFileName"), q("notes <b>x.txt"));
    EXPECT_EQ(child<QLabel>("vaultFileName")->textFormat(), Qt::PlainText);
}

TEST_F(UnlockScreenTest, LanguageMenuSwitchesTheSessionAndTheScreensTexts) {
    startWithVault({});
    makeView();
    EXPECT_EQ(labelText("languageMenuTitle"), q("VI · Tiếng Việt"));
    EXPECT_EQ(action(view.get(), "languageMenu", "languageAction_vi")->property("symbolName").toString(),
              q("checkmark"));
    // The pointer is kept across the language switch, so the later text check also shows that the
    // same button is retitled in place.
    auto* button = child<LiquidGlassPrimaryButton>("unlockButton");
    EXPECT_EQ(button->text(), q("Mở khóa Kho Bảo mật"));
    action(view.get(), "languageMenu", "languageAction_en")->trigger();
    EXPECT_EQ(session->preferences().appLanguage(), AppLanguage(AppLanguage::Case::en));
    EXPECT_EQ(labelText("languageMenuTitle"), q("EN · English"));
    EXPECT_EQ(action(view.get(), "languageMenu", "languageAction_en")->property("symbolName").toString(),
              q("checkmark"));
    // The mark has to move to the new language, so the old entry must lose its symbol as well.
    EXPECT_TRUE(action(view.get(), "languageMenu", "languageAction_vi")->property("symbolName").isNull());
    EXPECT_EQ(button->text(), q("Unlock Vault"));
    EXPECT_EQ(child<QAbstractButton>("modeTab_createNew")->accessibleName(), q("New Vault"));
}

}  // namespace
}  // namespace pelisk::testing
