// The editor form: header and modes, section 1 and the category rule, the
// commit, the password, expiry and link sections, and failed saves.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <set>

#include "crypto/PasswordGenerator.hpp"
#include "store/PXVaultError.hpp"
#include "ui/PeliskButtonStyle.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/editor/CategoryEditorCards.hpp"
#include "ui/editor/ItemEditorFormFixture.hpp"

namespace pelisk::testing {
namespace {

// Drives the item editor form by its named child widgets and compares three views of an item: the
// text the widgets show, the form's draft, and the summary and secret read back from the store. A
// test begins with storeItem and editStored for an existing item, or with createNew for the
// session's draft. Typed values go into the draft, and save() carries them to the store on the
// session's worker, so the saved values are read after it returns. Both editStored and createNew
// replace the form, which leaves widget pointers taken from the earlier one dangling. The secret
// built here is the shared starting point: a password, a user name and one extra URL whose loss or
// survival later checks can see.
VaultItemSecret loginSecret(const std::string& user = "an@example.com") {
    VaultItemSecret s;
    s.password = "pw-1";
    s.details = LoginDetails{user, {"https://extra.example"}};
    return s;
}

TEST_F(EditorTest, CreateModeShowsItsHeadingAndCancelDropsTheDraft) {
    // Starts the draft in the session and then builds the form on it, so a cancel has two effects
    // to check: the signal and the cleared activeDraftNewItem.
    createNew(VaultItemCategory::login);
    EXPECT_EQ(child<QLabel>("editorHeading")->text(),
              QStringLiteral("Thêm mới: ") + QString::fromStdString(displayName(VaultItemCategory::login)));
    // Uses findChild directly because child() records a failure when the widget is absent, and
    // absence is the expected result here.
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("deleteButton")), nullptr);
    EXPECT_EQ(child<PeliskSymbolView>("categoryBadge")->symbolName(), QStringLiteral("globe"));
    EXPECT_EQ(child<PeliskLabeledField>("titleField")->input()->placeholderText(),
              QStringLiteral("Nhập tên gợi nhớ cho mục này..."));
    // A spy counts only what is emitted after its construction, so it has to exist before the
    // click.
    QSignalSpy cancelled(form.get(), &ItemEditorForm::cancelled);
    child<QAbstractButton>("cancelButton")->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);
}

TEST_F(EditorTest, EditModeOffersDeleteAndLeavesTheStoredItemOnCancel) {
    const Uuid id = storeItem(makeSummary("Gmail"), loginSecret());
    editStored(id);
    EXPECT_EQ(child<QLabel>("editorHeading")->text(),
              QStringLiteral("Chỉnh sửa: ") + QString::fromStdString(displayName(VaultItemCategory::login)));
    QSignalSpy deleting(form.get(), &ItemEditorForm::deleteRequested);
    QSignalSpy cancelled(form.get(), &ItemEditorForm::cancelled);
    // The press only has to emit deleteRequested; nothing in this test answers the signal, so the
    // item must still be readable from the store at the end.
    child<QAbstractButton>("deleteButton")->click();
    EXPECT_EQ(deleting.count(), 1);
    // Without an edit before the cancel, the last check would pass even if the form wrote typed
    // text straight to the store.
    type("titleField", QStringLiteral("Đổi tên"));
    child<QAbstractButton>("cancelButton")->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(storeOf(*session).summary(id).title, "Gmail");
}

TEST_F(EditorTest, SavingANewItemWithAnEmptyTitleTakesTheGeneratedOne) {
    createNew(VaultItemCategory::serverSSH);
    EXPECT_EQ(child<PeliskLabeledField>("titleField")->input()->placeholderText(),
              QStringLiteral("VD: VPS Production pelisk.vn (hoặc bỏ trống tự lấy đuôi IP)"));
    // The host is the one value typed and the title stays empty, so whatever title is stored must
    // have been generated by the save.
    type("sshHostField", QStringLiteral("203.0.113.77"));
    QSignalSpy saved(form.get(), &ItemEditorForm::saved);
    save();
    ASSERT_EQ(saved.count(), 1);
    // The test has no id for a new item, so it takes the one the save left selected. The assertion
    // must come before the dereference of the optional on the next line.
    ASSERT_TRUE(session->navigation().selectedItemID().has_value());
    const auto stored = storeOf(*session).summary(*session->navigation().selectedItemID());
    // Checks only that some title exists, so the wording of generated titles can change without
    // breaking this test.
    EXPECT_FALSE(stored.title.empty());
    EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);
}

