/*
 * Drives the item page of the vault window through the ItemPageTest fixture and checks what a user
 * would see, copy or save. A test builds items, opens a vault with them, makes the view, selects
 * an item by the id that open returned, then clicks widgets by object name and reads back texts,
 * mode, toast and clipboard. The ids come back in the order the items were passed, so an index
 * into one list serves for the other. Step-up prompts and exposure checks wait in fakes until the
 * test answers them, and settle then lets the view catch up before the next check. Time comes from
 * the fixture's clock, which keeps countdowns and dates exact.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <fstream>
#include <future>
#include <sys/stat.h>

#include "crypto/TOTPGenerator.hpp"
#include "ui/PeliskButtonStyle.hpp"
#include "ui/item/ItemDetailPage.hpp"
#include "ui/item/ItemPageFixture.hpp"
#include "ui/item/ItemRows.hpp"

namespace pelisk::testing {
namespace {

using Mode = ItemDetailAndEditorView::Mode;

// Mask for the password inside a connection URI. Its length is fixed, so it does not give away how
// long the password is: "p w" has three characters and still shows as eight bullets.
const QString bullets8 = QString(8, QChar(0x2022));

// Each case runs on a fresh vault and view, so no draft, selection or step-up from one case can
// decide the mode seen in the next.
TEST_F(ItemPageTest, RootSwitchFollowsDraftEditingStepUpSecretAndDecryptionFailure) {
    auto plain = makeItem("Cổng ngân hàng", VaultItemCategory::login, LoginDetails{"an", {}});
    auto guarded = makeItem("Ví lạnh", VaultItemCategory::login, LoginDetails{"an", {}});
    guarded.summary.requiresStepUpAuth = true;
    // One way to reach a mode: whether the stored secrets are damaged before the unlock, what to
    // do once the view exists, and the mode that must result.
    struct Case {
        const char* name;
        bool damageRecords;
        std::function<void(ItemPageTest&, const std::vector<Uuid>&)> act;
        Mode expected;
    };
    // ids[0] is the plain item and ids[1] the guarded one. The random id in "nothing selected"
    // belongs to no item in the vault. "decrypt error" has to stay last, because the checks after
    // the loop look at the view it leaves behind.
    const std::vector<Case> cases = {
        {"create", false,
         [](ItemPageTest& t, auto&) { t.session->items().beginNewItemDraft(VaultItemCategory::wifi); },
         Mode::editor},
        {"editing", false,
         [](ItemPageTest& t, auto& ids) {
             t.select(ids[0]);
             t.click(QStringLiteral("itemEditButton"));
         },
         Mode::editor},
        {"curtain", false, [](ItemPageTest& t, auto& ids) { t.select(ids[1]); }, Mode::stepUpCurtain},
        {"page", false, [](ItemPageTest& t, auto& ids) { t.select(ids[0]); }, Mode::page},
        {"nothing selected", false, [](ItemPageTest& t, auto&) { t.select(Uuid::random()); }, Mode::empty},
        {"decrypt error", true, [](ItemPageTest& t, auto& ids) { t.select(ids[0]); }, Mode::decryptionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The view goes before the session it was showing, so it is never left alive with a
        // destroyed session.
        view.reset();
        session.reset();
        beforeUnlock = c.damageRecords ? std::function<void()>([this] {
            // Only the secret column is overwritten, with zeros of the same length. The vault
            // still opens and the item can still be selected; the failure comes when its secret is
            // decrypted.
            sql(vaultFile, "UPDATE vault_records SET secret_ct = zeroblob(length(secret_ct));");
        })
                                       : nullptr;
        // beforeUnlock must be set before this call, since the damage has to be in the file by the
        // time the vault is unlocked.
        const auto ids = open({plain, guarded});
        makeView();
        c.act(*this, ids);
        settle();
        EXPECT_EQ(view->mode(), c.expected);
    }
    // The failure shows the store's message and a retry, never a spinner.
    EXPECT_FALSE(text(QStringLiteral("decryptionFailedMessage")).isEmpty());
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("decryptingSpinner")), nullptr);
    // The record is still damaged, so a retry fails again and must come back to the failure rather
    // than to an empty page or an endless spinner.
    click(QStringLiteral("decryptionRetryButton"));
    EXPECT_EQ(view->mode(), Mode::decryptionFailed);
}

// An item chosen while a write holds the store (a save committing): the page
// shows that it is decrypting, never a failure, and the item's page comes once
// the write lets go.
TEST_F(ItemPageTest, AnItemChosenWhileAWriteHoldsTheStoreShowsDecryptingThenItsPage) {
    const auto ids = open({makeItem("Cổng ngân hàng", VaultItemCategory::login, LoginDetails{"an", {}}),
                           makeItem("Thư", VaultItemCategory::login, LoginDetails{"binh", {}})});
    makeView();
    select(ids[0]);
    ASSERT_EQ(view->mode(), Mode::page);
    // Shared ownership: the store's clock captures the gate by value, so the gate lives as long as
    // that clock may still be called.
    auto gate = std::make_shared<CommitGate>();
    // The store reads its clock while it writes. A clock that blocks in hold therefore stops the
    // write halfway, with the store still held, until the gate is opened.
    storeOf(*session).setClock([gate] { return gate->hold(); });
    bool written = false;
    session->items().toggleFavorite(ids[0], [&](std::exception_ptr) { written = true; });
    // Without this wait the selection below could run before the write has taken hold of the
    // store, and the item would open at once without passing through decrypting.
    ASSERT_TRUE(pumpUntil([&] { return gate->entered.load(); }));
    select(ids[1]);
    EXPECT_EQ(view->mode(), Mode::decrypting);
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("decryptingSpinner")), nullptr);
    gate->open();
    // The write's callback and the decrypted page are separate results, so both are awaited.
    // Settling inside the condition lets the view take up results that arrive between two polls.
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return written && view->mode() == Mode::page;
    }));
    EXPECT_EQ(session->navigation().selectedItemID(), ids[1]);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("decryptionFailed")), nullptr);
    // Puts the ordinary clock back, so that later work on this store no longer goes through the
    // gate.
    storeOf(*session).setClock(&Date::now);
}

// The prompt is a fake that records each reason and holds the request until answer is called: an
// error stands for a refusal, a null exception pointer for success.
TEST_F(ItemPageTest, StepUpCurtainStaysOnCancelAndGivesWayToThePageOnSuccess) {
    auto guarded = makeItem("Ví lạnh", VaultItemCategory::login, LoginDetails{"an", {}});
    guarded.summary.requiresStepUpAuth = true;
    const auto ids = open({guarded});
    makeView();
    select(ids[0]);
    ASSERT_EQ(view->mode(), Mode::stepUpCurtain);
    EXPECT_EQ(text(QStringLiteral("stepUpCurtainTitle")), QStringLiteral("Mục Bảo vệ 2 Lớp: Ví lạnh"));
    EXPECT_EQ(text(QStringLiteral("stepUpDeleteButton")), QStringLiteral("Chuyển vào Thùng rác"));

    click(QStringLiteral("stepUpUnlockButton"));
    // One click must raise one prompt. The fake has recorded the request but not answered it, so
    // the curtain is still up here.
    ASSERT_EQ(stepUp->reasons.size(), 1u);
    stepUp->answer(fakeError("Xác thực vân tay không thành công: Đã hủy"));
    settle();
    EXPECT_EQ(view->mode(), Mode::stepUpCurtain);
    // The error's own message reaches the user unchanged, while the item stays locked behind its
    // curtain.
    EXPECT_EQ(session->notices().errorAlertMessage().value_or(""),
              "Xác thực vân tay không thành công: Đã hủy");

    click(QStringLiteral("stepUpUnlockButton"));
    stepUp->answer(nullptr);
    settle();
    EXPECT_EQ(view->mode(), Mode::page);
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("itemStepUpBadge")), nullptr);

    // Leaving the program masks again and brings the curtain back.
    view->setRevealPassword(true);
    // The session and the view are told separately because each holds part of the state: the
    // session knows whether the current secret was authenticated, the view holds the reveal flag.
    // Telling only one would leave the other half as it was.
    session->items().handleApplicationResignedActive();
    view->handleApplicationResignedActive();
    settle();
    EXPECT_FALSE(view->revealPassword());
    EXPECT_EQ(view->mode(), Mode::stepUpCurtain);
}

// The curtain's prompt answered after a lock opens nothing, also once the
// vault is open again with the same item selected.
TEST_F(ItemPageTest, AStepUpAnsweredAfterALockReleasesNothing) {
    auto guarded = makeItem("Ví lạnh", VaultItemCategory::login, LoginDetails{"an", {}});
    guarded.summary.requiresStepUpAuth = true;
    // The second round is the harder one. When the late answer arrives the vault is open and the
    // same item is selected, so comparing item ids alone would let the old prompt open the page.
    for (const bool unlockAgain : {false, true}) {
        SCOPED_TRACE(unlockAgain ? "locked and unlocked again" : "locked");
        view.reset();
        session.reset();
        // The fake outlives the session of each round. Without clearing, the second round would
        // count the prompts of the first as well.
        stepUp->reasons.clear();
        const auto ids = open({guarded});
        makeView();
        select(ids[0]);
        click(QStringLiteral("stepUpUnlockButton"));
        ASSERT_EQ(stepUp->reasons.size(), 1u);
        // The lock comes while the prompt is still unanswered, which makes any later answer to it
        // a stale one.
        session->unlock().lockNow(std::nullopt);
        settle();
        if (unlockAgain) {
            unlockSession(kPassword);
            select(ids[0]);
            ASSERT_EQ(view->mode(), Mode::stepUpCurtain);
        }
        // A success, but for the prompt raised before the lock. It must be dropped quietly: no
        // secret released, no authenticated state and no alert, as the next checks show.
        stepUp->answer(nullptr);
        settle();
        EXPECT_EQ(session->items().decryptedCurrentSecretItemID(), std::nullopt);
        EXPECT_FALSE(session->items().isCurrentSecretAuthenticated());
        EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
        EXPECT_NE(view->mode(), Mode::page);
        EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("itemStepUpBadge")), nullptr);
        if (!unlockAgain) continue;
        // The curtain asks again, and that answer opens the page.
        click(QStringLiteral("stepUpUnlockButton"));
        // Two reasons mean the curtain raised a new prompt after the unlock instead of reusing the
        // answer to the old one.
        ASSERT_EQ(stepUp->reasons.size(), 2u);
        stepUp->answer(nullptr);
        settle();
        EXPECT_EQ(view->mode(), Mode::page);
    }
}

// The banner shows whole days and changes its accent colour with the time left.
TEST_F(ItemPageTest, ExpiryBannerCountsDaysAndColours) {
    struct Case {
        std::int64_t offsetMs;
        const char* text;
        bool gold;
    };
    // A day is 86,400,000 ms. Gold begins above 14 days: 14 is not gold, 15 is. Part days are cut
    // towards zero, so five hours past expiry is -18,000,000 ms, about -0.2 days, and shows as 0
    // days left rather than as overdue. Three full days past gives the overdue text with 3.
    const Case cases[] = {
        {14LL * 86'400'000, "Thời hạn gia hạn: còn 14 ngày", false},
        {15LL * 86'400'000, "Thời hạn gia hạn: còn 15 ngày", true},
        {-5LL * 3'600'000, "Thời hạn gia hạn: còn 0 ngày", false},
        {-3LL * 86'400'000, "ĐÃ QUÁ HẠN 3 NGÀY!", false},
    };
    std::vector<Item> items;
    for (const auto& c : cases) {
        auto item = makeItem("Tên miền", VaultItemCategory::login, LoginDetails{"", {}});
        // Counted from the fixture's clock and not the system's, so an offset of exactly 14 days
        // stays exactly 14 days however slowly the test runs.
        item.summary.expiresAt = Date::fromMilliseconds(clock->wall.millisecondsSince1970 + c.offsetMs);
        items.push_back(item);
    }
    const auto ids = open(items);
    makeView();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        select(ids[i]);
        EXPECT_EQ(text(QStringLiteral("itemExpiryBannerText")), QString::fromUtf8(cases[i].text));
        const auto* banner = view->findChild<QWidget*>(QStringLiteral("itemExpiryBanner"));
        ASSERT_NE(banner, nullptr);
        // Compared with the flag, so the cases without gold also prove that the accent is some
        // other colour.
        EXPECT_EQ(banner->property("accentColor").toString() == PeliskTheme::bronzeGold().name(),
                  cases[i].gold);
    }
}

// Codes change every 30 seconds. The test starts in the last second of one period and steps into
// the first second of the next.
TEST_F(ItemPageTest, TotpCodeGroupsTurnsRedAndCopiesForTwentySecondsWhileTheTickRebuildsNothing) {
    // RFC 6238's SHA-1 key "12345678901234567890".
    auto item = makeItem("GitHub", VaultItemCategory::login, LoginDetails{"an", {}});
    item.secret.totpSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const auto ids = open({item});
    // At 59 s the period number is 59 / 30 = 1 and 30 - 59 % 30 = 1 second is left, hence "(1s)"
    // and the red colour. The clock is set before the view is made, so the first code drawn
    // already belongs to this moment.
    clock->wall = Date::fromSeconds(59);
    makeView();
    select(ids[0]);
    ASSERT_EQ(view->mode(), Mode::page);
    EXPECT_EQ(text(QStringLiteral("totpCode")), QStringLiteral("287 082"));
    EXPECT_EQ(text(QStringLiteral("totpCountdown")), QStringLiteral("(1s)"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("totpCode"))->property("codeColor").toString(),
              QColor(0xe0, 0x3e, 0x36).name());

    click(QStringLiteral("totpCopyButton"));
    // The space in "287 082" is for reading only; the clipboard gets the bare digits that a login
    // form expects.
    EXPECT_EQ(clipboard->content.value_or(""), "287082");
    EXPECT_EQ(clipboard->ttl, 20);
    EXPECT_EQ(toast(), "Đã chép mã 2FA 287082");

    // The page pointer and the number of widgets are taken before the tick. A tick that rebuilt
    // the page would change them and throw away state such as a text selection, once every second.
    const auto widgetsBefore = view->findChildren<QWidget*>().size();
    const QWidget* pageBefore = view->page();
    // From 59 s to 60 s: the period number becomes 2 and a full 30 seconds are left.
    clock->advance(std::chrono::seconds(1));
    view->tick();
    EXPECT_EQ(view->page(), pageBefore);
    EXPECT_EQ(view->findChildren<QWidget*>().size(), widgetsBefore);
    const auto next = TOTPGenerator::generate("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", clock->wall).code;
    EXPECT_EQ(text(QStringLiteral("totpCode")).remove(QLatin1Char(' ')).toStdString(), next);
    EXPECT_EQ(text(QStringLiteral("totpCountdown")), QStringLiteral("(30s)"));
}

// Follows one password through the places it appears in, first masked and then revealed, and
// checks that a copy never picks up the bullets.
TEST_F(ItemPageTest, RevealMasksFollowTheToggleAndCopiesAreAlwaysTheRealValue) {
    DatabaseDetails db;
    db.engine = DatabaseEngine::postgresql;
    db.host = "db";
    db.port = 5432;
    db.databaseName = "app";
    db.sslMode = "";
    auto item = makeItem("Postgres", VaultItemCategory::database, db, "p w");
    item.secret.customFields.push_back({Uuid::random(), "PIN", "0000", CustomFieldKind::concealed});
    const auto ids = open({item});
    makeView();
    select(ids[0]);
    EXPECT_EQ(text(QStringLiteral("connectionURIValue")),
              QStringLiteral("postgresql://:") + bullets8 + QStringLiteral("@db:5432/app"));
    EXPECT_EQ(text(QStringLiteral("detailRow0Value")), QStringLiteral("db:5432 / app"));
    // Each place has its own fixed mask width: 16 here, 8 inside the URI and 12 for a concealed
    // custom field. None of them follows the length of the value.
    EXPECT_EQ(text(QStringLiteral("passwordValue")), QString(16, QChar(0x2022)));
    // Copied while the page still shows bullets. The password's space becomes %20, since a raw
    // space would break the URI.
    click(QStringLiteral("connectionURICopyButton"));
    EXPECT_EQ(clipboard->content.value_or(""), "postgresql://:p%20w@db:5432/app");
    EXPECT_EQ(toast(), "Đã chép ẩn Connection URI");

    click(QStringLiteral("passwordRevealButton"));
    EXPECT_EQ(text(QStringLiteral("passwordValue")), QStringLiteral("p w"));
    EXPECT_EQ(text(QStringLiteral("passwordRevealButton")), QStringLiteral("Ẩn"));
    // A concealed custom field stays masked; Copy still gives its value.
    EXPECT_EQ(text(QStringLiteral("customFieldRow0Value")), QString(12, QChar(0x2022)));
    // Revealing the password did not reveal this row, so the copy is taken from the item and not
    // from the text on screen.
    click(QStringLiteral("customFieldRow0Copy"));
    EXPECT_EQ(clipboard->content.value_or(""), "0000");
    EXPECT_EQ(toast(), "Đã chép ẩn \"PIN\" (tự xóa sau 15s)");

    // Ctrl+C on a revealed value goes to the concealed clipboard.
    auto* value = view->findChild<QTextEdit*>(QStringLiteral("passwordValue"));
    value->selectAll();
    // Emptied first, so the check below can only pass on what the key press itself puts there.
    clipboard->content.reset();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // Sent straight to the widget, which handles it before the call returns. No window focus is
    // needed.
    QCoreApplication::sendEvent(value, &copy);
    EXPECT_EQ(clipboard->content.value_or(""), "p w");
    EXPECT_EQ(clipboard->ttl, 15);
}

// These commands are meant to be pasted into a shell, so a value with spaces or shell characters
// has to arrive as one literal argument.
TEST_F(ItemPageTest, CommandsForPastingQuoteUnsafeValues) {
    struct Case {
        const char* value;
        const char* quoted;
    };
    // Plain values stay bare, so common commands remain easy to read. Others go into single
    // quotes, where the shell expands nothing. A quote inside the value closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    const Case cases[] = {{"shop", "shop"},         {"root@10.0.0.1", "root@10.0.0.1"},
                          {"my shop", "'my shop'"}, {"a;rm -rf ~", "'a;rm -rf ~'"},
                          {"it's", "'it'\\''s'"},   {"", "''"}};
    for (const auto& c : cases) EXPECT_EQ(ItemDetailPage::shellQuoted(c.value), c.quoted) << c.value;

    ServerSSHDetails ssh;
    ssh.host = "10.0.0.5";
    ssh.port = 2222;
    ssh.username = "de v";
    ssh.jumpHost = "bastion";
    auto server = makeItem("VPS", VaultItemCategory::serverSSH, ssh);
    ApiEnvDetails api;
    api.provider = "Stripe";
    api.environment = "prod";
    auto env = makeItem("Stripe", VaultItemCategory::apiEnv, api);
    // Unquoted, the shell would run id and paste in its output. In single quotes the text reaches
    // the program as written.
    env.summary.projectSlug = "shop $(id)";
    const auto ids = open({server, env});
    makeView();
    select(ids[0]);
    EXPECT_EQ(text(QStringLiteral("detailRow1Value")),
              QStringLiteral("ssh -J bastion -p 2222 'de v@10.0.0.5'"));
    select(ids[1]);
    EXPECT_EQ(text(QStringLiteral("detailRow0Value")), QStringLiteral("Stripe [PROD]"));
    EXPECT_EQ(text(QStringLiteral("detailRow1Value")),
              QStringLiteral("pelix run --project 'shop $(id)' -- npm run dev"));
}

// Reads the drawn code back with an outside decoder, so the image is checked as a scanner would
// see it and not against the code that drew it.
TEST_F(ItemPageTest, WifiQrDecodesToThePayload) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The decoder is an optional tool of the machine; without it the test is skipped, not failed.
    if (zbarimg.isEmpty()) GTEST_SKIP() << "zbarimg is not installed";
    WifiDetails wifi;
    // The semicolon here and the colon and comma in the password are separators in the Wi-Fi text
    // format, and the accented letters take several bytes in UTF-8. Both are easy to lose on the
    // way into a QR code.
    wifi.ssid = "Nhà;Tầng 2";
    wifi.securityType = "WPA";
    wifi.isHidden = true;
    auto item = makeItem("Wi-Fi nhà", VaultItemCategory::wifi, wifi, "mật:khẩu,1");
    const auto ids = open({item});
    makeView();
    select(ids[0]);
    auto* image = view->findChild<QLabel*>(QStringLiteral("wifiQRImage"));
    ASSERT_NE(image, nullptr);
    const QString png = QString::fromStdString((dir.path() / "qr.png").string());
    ASSERT_TRUE(image->pixmap().save(png));
    QProcess zbar;
    // The payload's bytes as they are (phones read them as UTF-8).
    zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), png});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    // Trimmed because a line end printed after the payload is not part of it.
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed().toStdString(),
              wifi.wifiQRCodePayload("mật:khẩu,1"));
}

// Tapping a code marks it used and saves the item straight away, with no editor involved.
TEST_F(ItemPageTest, TappedBackupCodeIsStillUsedAfterReopeningTheVault) {
    SocialMediaDetails social;
    social.platform = "Facebook";
    social.backupCodes = {{Uuid::random(), "1111-2222", false, std::nullopt},
                          {Uuid::random(), "3333-4444", false, std::nullopt}};
    auto item = makeItem("Facebook", VaultItemCategory::socialMedia, social);
    const auto ids = open({item});
    makeView();
    select(ids[0]);
    click(QStringLiteral("backupCode1"));
    // The save runs in the background; the toast and the stored record are only worth checking
    // once it is done.
    ASSERT_TRUE(waitForSessionWork(*session));
    EXPECT_EQ(toast(), "Đã lưu mã hóa \"Facebook\"");
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("backupCode1"))->property("isUsed").toBool());

    // Locking and unlocking drops what the session held, and the secret is then decrypted from the
    // store itself. The mark can only be seen there if it was really saved.
    session->unlock().lockNow(std::nullopt);
    unlockSession(kPassword);
    const auto secret = storeOf(*session).decryptSecret(ids[0]);
    const auto* stored = secret.details.as<SocialMediaDetails>();
    ASSERT_NE(stored, nullptr);
    const auto& codes = stored->backupCodes;
    // The untouched neighbour shows that the tap changed its own code alone and that the order of
    // the codes survived the save.
    EXPECT_FALSE(codes[0].isUsed);
    EXPECT_TRUE(codes[1].isUsed);
    EXPECT_EQ(codes[1].usedAt, std::optional<Date>(clock->wall));
}

// The exposure service is a fake that keeps each question open until answer is called, so the text
// shown while waiting can be checked too.
TEST_F(ItemPageTest, ExposureLinesAndAResultForAnEarlierItemIsDropped) {
    auto a = makeItem("A", VaultItemCategory::login, LoginDetails{"a", {}}, "pw-a");
    auto b = makeItem("B", VaultItemCategory::login, LoginDetails{"b", {}}, "pw-b");
    const auto ids = open({a, b});
    makeView();
    // The line's colour says what was found: green for safe, red for exposed,
    // neither while checking or when the server could not be reached.
    const QColor red(0xe0, 0x3e, 0x36), green(0x2f, 0xa8, 0x4f);
    // An empty count means the service could not be reached, which must not look like a count of
    // zero. An empty colour means the line may be neither red nor green.
    struct Case {
        std::optional<std::int64_t> count;
        const char* line;
        const char* english;
        std::optional<QColor> colour;
    };
    const Case cases[] = {
        {3, "NGUY HIỂM: Mật khẩu này đã bị lộ 3 lần trên Internet — hãy đổi ngay!",
         "DANGER: this password has been exposed 3 times on the Internet — change it now!", red},
        {1, "NGUY HIỂM: Mật khẩu này đã bị lộ 1 lần trên Internet — hãy đổi ngay!",
         "DANGER: this password has been exposed 1 time on the Internet — change it now!", red},
        {0, "AN TOÀN: Chưa từng xuất hiện trong các vụ lộ dữ liệu công khai.",
         "SAFE: it has never appeared in a public data breach.", green},
        {std::nullopt, "Không thể kết nối máy chủ kiểm tra ẩn danh.",
         "Could not reach the anonymous check server.", std::nullopt},
    };
    // Looks the label up on every call, because the page may have been rebuilt since the last one
    // and an old pointer would dangle.
    const auto colour = [this] {
        return view->findChild<QLabel*>(QStringLiteral("breachCheckStatus"))
            ->palette()
            .color(QPalette::WindowText);
    };
    select(ids[0]);
    for (const bool english : {false, true}) {
        view->setLocale(english ? QLocale(QLocale::English) : QLocale(QLocale::Vietnamese));
        settle();
        for (const auto& c : cases) {
            click(QStringLiteral("passwordBreachCheckButton"));
            if (!english) {
                EXPECT_EQ(text(QStringLiteral("breachCheckStatus")),
                          QStringLiteral("Đang kiểm tra ẩn danh (chỉ gửi 5 ký tự đầu SHA-1)..."));
            }
            // From the second case on, a result from the previous check was on screen. Its colour
            // must be gone while the new check runs, or an old verdict would seem to apply to it.
            EXPECT_NE(colour(), red);
            EXPECT_NE(colour(), green);
            exposure->answer(c.count);
            settle();
            EXPECT_EQ(text(QStringLiteral("breachCheckStatus")),
                      QString::fromUtf8(english ? c.english : c.line));
            if (c.colour) {
                EXPECT_EQ(colour(), *c.colour) << c.line;
            } else {
                EXPECT_NE(colour(), red) << c.line;
                EXPECT_NE(colour(), green) << c.line;
            }
        }
    }
    view->setLocale(QLocale(QLocale::Vietnamese));
    settle();
    // The password that was asked about is the item's real one, although the page shows it masked.
    EXPECT_EQ(exposure->asked.back(), "pw-a");

    // The check for item A is still open when B is selected. The late answer of 5 belongs to A's
    // password, and showing it would call B's password exposed.
    click(QStringLiteral("passwordBreachCheckButton"));
    select(ids[1]);
    EXPECT_FALSE(view->breachCheckStatus().has_value());
    exposure->answer(5);
    settle();
    EXPECT_FALSE(view->breachCheckStatus().has_value());
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("breachCheckStatus")), nullptr);
}

// Reveal and edit state belong to one item and end with it, while the open history is a preference
// of the view and carries over.
TEST_F(ItemPageTest, ChangeOfItemMasksAndClosesTheEditorButKeepsHistoryOpen) {
    auto a = makeItem("A", VaultItemCategory::login, LoginDetails{"a", {}}, "pw-a");
    a.secret.passwordHistory.push_back({Uuid::random(), "cũ-1", Date::fromSeconds(1'700'000'000), "Đổi"});
    auto b = makeItem("B", VaultItemCategory::login, LoginDetails{"b", {}}, "pw-b");
    b.secret.passwordHistory.push_back({Uuid::random(), "cũ-2", Date::fromSeconds(1'700'000'000), "Đổi"});
    // The tags must show as typed. A text view that took the note for rich text would swallow them
    // and show bold type.
    b.secret.notes = "ghi chú <b>không phải markup</b>";
    const auto ids = open({a, b});
    makeView();
    select(ids[0]);
    // History, reveal and editor are all switched on for item A, so the change to B has something
    // to reset and something to keep.
    click(QStringLiteral("historyToggle"));
    click(QStringLiteral("passwordRevealButton"));
    click(QStringLiteral("itemEditButton"));
    EXPECT_EQ(view->mode(), Mode::editor);
    EXPECT_EQ(view->draft().summary.id, ids[0]);
    select(ids[1]);
    EXPECT_EQ(view->mode(), Mode::page);
    EXPECT_FALSE(view->revealPassword());
    // Asked relative to the view, since plain isVisible would also require the window itself to be
    // on screen.
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("historyEntries"))->isVisibleTo(view.get()));
    EXPECT_EQ(text(QStringLiteral("historyToggle")), QStringLiteral("Lịch sử Mật khẩu Cũ (1 phiên bản)"));
    EXPECT_EQ(text(QStringLiteral("noteText")), QStringLiteral("ghi chú <b>không phải markup</b>"));
    click(QStringLiteral("historyCopy0"));
    // The first entry is now B's. A history list left over from A would copy "cũ-1" here.
    EXPECT_EQ(clipboard->content.value_or(""), "cũ-2");
    EXPECT_EQ(toast(), "Đã chép mật khẩu lịch sử");
}

TEST_F(ItemPageTest, EveryCategoryBuildsItsSectionAndTrashedItemsOnlyRestoreOrDelete) {
    std::vector<Item> items;
    for (auto category :
         {VaultItemCategory::login, VaultItemCategory::hosting, VaultItemCategory::serverSSH,
          VaultItemCategory::database, VaultItemCategory::socialMedia, VaultItemCategory::apiEnv,
          VaultItemCategory::bankCard, VaultItemCategory::cryptoWallet, VaultItemCategory::identityDoc,
          VaultItemCategory::wifi, VaultItemCategory::softwareLicense, VaultItemCategory::secureNote}) {
        // The items share one title, so only their ids tell them apart. Each starts from its
        // category's empty details, which also checks that a page can be built with nothing filled
        // in.
        items.push_back(makeItem("Mục", category, VaultCategoryDetails::empty(category)));
    }
    items.back().summary.isTrashed = true;
    const auto ids = open(items);
    makeView();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        // Set on every pass, so each item is first selected from the list of all items.
        session->navigation().setSelectedFilter(SidebarFilter::all());
        select(ids[i]);
        // The last item is the trashed note, so it is opened again under the trash filter, where
        // its page offers the trash actions.
        if (i == ids.size() - 1) {
            session->navigation().setSelectedFilter(SidebarFilter::trash());
            select(ids[i]);
        }
        ASSERT_EQ(view->mode(), Mode::page);
        // Login at index 0 and the secure note at the end have no section of their own; the ten
        // categories between them do. A category added to the list must keep these two at the ends
        // or change this rule.
        const bool hasSection = i != 0 && i != ids.size() - 1;
        EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("categorySection")) != nullptr, hasSection);
    }
    // The trashed note: restore and delete for good, nothing else.
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("itemRestoreButton")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("itemEditButton")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("attachFileButton")), nullptr);
    click(QStringLiteral("itemPermanentDeleteButton"));
    // The click returns while the dialog is still open, so the test can read its text and press
    // the confirm button itself. Nothing is deleted before that press.
    auto* dialog = view->permanentDeleteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Xóa vĩnh viễn \"Mục\" khỏi kho mật mã?"));
    dialog->findChild<QAbstractButton*>(QStringLiteral("permanentDeleteConfirmButton"))->click();
    ASSERT_TRUE(waitForSessionWork(*session));
    settle();
    EXPECT_EQ(toast(), "Đã xóa vĩnh viễn \"Mục\"");
}

}  // namespace
}  // namespace pelisk::testing

namespace pelisk::testing {
namespace {

// A megabyte of note on one line froze the window while its view re-fitted
// its height on every resize: the page shows its first part, and all of it
// only on request, in a view of fixed height.
TEST_F(ItemPageTest, ALongSingleLineNoteShowsItsFirstPartThenAllOfItInAScrollingView) {
    auto item = makeItem("Ghi chú dài", VaultItemCategory::secureNote,
                         VaultCategoryDetails::empty(VaultItemCategory::secureNote), "");
    // 1,048,576 bytes with no line break. The three-byte letter put in below replaces three bytes,
    // which leaves 1,048,574 characters once converted to a QString.
    std::string note(1 << 20, 'a');
    note.replace(1999, 3, "\xE1\xBA\xA1");  // "ạ" across the cut: never split
    item.secret.notes = note;
    const auto ids = open({item});
    makeView();
    select(ids[0]);
    auto* shown = view->findChild<itempage::SelectableSecretText*>(QStringLiteral("noteText"));
    ASSERT_NE(shown, nullptr);
    const QString preview = shown->displayedText();
    // The one extra character is the ellipsis. It is chopped off below, and what remains must be
    // an exact beginning of the note.
    EXPECT_LE(preview.size(), ItemDetailPage::kNotePreviewLength + 1);
    EXPECT_TRUE(preview.endsWith(QStringLiteral("…")));
    EXPECT_TRUE(QString::fromStdString(note).startsWith(preview.chopped(1)));
    ASSERT_NE(view->findChild<QAbstractButton*>(QStringLiteral("noteShowAllButton")), nullptr);
    // Narrow and then wide again, to make the text view lay itself out afresh at two widths with
    // the preview in place.
    view->resize(500, 900);
    view->resize(900, 900);
    settle();

    click(QStringLiteral("noteShowAllButton"));
    // Looked up again, because showing the whole note may replace the widget that held the
    // preview.
    shown = view->findChild<itempage::SelectableSecretText*>(QStringLiteral("noteText"));
    ASSERT_NE(shown, nullptr);
    QString whole = shown->displayedText();
    // The note has no line break of its own, so these were all added for display. More than 1000
    // of them in 1,048,574 characters means runs of about a thousand characters or less on
    // average, instead of one huge line.
    EXPECT_GT(whole.count(QLatin1Char('\n')), 1000) << "laid out in runs";
    whole.remove(QLatin1Char('\n'));
    // With the added breaks removed nothing may be missing, doubled or reordered.
    EXPECT_EQ(whole, QString::fromStdString(note));
    EXPECT_EQ(shown->height(), ItemDetailPage::kLongNoteHeight);
    // A copy holds the note as written, without the breaks of the layout.
    shown->selectAll();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(shown, &copy);
    EXPECT_EQ(clipboard->content.value_or(""), note);
    EXPECT_EQ(view->findChild<QAbstractButton*>(QStringLiteral("noteShowAllButton")), nullptr);
}

// Some items keep their secrets outside the password field, so those rows need a reveal and a copy
// of their own.
TEST_F(ItemPageTest, SeedWordsAndCardSecretsRevealAndCopyWithoutAPassword) {
    CryptoWalletDetails wallet;
    wallet.networkOrWalletName = "Bitcoin";
    wallet.seedWords = {"abandon", "ability", "able", "about"};
    BankCardDetails card;
    card.bankName = "VCB";
    card.cardholderName = "AN";
    card.cardNumber = "4111111111114821";
    card.cvv = "123";
    const auto ids = open({makeItem("Ví lạnh", VaultItemCategory::cryptoWallet, wallet, ""),
                           makeItem("Visa", VaultItemCategory::bankCard, card, "")});
    makeView();

    select(ids[0]);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("passwordRow")), nullptr)
        << "no password on this item";
    // The number stays readable and the word becomes five bullets whatever its length; "abandon"
    // has seven letters.
    const QString hidden = QStringLiteral("1. ") + QString(5, QChar(0x2022));
    EXPECT_EQ(text(QStringLiteral("seedWord0")), hidden);
    click(QStringLiteral("seedWordsReveal"));
    EXPECT_EQ(text(QStringLiteral("seedWord0")), QStringLiteral("1. abandon"));
    // One button reveals all the words. Object names count from 0 and the numbers shown from 1, so
    // seedWord3 reads "4. about".
    EXPECT_EQ(text(QStringLiteral("seedWord3")), QStringLiteral("4. about"));
    EXPECT_EQ(text(QStringLiteral("seedWordsReveal")), QStringLiteral("Ẩn"));
    click(QStringLiteral("seedWordsReveal"));
    EXPECT_EQ(text(QStringLiteral("seedWord0")), hidden) << "hidden again";
    // The words are hidden again at this point. The copy still holds them, joined by single spaces
    // and without their numbers, ready to paste into a wallet.
    click(QStringLiteral("seedWordsCopy"));
    EXPECT_EQ(clipboard->content.value_or(""), "abandon ability able about");
    EXPECT_EQ(clipboard->ttl, 15);

    // A bank card: the account row shows only the last four digits; the card
    // number row reveals in place and copies the whole number.
    select(ids[1]);
    EXPECT_EQ(text(QStringLiteral("accountRowValue")), QString(4, QChar(0x2022)) + QStringLiteral(" 4821"));
    // Finds the card number by its label, so the test does not depend on which row it lands in. If
    // none of the first eight rows has that label, the name stays empty and the assertion below
    // stops the test.
    const QString numberRow = [&] {
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("detailRow%1").arg(i);
            if (text(name + QStringLiteral("Label")) == QStringLiteral("Số thẻ")) return name;
        }
        return QString();
    }();
    ASSERT_FALSE(numberRow.isEmpty());
    // Twelve bullets for a number of sixteen digits: the mask does not follow the length here
    // either.
    EXPECT_EQ(text(numberRow + QStringLiteral("Value")), QString(12, QChar(0x2022)));
    click(numberRow + QStringLiteral("Reveal"));
    EXPECT_EQ(text(numberRow + QStringLiteral("Value")), QStringLiteral("4111111111114821"));
    click(numberRow + QStringLiteral("Copy"));
    EXPECT_EQ(clipboard->content.value_or(""), "4111111111114821");
    // Losing the application's focus puts it back behind its mask.
    view->handleApplicationResignedActive();
    // Only the view was told this time, so masking a revealed row does not depend on the session.
    EXPECT_EQ(text(numberRow + QStringLiteral("Value")), QString(12, QChar(0x2022)));
}

}  // namespace
}  // namespace pelisk::testing

namespace pelisk::testing {
namespace {

// The main action of the page in bronze, every other button bordered, and
// every label with its room on either side.
TEST_F(ItemPageTest, MainActionsAreBronzeAndEveryButtonHasRoomBesideItsLabel) {
    auto live = makeItem("GitHub", VaultItemCategory::login, LoginDetails{"an", {}});
    live.summary.primaryURL = "https://github.com/login";
    live.secret.password = "mật-khẩu";
    auto trashed = makeItem("Cũ", VaultItemCategory::login, LoginDetails{"cu", {}});
    trashed.summary.isTrashed = true;
    const auto ids = open({live, trashed});
    makeView();
    // Gives "missing" for a button that is not there, so the failure names the problem instead of
    // crashing on a null pointer.
    auto styleOf = [&](const char* name) {
        auto* button = view->findChild<QAbstractButton*>(QLatin1String(name));
        return button ? button->property(PeliskButtonStyle::property).toString() : QStringLiteral("missing");
    };
    // Compares each styled button's preferred width with what its content needs. Buttons without
    // the style property or without text are passed over, as there is no label to crowd.
    auto roomy = [&] {
        for (auto* button : view->findChildren<QPushButton*>()) {
            if (!button->property(PeliskButtonStyle::property).isValid() || button->text().isEmpty())
                continue;
            SCOPED_TRACE(button->objectName().toStdString());
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int label = button->fontMetrics().horizontalAdvance(button->text());
            // With a label of 60 px and an icon of 16 px, the button must ask for at least 60 + 20
            // px plus the side padding twice. Measuring with the button's own font keeps this true
            // for any font and label.
            EXPECT_GE(button->sizeHint().width(), label + icon + 2 * PeliskButtonStyle::sidePadding);
        }
    };

    select(ids[0]);
    ASSERT_EQ(view->mode(), Mode::page);
    EXPECT_EQ(styleOf("itemOneClickButton"), "prominent");
    for (const char* name : {"itemAutoTypeButton", "itemHandoverButton", "itemEditButton", "itemTrashButton",
                             "itemBrowserMenuButton", "passwordRevealButton", "passwordCopyButton"})
        EXPECT_EQ(styleOf(name), "bordered") << name;
    roomy();

    // The trashed item is opened under the trash filter, where the page has other buttons and so
    // needs its own round of checks.
    session->navigation().setSelectedFilter(SidebarFilter::trash());
    select(ids[1]);
    ASSERT_EQ(view->mode(), Mode::page);
    // Restoring is the bronze action here; deleting for good stays bordered, so the step that
    // cannot be undone is not the one that stands out.
    EXPECT_EQ(styleOf("itemRestoreButton"), "prominent");
    EXPECT_EQ(styleOf("itemPermanentDeleteButton"), "bordered");
    roomy();
}

}  // namespace
}  // namespace pelisk::testing
