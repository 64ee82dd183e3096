// The item editor on a vault whose drive fails under it, as the user meets
// it on the item page. The test runs in a mount namespace of its own
// (unshare, from CTest): the vault's folder is a small tmpfs "drive"
// bind-mounted there, which the test unmounts (a pulled stick) or fills (a
// full disk). The typed item must stay in the editor, the alert must say why,
// and the same save must go through once the drive is back.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QLineEdit>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/item/ItemPageFixture.hpp"

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;
using Mode = ItemDetailAndEditorView::Mode;

class PulledDriveTest : public ItemPageTest {
protected:
    void SetUp() override {
        fs::create_directories(drive());
        fs::create_directories(folder());
        if (::mount("pelisk-drive", drive().c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root in a mount namespace of its own)";
        mounted_ = true;
        ASSERT_TRUE(plug());
        open({});
        makeView();
        view->show();
        session->items().beginNewItemDraft(VaultItemCategory::login);
        settle();
        ASSERT_EQ(view->mode(), Mode::editor);
        typeInto("titleField", QStringLiteral("Ngân hàng mới"));
        typeInto("passwordField", QStringLiteral("gõ-lúc-ổ-hỏng-42"));
    }
    void TearDown() override {
        view.reset();
        session.reset();
        if (mounted_) {
            ::umount2(folder().c_str(), MNT_DETACH);
            ::umount2(drive().c_str(), MNT_DETACH);
        }
    }

    fs::path drive() const { return dir.path() / "drive"; }
    fs::path folder() const { return dir.path() / "vaults"; }
    bool plug() { return ::mount(drive().c_str(), folder().c_str(), nullptr, MS_BIND, nullptr) == 0; }
    bool pull() { return ::umount2(folder().c_str(), MNT_DETACH) == 0; }

    QLineEdit* input(const char* field) const {
        QWidget* w = view->findChild<QWidget*>(QString::fromLatin1(field));
        if (auto* f = qobject_cast<PeliskLabeledField*>(w)) return f->input();
        if (auto* f = qobject_cast<PeliskLabeledSecretField*>(w)) return f->input();
        return nullptr;
    }
    void typeInto(const char* field, const QString& text) {
        QLineEdit* line = input(field);
        ASSERT_NE(line, nullptr) << field;
        line->setFocus();
        line->insert(text);  // as an input method commits it
        settle();
    }
    // Presses the editor's save button as the user does; the save runs on the
    // session's worker, so its result is waited for.
    void pressSave() {
        click(QStringLiteral("saveButton"));
        ASSERT_TRUE(waitForSessionWork(*session));
        settle();
    }

    // The editor still open with what was typed, nothing saved.
    void expectTheDraftKept() {
        EXPECT_EQ(view->mode(), Mode::editor);
        ASSERT_NE(input("titleField"), nullptr);
        EXPECT_EQ(input("titleField")->text(), QStringLiteral("Ngân hàng mới"));
        EXPECT_EQ(input("passwordField")->text(), QStringLiteral("gõ-lúc-ổ-hỏng-42"));
        EXPECT_TRUE(session->summaries().empty());
        EXPECT_EQ(toast(), "") << "no success toast after a failed save";
    }

    // The same save, once the drive is back: the item is in the vault's file.
    void expectTheSameSaveGoesThrough() {
        session->notices().setErrorAlertMessage(std::nullopt);
        pressSave();
        EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt)
            << *session->notices().errorAlertMessage();
        ASSERT_EQ(session->summaries().size(), 1u);
        EXPECT_EQ(session->summaries().front().title, "Ngân hàng mới");
        EXPECT_NE(view->mode(), Mode::editor);
        view.reset();
        session.reset();
        PXVaultStore again(vaultFile);
        again.unlock(kPassword, std::nullopt);
        const auto list = again.allSummaries(true);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(again.decryptSecret(list.front().id).password, "gõ-lúc-ổ-hỏng-42");
    }

    bool mounted_ = false;
};

TEST_F(PulledDriveTest, APulledDriveKeepsTheTypedItemInTheEditorAndTheSaveWorksWhenItIsBack) {
    ASSERT_TRUE(pull());
    pressSave();
    const std::string alert = session->notices().errorAlertMessage().value_or("");
    EXPECT_NE(alert.find(folder().string()), std::string::npos) << "the message names the folder: " << alert;
    expectTheDraftKept();
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_TRUE(fs::is_empty(folder())) << "nothing written into the empty mount point";

    ASSERT_TRUE(plug());
    expectTheSameSaveGoesThrough();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Test.pxvault"}) << "no conflict copy beside the vault";
}

TEST_F(PulledDriveTest, AFullDriveKeepsTheTypedItemInTheEditorAndTheSaveWorksOnceThereIsRoom) {
    // Fills the drive to its last byte.
    const fs::path filler = folder() / "filler.bin";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);

    pressSave();
    EXPECT_EQ(session->notices().errorAlertMessage().value_or(""),
              "Ổ đĩa chứa tệp kho đã đầy, không thể ghi thay đổi.");
    expectTheDraftKept();

    fs::remove(filler);
    expectTheSameSaveGoesThrough();
}

}  // namespace
}  // namespace pelisk::testing