TEST_F(EditorTest, TagsFolderAndURLAreStoredAsTheRulesSay) {
    const Uuid id = storeItem(makeSummary("Gmail"), loginSecret());
    editStored(id);
    EXPECT_EQ(shownText("tagsField"), QString());
    // Tags are split at commas, trimmed and stripped of empty pieces, but order and duplicates
    // stay: this text gives prod, tokyo, prod.
    type("tagsField", QStringLiteral("prod, , tokyo , prod"));
    // Unlike a tag, the folder is not trimmed: three spaces are stored as three spaces. Only an
    // empty text, typed in the second round, turns into nullopt.
    type("folderField", QStringLiteral("   "));
    type("urlField", QStringLiteral("https://mail.example"));
    save();
    auto stored = storeOf(*session).summary(id);
    EXPECT_EQ(stored.tags, (std::vector<std::string>{"prod", "tokyo", "prod"}));
    EXPECT_EQ(stored.folder, std::optional<std::string>("   "));
    EXPECT_EQ(stored.primaryURL, std::optional<std::string>("https://mail.example"));

    // The second round opens the form on the saved values, which shows that the stored list is
    // joined again with a comma and one space.
    editStored(id);
    EXPECT_EQ(shownText("tagsField"), QStringLiteral("prod, tokyo, prod"));
    // Separators and blanks alone leave no piece after trimming, so the stored list becomes empty
    // rather than holding empty tags.
    type("tagsField", QStringLiteral(" , ,"));
    type("folderField", QString());
    save();
    stored = storeOf(*session).summary(id);
    EXPECT_TRUE(stored.tags.empty());
    EXPECT_EQ(stored.folder, std::nullopt);
}

TEST_F(EditorTest, ACategoryChangeReplacesOnlyTheDetailsAndOpeningNeverResetsThem) {
    VaultItemSummary summary = makeSummary("Gmail");
    summary.primaryURL = "https://mail.example";
    const Uuid id = storeItem(summary, loginSecret());
    editStored(id);
    EXPECT_EQ(form->draft().secret(), storeOf(*session).decryptSecret(id));  // opening resets nothing
    EXPECT_EQ(shownText("loginUsernameField"), QStringLiteral("an@example.com"));

    // Goes to another category and back. The details are replaced by empty ones at each step, so
    // the return to login does not bring the old user name or extra URL back.
    chooseCategoryOf(VaultItemCategory::database);
    EXPECT_EQ(child<CategoryEditorCard>("categoryCard")->detailsCase(), VaultItemCategory::database);
    // isHidden reads the widget's own hidden state, independent of whether its ancestors are on
    // screen. The URL is hidden for this category but keeps its value, which reappears below.
    EXPECT_TRUE(child("urlField")->isHidden());
    chooseCategoryOf(VaultItemCategory::login);
    EXPECT_EQ(form->draft().secret().details, VaultCategoryDetails(LoginDetails{}));
    EXPECT_EQ(shownText("loginUsernameField"), QString());
    EXPECT_FALSE(child("urlField")->isHidden());
    EXPECT_EQ(shownText("urlField"), QStringLiteral("https://mail.example"));
    // Password and primary URL lie outside the category details, so both survive the round trip;
    // the save then confirms the same for the stored URL.
    EXPECT_EQ(form->draft().secret().password, "pw-1");
    save();
    EXPECT_EQ(storeOf(*session).summary(id).primaryURL, std::optional<std::string>("https://mail.example"));
    EXPECT_EQ(storeOf(*session).decryptSecret(id).details, VaultCategoryDetails(LoginDetails{}));
}

