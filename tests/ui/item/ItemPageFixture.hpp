/*
 * Gives the item page tests a whole working set: a vault file, an unlocked session, the view on it
 * and fakes for what lies outside. open() writes the vault through a store of its own and then
 * starts the session; makeView() needs that session and builds the view from its parts. select()
 * and click() act on the page, text() and toast() read the result, and settle() runs the events in
 * between. The fakes are shared between the test and the code under test, so a test can queue
 * answers and see what was asked.
 */
#pragma once
// A session over a real vault file (light Argon2 parameters) with fake clock,
// step-up, Touch ID, clipboard, exposure check and file chooser, and the item
// view on it in Vietnamese.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <deque>
#include <memory>

#include "i18n/PLXLocalizer.hpp"
#include "session/SessionFixture.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "support/FakeFileChooser.hpp"
#include "support/SessionFakes.hpp"
#include "support/TempDir.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"
#include "ui/item/ItemDetailPage.hpp"
#include "ui/item/ItemPageServices.hpp"

namespace pelisk::testing {

// Keeps the last copied text and its lifetime in seconds. Clearing empties content but leaves ttl,
// so the last lifetime can still be read.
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

// Holds each question until the test calls answer(), oldest first. asked keeps the whole history
// while pending shrinks, so their indexes drift apart after the first answer.
class FakeExposure final : public ExposureCheckService {
public:
    std::vector<std::string> asked;
    std::vector<std::function<void(std::optional<std::int64_t>)>> pending;
    void checkPasswordExposure(std::string password,
                               std::function<void(std::optional<std::int64_t>)> done) override {
        asked.push_back(password);
        pending.push_back(std::move(done));
    }
    void answer(std::optional<std::int64_t> count) {
        // Needs at least one open question. The callback is taken out of the list before it runs,
        // so it may ask again without disturbing the entry being removed.
        auto done = pending.front();
        pending.erase(pending.begin());
        done(count);
    }
};

// Answers every chooser at once with the next queued path (none: cancelled).
using FakeFilePicker = FakeFileChooser;

struct Item {
    VaultItemSummary summary;
    VaultItemSecret secret;
};

// Title and category go into the summary, password and details into the secret. A test may change
// the result before open() saves it; the ids to work with are those open() returns.
inline Item makeItem(const std::string& title, VaultItemCategory category, VaultCategoryDetails details,
                     const std::string& password = "mật-khẩu") {
    Item item{makeSummary(title, category), {}};
    item.secret.password = password;
    item.secret.details = std::move(details);
    return item;
}

// Uses its own connection to the file. An UPDATE that matches no row also counts as success.
inline void sql(const std::filesystem::path& file, const char* statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // EXPECT and not ASSERT, so the message is freed and the connection closed after a failure
    // too. On success error stays null, which sqlite3_free() accepts.
    EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

template <class W = QWidget>
W* child(QWidget* root, const QString& name) {
    return root->findChild<W*>(name);
}

class ItemPageTest : public ::testing::Test {
public:
    // Members are built before this body, so dir exists here. XDG_DATA_HOME points into it to keep
    // the user's own data folder out of the tests; it is set for the whole process.
    ItemPageTest() {
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        localizer = std::make_unique<PLXLocalizer>(settings, PLXLocalizer::defaultStringsDirectory(),
                                                   std::vector<std::string>{"vi"});
    }
    ~ItemPageTest() override {
        // The view is built on the session and goes first. settle() then carries out deletions the
        // view left for later, while the session is still there.
        view.reset();
        settle();
        session.reset();
    }

    // Writes the vault with these items (and decoy items), opens a session on
    // it and unlocks with password (and key file).
    std::vector<Uuid> open(const std::vector<Item>& items, const std::vector<Item>& decoyItems = {},
                           std::optional<std::filesystem::path> keyfile = std::nullopt,
                           const std::string& password = kPassword) {
        // The vault is always created with kPassword; the password argument only chooses what the
        // session is unlocked with. To unlock with kDecoyPassword, pass at least one decoy item,
        // since without them no decoy password is set.
        vaultFile = dir.path() / "vaults" / "Test.pxvault";
        std::filesystem::create_directories(vaultFile.parent_path());
        std::optional<Bytes> key;
        if (keyfile) {
            QFile f(QString::fromStdString(keyfile->string()));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray all = f.readAll();
            key = Bytes(all.begin(), all.end());
        }
        std::vector<Uuid> ids;
        {
            auto store = PXVaultStore::createNewVault(
                vaultFile, kPassword, key ? std::optional<ByteView>(*key) : std::nullopt,
                decoyItems.empty() ? std::nullopt : std::optional<std::string_view>(kDecoyPassword),
                Argon2idParams::interactiveTest());
            // A new store is already open under the main password. The ids follow the order of
            // items, with those of the decoy items after them.
            for (const auto& i : items) ids.push_back(store->saveItem(i.summary, i.secret).id);
            if (!decoyItems.empty()) {
                // Decoy items are saved under the decoy password, so the store is locked and
                // opened again with it.
                store->lockVault();
                store->unlock(kDecoyPassword, std::nullopt);
                for (const auto& i : decoyItems) ids.push_back(store->saveItem(i.summary, i.secret).id);
            }
        }
        // At this point the file is complete, its store is closed and no session has it open, so a
        // test can alter it here.
        if (beforeUnlock) beforeUnlock();
        // Set before the session is built, which takes the path of its vault from the settings.
        settings->setString(SettingsKeys::activeVaultPath, vaultFile.string());
        session = std::make_unique<VaultSessionController>(
            fakeSessionServices(settings, localizer.get(), clock, touchID, stepUp, clipboard, autoLock));
        unlockSession(password, keyfile);
        return ids;
    }

    void unlockSession(const std::string& password,
                       std::optional<std::filesystem::path> keyfile = std::nullopt) {
        bool finished = false;
        std::exception_ptr error;
        session->unlock().unlockWithPassword(password, keyfile, [&](std::exception_ptr e) {
            error = e;
            finished = true;
        });
        // Unlocking ends in the callback, so events are pumped until it came; a null error means
        // success. A failure here is recorded, but open() still returns its ids.
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
        ASSERT_EQ(error, nullptr) << errorText(error);
    }

    ItemDetailAndEditorView& makeView() {
        ItemPageServices services;
        services.exposure = exposure;
        services.files = files;
        view =
            std::make_unique<ItemDetailAndEditorView>(ItemDetailAndEditorView::Parts::of(*session), services);
        view->setLocale(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
        // A fixed size gives the page the same layout in each test.
        view->resize(760, 900);
        settle();
        return *view;
    }

    void select(const Uuid& id) {
        session->items().selectItem(id);
        settle();
    }

    // Lets the coalesced stateChanged() reach the view.
    static void settle() {
        // Several rounds, because handling one event can post the next. processEvents() leaves
        // deleteLater() requests alone, so those are sent separately. Nothing here waits for a
        // worker; that takes pumpUntil().
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QWidget* page() const { return view->page(); }
    QString text(const QString& name) const {
        auto* l = view->findChild<QWidget*>(name);
        if (auto* label = qobject_cast<QLabel*>(l)) return label->text();
        if (auto* b = qobject_cast<QAbstractButton*>(l)) return b->text();
        if (auto* t = qobject_cast<QTextEdit*>(l)) return t->toPlainText();
        // Stands for a widget that is absent or of another kind, so a failed comparison names it,
        // as in "<missing attachmentName0>".
        return QStringLiteral("<missing %1>").arg(name);
    }
    void click(const QString& name) {
        auto* b = view->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        // click() does nothing on a disabled button, so a test that depends on the button being
        // enabled has to check that itself.
        b->click();
        settle();
    }
    std::string toast() const { return session->notices().statusBannerMessage().value_or(""); }

    // Members are destroyed in reverse order, so the folder declared first outlives the session
    // and the view declared last.
    TempDir dir;
    std::filesystem::path vaultFile;
    // Optional; has to be set before open(), which calls it between writing the vault and starting
    // the session.
    std::function<void()> beforeUnlock;
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::unique_ptr<PLXLocalizer> localizer;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeTouchID> touchID = std::make_shared<FakeTouchID>();
    std::shared_ptr<FakeStepUp> stepUp = std::make_shared<FakeStepUp>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<FakeAutoLock::State> autoLock = std::make_shared<FakeAutoLock::State>();
    std::shared_ptr<FakeExposure> exposure = std::make_shared<FakeExposure>();
    std::shared_ptr<FakeFilePicker> files = std::make_shared<FakeFilePicker>();
    std::unique_ptr<VaultSessionController> session;
    std::unique_ptr<ItemDetailAndEditorView> view;
};

}  // namespace pelisk::testing