// The card follows the details case; a secure note has no card at all.
TEST_F(EditorTest, SectionsFollowTheCategoryAndTheCardTheDetailsCase) {
    // One row per category with the sections it must show. A new category needs its own row here,
    // since the loop covers only what the table lists.
    struct Case {
        VaultItemCategory category;
        bool password, totp, url;
    } cases[] = {
        {VaultItemCategory::login, true, true, true},
        {VaultItemCategory::hosting, true, true, true},
        {VaultItemCategory::serverSSH, true, true, false},
        {VaultItemCategory::database, true, false, false},
        {VaultItemCategory::socialMedia, true, true, false},
        {VaultItemCategory::apiEnv, true, false, false},
        {VaultItemCategory::bankCard, true, false, false},
        {VaultItemCategory::cryptoWallet, true, false, false},
        {VaultItemCategory::identityDoc, false, false, false},
        {VaultItemCategory::wifi, true, false, false},
        {VaultItemCategory::softwareLicense, true, false, true},
        {VaultItemCategory::secureNote, false, false, false},
    };
    // A single form goes through the whole table, so each row also tests the switch from the
    // category before it, not just a freshly opened form.
    createNew(VaultItemCategory::login);
    for (const auto& c : cases) {
        chooseCategoryOf(c.category);
        const std::string name(rawValue(c.category));
        EXPECT_EQ(!child("passwordSection")->isHidden(), c.password) << name;
        EXPECT_EQ(!child("totpField")->isHidden(), c.totp) << name;
        EXPECT_EQ(!child("urlField")->isHidden(), c.url) << name;
        // Looked up again after each choice so that no pointer from the previous category is
        // reused, and with findChild because null is the right answer for a secure note.
        auto* card = form->findChild<CategoryEditorCard*>(QStringLiteral("categoryCard"));
        if (c.category == VaultItemCategory::secureNote) {
            EXPECT_EQ(card, nullptr);
        } else {
            // Has to be an assertion: an expectation would carry on and dereference the null card
            // on the next line.
            ASSERT_NE(card, nullptr) << name;
            EXPECT_EQ(card->detailsCase(), c.category) << name;
        }
    }

    // A stored item whose details differ from its category shows the details' card.
    VaultItemSecret odd;
    // The summary will say login while the details say hosting, a mismatch the form has to show as
    // it is instead of repairing it on opening.
    odd.details = HostingDetails{};
    const Uuid id = storeItem(makeSummary("Lạ", VaultItemCategory::login), odd);
    editStored(id);
    auto* card = child<CategoryEditorCard>("categoryCard");
    EXPECT_EQ(card->title(), QStringLiteral("2. Thông số Hosting / cPanel / Cloudflare"));
    EXPECT_EQ(card->symbol(), QStringLiteral("server.rack"));
    // Typing into the hosting card writes to the hosting details and leaves the category at login.
    // std::get throws if the payload has become another type, so it checks the case as well as the
    // value.
    type("hostingProviderField", QStringLiteral("Vultr"));
    EXPECT_EQ(form->draft().summary().category, VaultItemCategory::login);
    EXPECT_EQ(std::get<HostingDetails>(form->draft().secret().details.payload()).providerName, "Vultr");
}

TEST_F(EditorTest, HiddenPasswordAndTOTPAreSavedUnchanged) {
    VaultItemSecret secret;
    secret.password = "giữ-nguyên";
    // A value of blanks only reveals unwanted clean-up: trimming it, or turning it into an absent
    // value, would change an item whose category does not even show the field.
    secret.totpSecret = "   ";
    secret.details = VaultCategoryDetails::empty(VaultItemCategory::secureNote);
    const Uuid id = storeItem(makeSummary("Ghi chú", VaultItemCategory::secureNote), secret);
    editStored(id);
    // The no-break space and the final newline are there because text handling easily loses them;
    // QPlainTextEdit::toPlainText, for one, turns U+00A0 into an ordinary space. The stored notes
    // must still hold the bytes C2 A0.
    type("notesField", QStringLiteral("mới\u00A0nội dung\n"));
    save();
    const auto stored = storeOf(*session).decryptSecret(id);
    EXPECT_EQ(stored.password, "giữ-nguyên");
    EXPECT_EQ(stored.totpSecret, std::optional<std::string>("   "));
    EXPECT_EQ(stored.notes, "mới\xC2\xA0nội dung\n");
}

TEST_F(EditorTest, TheTOTPFieldStoresEmptyAsAbsent) {
    VaultItemSecret secret = loginSecret();
    secret.totpSecret = "JBFHX9CSUMMI2IFV";
    const Uuid id = storeItem(makeSummary("Gmail"), secret);
    editStored(id);
    // Clearing a visible field must store nullopt, not an empty string, so that an item without a
    // TOTP secret has a single representation.
    type("totpField", QString());
    save();
    EXPECT_EQ(storeOf(*session).decryptSecret(id).totpSecret, std::nullopt);
}

TEST_F(EditorTest, GeneratedPasswordsKeepTheirShapeOverManyPresses) {
    createNew(VaultItemCategory::login);
    auto* strong = child<QAbstractButton>("generatePasswordButton");
    auto* phrase = child<QAbstractButton>("generatePassphraseButton");
    const std::string lookAlikes = "lIO01";
    std::set<std::string> seen;
    // The output is random, so one press could meet the rules by luck; many rounds make a missing
    // character class or a stray look-alike likely to show up.
    for (int i = 0; i < 200; ++i) {
        strong->click();
        const std::string pw = form->draft().secret().password;
        ASSERT_EQ(pw.size(), 20u) << pw;
        // The casts to unsigned char matter in these four checks: passing a negative char to the
        // character functions is undefined behaviour.
        EXPECT_TRUE(std::any_of(pw.begin(), pw.end(),
                                [](char c) { return std::islower(static_cast<unsigned char>(c)); }));
        EXPECT_TRUE(std::any_of(pw.begin(), pw.end(),
                                [](char c) { return std::isupper(static_cast<unsigned char>(c)); }));
        EXPECT_TRUE(std::any_of(pw.begin(), pw.end(),
                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
        EXPECT_TRUE(std::any_of(pw.begin(), pw.end(),
                                [](char c) { return std::ispunct(static_cast<unsigned char>(c)); }));
        EXPECT_EQ(pw.find_first_of(lookAlikes), std::string::npos) << pw;
        // The field must follow the draft at once, so that the password the user sees is the one
        // that would be saved.
        EXPECT_EQ(child<PeliskLabeledSecretField>("passwordField")->text(), QString::fromStdString(pw));
        seen.insert(pw);

        // The two buttons alternate, so each press must replace the other generator's whole
        // password. A phrase splits at its hyphens into four words and a number; a word with a
        // hyphen of its own would raise the count above five and fail.
        phrase->click();
        const QStringList parts = QString::fromStdString(form->draft().secret().password).split(u'-');
        ASSERT_EQ(parts.size(), 5) << form->draft().secret().password;
        // toInt returns 0 for text that is not a number, so the lower bound of 10 also catches a
        // last part that is missing its digits.
        const int number = parts.last().toInt();
        EXPECT_GE(number, 10);
        EXPECT_LE(number, 99);
        for (qsizetype w = 0; w < 4; ++w) {
            const auto& words = PasswordGenerator::passphraseWords();
            // Each word has to come from the generator's own list, so a cut or altered word fails
            // even when the number of parts is right.
            EXPECT_NE(std::find(words.begin(), words.end(), parts[w].toStdString()), words.end())
                << parts[w].toStdString();
        }
    }
    // Over 195 distinct values in 200 presses tolerates four repeats at most; more would mean that
    // the generator hardly varies.
    EXPECT_GT(seen.size(), 195u);
}

TEST_F(EditorTest, TheExpirySwitchDecidesTheDateButNeverTheReminderDays) {
    VaultItemSummary summary = makeSummary("VPS");
    // Lies strictly between the limits of 1 and 90, so a reset to either of them would be noticed.
    summary.renewalReminderDays = 14;
    const Uuid id = storeItem(summary, loginSecret());
    editStored(id);
    EXPECT_FALSE(child<QCheckBox>("expirySwitch")->isChecked());
    EXPECT_TRUE(child("expiryBox")->isHidden());
    // 2,592,000 seconds are 30 days of 86,400 seconds. The draft already holds this proposed date
    // while the switch is off; the switch decides only whether it is saved.
    EXPECT_EQ(form->draft().expiryDateValue(), clock->wall.addingSeconds(2'592'000));

    child<QCheckBox>("expirySwitch")->click();
    EXPECT_FALSE(child("expiryBox")->isHidden());
    auto* down = child<QToolButton>("reminderDecrement");
    auto* up = child<QToolButton>("reminderIncrement");
    // More presses than the range needs: 13 go from 14 to 1 and the rest must have no effect.
    // QAbstractButton::click does nothing on a disabled button.
    for (int i = 0; i < 100; ++i) down->click();
    EXPECT_EQ(form->draft().summary().renewalReminderDays, 1);
    EXPECT_FALSE(down->isEnabled());
    for (int i = 0; i < 100; ++i) up->click();
    EXPECT_EQ(form->draft().summary().renewalReminderDays, 90);
    EXPECT_FALSE(up->isEnabled());
    EXPECT_EQ(child<QLabel>("reminderLabel")->text(), QStringLiteral("Báo trên khay hệ thống trước 90 ngày"));
    // Steps back to 89, which is neither a limit nor the initial 14, so the stored number below
    // can come only from these presses.
    down->click();

    child<QCheckBox>("expirySwitch")->click();  // off again: the date is not saved
    save();
    auto stored = storeOf(*session).summary(id);
    EXPECT_EQ(stored.expiresAt, std::nullopt);
    EXPECT_EQ(stored.renewalReminderDays, 89);

    // The item now has no expiry date, so the reopened form proposes 30 days from the clock again,
    // and with the switch on that proposal is what gets stored.
    editStored(id);
    child<QCheckBox>("expirySwitch")->click();
    save();
    stored = storeOf(*session).summary(id);
    EXPECT_EQ(stored.expiresAt, std::optional<Date>(clock->wall.addingSeconds(2'592'000)));
}

// A day picked in the calendar keeps the time of day in the picker's zone,
// also across a change of summer time, so whole-day counts do not shift.
TEST_F(EditorTest, PickedDaysKeepTheTimeOfDay) {
    // One zone without summer time and two that change on different dates, so the picked days fall
    // on both sides of a clock change in some of them.
    const QTimeZone zones[] = {QTimeZone("Asia/Ho_Chi_Minh"), QTimeZone("Europe/Berlin"),
                               QTimeZone("America/New_York")};
    for (const QTimeZone& zone : zones) {
        ASSERT_TRUE(zone.isValid());
        const Uuid id = storeItem(makeSummary("Tên miền"), loginSecret());
        editStored(id);
        // Set before the picker is used, because the zone decides which calendar day and local
        // time an instant stands for. The test converts with the same zone below.
        form->setTimeZone(zone);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock->wall.millisecondsSince1970, zone);
        for (int days : {0, 14, 15, 200}) {
            auto* picker = child<QDateEdit>("expiryDatePicker");
            // Setting the date on the widget changes the day only; the time of day has to come
            // from the date the draft already held.
            picker->setDate(now.date().addDays(days));
            const QDateTime picked =
                QDateTime::fromMSecsSinceEpoch(form->draft().expiryDateValue().millisecondsSince1970, zone);
            EXPECT_EQ(picked.date(), now.date().addDays(days)) << zone.id().toStdString();
            // addDays moves by calendar days and keeps the local time. Adding multiples of 86,400
            // seconds would instead land an hour off once summer time begins or ends in between.
            EXPECT_EQ(picked.time(), now.addDays(30).time()) << zone.id().toStdString();
            VaultItemSummary probe;
            // A bare summary with nothing but the picked date, so the count depends on that date
            // and the clock alone: a day picked 15 ahead must count as 15, not 14 or 16.
            probe.expiresAt = form->draft().expiryDateValue();
            EXPECT_EQ(probe.daysUntilExpiry(clock->wall), days) << zone.id().toStdString() << " " << days;
        }
    }
}

// The date field takes the new language's date format and its width after a
// switch, in either direction, so the date is shown whole.
TEST_F(EditorTest, TheExpiryDateIsShownWholeAfterALanguageSwitch) {
    VaultItemSummary summary = makeSummary("VPS");
    summary.expiresAt = clock->wall.addingSeconds(40 * 86'400);
    const Uuid id = storeItem(summary, loginSecret());
    // Runs both ways because the short date of one language can be longer than that of the other,
    // and a width kept from the shorter one would cut the text off.
    for (const auto& [from, to] : {std::pair{"en_US", "vi_VN"}, std::pair{"vi_VN", "en_US"}}) {
        SCOPED_TRACE(to);
        const QLocale before{QString::fromLatin1(from)}, after{QString::fromLatin1(to)};
        editStored(id);
        form->setLocale(before);
        // Lets the first language settle completely; otherwise the second setLocale could merge
        // with it and no real switch would be tested.
        QApplication::processEvents();
        form->setLocale(after);
        QApplication::processEvents();
        auto* picker = child<QDateEdit>("expiryDatePicker");
        EXPECT_EQ(picker->displayFormat(), after.dateFormat(QLocale::ShortFormat));
        // The date is drawn by the line edit inside the QDateEdit, so its inner width, not that of
        // the whole widget, decides whether the text is cut.
        auto* edit = picker->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), edit->contentsRect().width())
            << edit->text().toStdString();
    }
}

TEST_F(EditorTest, TheLinkMenuNeedsAnotherItemOutsideTheTrash) {
    const Uuid id = storeItem(makeSummary("Duy nhất"), loginSecret());
    const Uuid trashed = storeItem(makeSummary("Trong thùng rác"), loginSecret());
    storeOf(*session).moveToTrash(trashed);
    // The move to the trash went straight to the store, so the session's own list has to be read
    // again before the form is built on it.
    session->reloadSummaries();
    editStored(id);
    auto* menu = child<QMenu>("linkMenu");
    // Emitted by hand to have the entries filled as if the menu were opening, without putting a
    // popup on the screen.
    emit menu->aboutToShow();
    const auto entries = menu->actions();
    // With the edited item and a trashed one in the vault there is no possible target, so each
    // entry must be a disabled hint without a submenu.
    ASSERT_EQ(entries.size(), 6);
    for (QAction* a : entries) {
        EXPECT_EQ(a->text(), QStringLiteral("Hãy lưu thêm tài khoản khác trước"));
        EXPECT_FALSE(a->isEnabled());
        EXPECT_EQ(a->menu(), nullptr);
    }
}

TEST_F(EditorTest, LinksAreAppendedPerChoiceAndRemovedOneByOne) {
    // The ampersand is deliberate: menus read a single one as a shortcut mark, while a label with
    // plain text has to show it unchanged.
    const Uuid mail = storeItem(makeSummary("Mail & Lịch"), loginSecret());
    const Uuid id = storeItem(makeSummary("Shop"), loginSecret());
    editStored(id);
    auto* menu = child<QMenu>("linkMenu");
    // Walks both menu levels and fetches the submenu anew on each call, so a rebuilt menu does no
    // harm. An assertion failing in here leaves only the lambda, not the test.
    auto pick = [&] {
        emit menu->aboutToShow();
        QMenu* sub = menu->actions().at(0)->menu();  // registered with e-mail
        EXPECT_EQ(sub->title(), QString::fromStdString(label(DependencyRelationKind::registeredWithEmail)));
        emit sub->aboutToShow();
        ASSERT_EQ(sub->actions().size(), 1);  // never the item itself
        // Title and category name are both expected with doubled ampersands, which a menu draws as
        // single ones.
        EXPECT_EQ(sub->actions()[0]->text(), QStringLiteral("Mail && Lịch (") +
                                                 QString::fromStdString(displayName(VaultItemCategory::login))
                                                     .replace(u'&', QStringLiteral("&&")) +
                                                 u')');
        sub->actions()[0]->trigger();
    };
    pick();
    // The same relation and target a second time: duplicates are allowed, and each link gets an id
    // of its own.
    pick();
    QCoreApplication::processEvents();
    const auto links = form->draft().summary().links;
    ASSERT_EQ(links.size(), 2u);
    EXPECT_NE(links[0].id, links[1].id);
    EXPECT_EQ(links[0].targetItemID, mail);
    EXPECT_EQ(links[1].relation, DependencyRelationKind::registeredWithEmail);
    EXPECT_TRUE(links[1].note.empty());
    // Searching direct children only counts the rows themselves and ignores anything nested deeper
    // that has the same name.
    auto rows =
        child("linkRows")->findChildren<QWidget*>(QStringLiteral("linkRow"), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("linkTarget"))->text(),
              QStringLiteral("Mail & Lịch"));
    // With plain text forced, a title that contains markup is shown as typed instead of being
    // rendered.
    EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("linkTarget"))->textFormat(), Qt::PlainText);

    rows[0]->findChild<QAbstractButton*>(QStringLiteral("linkRemoveButton"))->click();
    // A row discarded with deleteLater would still be found by the search below. Outside a running
    // event loop processEvents does not carry out such deletions, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(form->draft().summary().links.size(), 1u);
    // Both links have the same target, so only the id can tell that the first row removed the
    // first link and not its twin.
    EXPECT_EQ(form->draft().summary().links[0].id, links[1].id);
    EXPECT_EQ(child("linkRows")
                  ->findChildren<QWidget*>(QStringLiteral("linkRow"), Qt::FindDirectChildrenOnly)
                  .size(),
              1);
    save();
    EXPECT_EQ(storeOf(*session).summary(id).links, std::vector<AccountDependencyLink>{links[1]});

    // A target deleted for good reads as such.
    storeOf(*session).permanentlyDelete(mail);
    session->reloadSummaries();
    // Reopens the item after its target is gone: the link itself remains and its row shows a fixed
    // text in place of the title. The menu and rows from before belonged to the old form and must
    // not be touched from here on.
    editStored(id);
    EXPECT_EQ(child("linkRows")->findChild<QLabel*>(QStringLiteral("linkTarget"))->text(),
              QStringLiteral("Mục đã xóa"));
}

TEST_F(EditorTest, AFocusedFieldIsNotRewrittenUnderTheCursor) {
    const Uuid id = storeItem(makeSummary("Gmail"), loginSecret());
    editStored(id);
    auto* title = child<PeliskLabeledField>("titleField");
    ASSERT_TRUE(focus(title->input()));
    // A position inside the word makes a rewrite visible even if the text were the same, because
    // QLineEdit::setText moves the cursor to the end.
    title->input()->setCursorPosition(2);
    // Changes the draft behind the field's back, as a change from elsewhere would, while the user
    // is still in the field.
    form->draft().editSummary([](VaultItemSummary& s) { s.title = "từ nơi khác"; });
    EXPECT_EQ(title->text(), QStringLiteral("Gmail"));
    EXPECT_EQ(title->input()->cursorPosition(), 2);
    // Leaving the field is the moment it catches up, and the draft wins: the old text must not be
    // written back over the newer title.
    ASSERT_TRUE(focus(inputOf("folderField")));
    EXPECT_EQ(title->text(), QStringLiteral("từ nơi khác"));
}

TEST_F(EditorTest, AFailedSaveKeepsEveryTypedValueAndShowsTheAlert) {
    const Uuid id = storeItem(makeSummary("Gmail"), loginSecret());
    editStored(id);
    type("titleField", QStringLiteral("Gmail mới"));
    type("tagsField", QStringLiteral("a, b"));
    type("loginUsernameField", QStringLiteral("moi@example.com"));
    type("notesField", QStringLiteral("ghi chú"));
    child<QCheckBox>("expirySwitch")->click();
    QSignalSpy saved(form.get(), &ItemEditorForm::saved);

    // Locks the store underneath the open form, so the values are typed normally and only the
    // commit fails. save() still returns because the failure is a result the session applies too.
    storeOf(*session).lockVault();
    save();

    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(session->notices().errorAlertMessage(),
              std::optional<std::string>(PXVaultError::vaultLocked().errorDescription()));
    EXPECT_EQ(shownText("titleField"), QStringLiteral("Gmail mới"));
    EXPECT_EQ(shownText("tagsField"), QStringLiteral("a, b"));
    EXPECT_EQ(shownText("loginUsernameField"), QStringLiteral("moi@example.com"));
    EXPECT_EQ(shownText("notesField"), QStringLiteral("ghi chú"));
    EXPECT_TRUE(child<QCheckBox>("expirySwitch")->isChecked());
    // The draft must keep the parsed values as well as the widgets their text, so that the user
    // can save again without retyping.
    EXPECT_EQ(form->draft().summary().tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(form->draft().summary().expiresAt.has_value());
    EXPECT_EQ(std::get<LoginDetails>(form->draft().secret().details.payload()).username, "moi@example.com");
}

TEST_F(EditorTest, EveryControlHasANameAndNoSecretInItsAccessibleName) {
    VaultItemSecret secret = loginSecret();
    // The searches below look for the start of this password, so a shortened copy in an accessible
    // name or tooltip is caught as well as the full one.
    secret.password = "bí-mật-rất-riêng";
    const Uuid id = storeItem(makeSummary("Gmail"), secret);
    editStored(id);
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QDateEdit*>(w)) {
            if (w->parentWidget() && qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                continue;  // the date edit's own line
            // Widgets that sit directly inside a combo box are parts of it; the name the user
            // needs is on the combo box itself.
            if (qobject_cast<QComboBox*>(w->parentWidget())) continue;
            // Object names are also what child() searches by, so a control without one could not
            // be reached by these tests.
            EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
            EXPECT_FALSE(w->accessibleName().contains(QStringLiteral("bí-mật")))
                << w->objectName().toStdString();
            EXPECT_FALSE(w->toolTip().contains(QStringLiteral("bí-mật"))) << w->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace pelisk::testing

namespace pelisk::testing {
namespace {

// The category picker is as tall as the title field's box beside it and
// stands on the same line, also when the field's caption wraps; the save
// button is the bronze main action.
TEST_F(EditorTest, PickerAndFieldBoxesLineUpAndSaveIsTheBronzeAction) {
    createNew(VaultItemCategory::login);
    EXPECT_EQ(child<QAbstractButton>("saveButton")->property(PeliskButtonStyle::property).toString(),
              "prominent");
    auto* picker = child<QComboBox>("categoryPicker");
    auto* title = child<PeliskLabeledField>("titleField");
    // From wide to narrow, so that captions get the chance to wrap and the two controls to end up
    // below each other.
    for (int width : {900, 640, 520}) {
        SCOPED_TRACE(width);
        form->resize(width, 1400);
        QCoreApplication::processEvents();
        // Handling the resize can post further layout requests; these are sent too, since geometry
        // read too early would still be the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Picker and title box may have different parents, so both are mapped into the form's
        // coordinates before they are compared.
        const QRect pickerAt(picker->mapTo(form.get(), QPoint()), picker->size());
        const QRect boxAt(title->box()->mapTo(form.get(), QPoint()), title->box()->size());
        EXPECT_EQ(pickerAt.height(), boxAt.height());
        // The bottoms can only agree while the two stand next to each other; when the layout
        // stacks them, equal height is all that is required.
        if (pickerAt.right() < boxAt.left()) {
            EXPECT_EQ(pickerAt.bottom(), boxAt.bottom()) << "side by side";
        }
    }
}

}  // namespace
}  // namespace pelisk::testing
