// The API and .env, bank card, crypto wallet, identity document, Wi-Fi and
// licence cards: variable rows keyed by their pair, the project identifier,
// the seed-word split, fixed field widths and focus kept while typing.
#include <gtest/gtest.h>

#include <QPushButton>
#include <functional>

#include "ui/editor/ItemEditorFormFixture.hpp"

namespace pelisk::testing {
namespace {

class CardsTest : public EditorTest {
protected:
    // Layouts settled after a resize or a change of rows.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
    }

    // The variable rows in the order they are laid out.
    std::vector<QWidget*> rows() const {
        settle();
        std::vector<QWidget*> out;
        for (QWidget* row : form->findChildren<QWidget*>(QStringLiteral("envVarRow"))) {
            if (row->isVisibleTo(form.get())) out.push_back(row);
        }
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return out;
    }

    static PeliskLabeledField* keyOf(QWidget* row) {
        return row->findChild<PeliskLabeledField*>(QStringLiteral("envVarKeyField"));
    }
    static PeliskLabeledSecretField* valueOf(QWidget* row) {
        return row->findChild<PeliskLabeledSecretField*>(QStringLiteral("envVarValueField"));
    }

    const ApiEnvDetails& api() const {
        return std::get<ApiEnvDetails>(form->draft().secret().details.payload());
    }
};

TEST_F(CardsTest, VariablesAreAddedAtTheEndAndRemovedByTheirOwnRow) {
    createNew(VaultItemCategory::apiEnv);
    EXPECT_TRUE(rows().empty());
    auto* add = child<QPushButton>("envVarAddButton");
    add->click();
    add->click();
    ASSERT_EQ(api().envVars.size(), 2u);
    for (const auto& pair : api().envVars) {
        EXPECT_EQ(pair.key, "");
        EXPECT_EQ(pair.value, "");
        EXPECT_TRUE(pair.isSecret);
    }
    EXPECT_NE(api().envVars[0].id, api().envVars[1].id);
    add->click();
    std::vector<QWidget*> shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    const QString keys[] = {QStringLiteral("DATABASE_URL"), QStringLiteral("DATABASE_URL"),
                            QStringLiteral("API_KEY=abc")};
    const QString values[] = {QStringLiteral("postgres://a"), QString(), QStringLiteral("sk-3")};
    for (std::size_t i = 0; i < 3; ++i) {
        keyOf(shown[i])->input()->setText(keys[i]);
        valueOf(shown[i])->input()->setText(values[i]);
    }
    const std::vector<EnvVarPair> before = api().envVars;
    EXPECT_EQ(before[2].key, "API_KEY=abc");  // a pasted line stays whole in its field

    // The third row revealed and focused; the middle one removed.
    valueOf(shown[2])->findChild<QAbstractButton*>(QStringLiteral("revealButton"))->click();
    ASSERT_TRUE(valueOf(shown[2])->isRevealed());
    ASSERT_TRUE(focus(keyOf(shown[2])->input()));
    shown[1]->findChild<QPushButton*>(QStringLiteral("envVarRemoveButton"))->click();
    ASSERT_EQ(api().envVars.size(), 2u);
    EXPECT_EQ(api().envVars[0], before[0]);
    EXPECT_EQ(api().envVars[1], before[2]);
    const std::vector<QWidget*> after = rows();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], shown[0]);
    EXPECT_EQ(after[1], shown[2]);
    EXPECT_TRUE(valueOf(after[1])->isRevealed());
    EXPECT_TRUE(keyOf(after[1])->input()->hasFocus());
    EXPECT_EQ(valueOf(after[1])->text(), QStringLiteral("sk-3"));

    // The moved row edits its own pair.
    QTest::keyClicks(keyOf(after[1])->input(), QStringLiteral("X"));
    EXPECT_EQ(api().envVars[1].key, "API_KEY=abcX");
    EXPECT_EQ(api().envVars[1].id, before[2].id);
    EXPECT_EQ(api().envVars[0], before[0]);
    save();
    const auto saved = storeOf(*session).decryptSecret(*session->navigation().selectedItemID());
    const auto& stored = std::get<ApiEnvDetails>(saved.details.payload()).envVars;
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], before[0]);
    EXPECT_EQ(stored[1].id, before[2].id);
    EXPECT_EQ(stored[1].value, "sk-3");
}

TEST_F(CardsTest, AClearedProjectStoresNoIdentifierAndBlanksAreKept) {
    createNew(VaultItemCategory::apiEnv);
    EXPECT_EQ(shownText("apiEnvironmentField"), QStringLiteral("prod"));
    EXPECT_EQ(shownText("apiProjectSlugField"), QString());
    EXPECT_EQ(form->draft().summary().projectSlug, std::nullopt);
    type("apiProjectSlugField", QStringLiteral("   "));
    EXPECT_EQ(form->draft().summary().projectSlug, std::optional<std::string>("   "));
    type("apiProjectSlugField", QStringLiteral("Web App "));
    save();
    const Uuid id = *session->navigation().selectedItemID();
    EXPECT_EQ(storeOf(*session).summary(id).projectSlug, std::optional<std::string>("Web App "));

    editStored(id);
    EXPECT_EQ(shownText("apiProjectSlugField"), QStringLiteral("Web App "));
    type("apiProjectSlugField", QString());
    EXPECT_EQ(form->draft().summary().projectSlug, std::nullopt);
    save();
    EXPECT_EQ(storeOf(*session).summary(id).projectSlug, std::nullopt);
    EXPECT_EQ(std::get<ApiEnvDetails>(storeOf(*session).decryptSecret(id).details.payload()).environment,
              "prod");
}

TEST_F(CardsTest, SeedWordsSplitAtRunsOfWhiteSpace) {
    struct Case {
        QString typed;
        std::vector<std::string> words;
    } cases[] = {
        {QStringLiteral("  alpha\tbeta\n\ngamma  "), {"alpha", "beta", "gamma"}},
        {QString(), {}},
        {QStringLiteral(" \n\t \r\n"), {}},
        {QStringLiteral("alpha,beta"), {"alpha,beta"}},
        {QStringLiteral("Alpha béta! 3rd"), {"Alpha", "béta!", "3rd"}},
        {QStringLiteral("a\u00A0b\u3000c\u2028d\u2003e\r\nf"), {"a", "b", "c", "d", "e", "f"}},
        {QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13"),
         {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11", "w12", "w13"}},
    };
    createNew(VaultItemCategory::cryptoWallet);
    for (const Case& c : cases) {
        type("walletSeedWordsField", c.typed);
        const auto& wallet = std::get<CryptoWalletDetails>(form->draft().secret().details.payload());
        EXPECT_EQ(wallet.seedWords, c.words) << c.typed.toStdString();
        QStringList joined;
        for (const auto& w : c.words) joined << QString::fromStdString(w);
        EXPECT_EQ(shownText("walletSeedWordsField"), joined.join(u' ')) << c.typed.toStdString();
        EXPECT_EQ(wallet.networkOrWalletName, "");
    }
}

TEST_F(CardsTest, NewItemsShowTheirBlankRecordWithSecretsMasked) {
    createNew(VaultItemCategory::identityDoc);
    EXPECT_EQ(shownText("identityTypeField"), QStringLiteral("CCCD"));
    EXPECT_EQ(shownText("identityNumberField"), QString());
    EXPECT_FALSE(child<QWidget>("passwordSection")->isVisibleTo(form.get()));

    createNew(VaultItemCategory::wifi);
    EXPECT_EQ(shownText("wifiSecurityField"), QStringLiteral("WPA"));
    EXPECT_EQ(shownText("wifiSsidField"), QString());

    createNew(VaultItemCategory::softwareLicense);
    EXPECT_EQ(std::get<SoftwareLicenseDetails>(form->draft().secret().details.payload()).maxActivations, 1);
    EXPECT_FALSE(child<PeliskLabeledSecretField>("licenseKeyField")->isRevealed());
    type("licenseKeyField", QStringLiteral("KEY-1"));
    child<PeliskLabeledSecretField>("licenseKeyField")
        ->findChild<QAbstractButton*>(QStringLiteral("revealButton"))
        ->click();
    EXPECT_TRUE(child<PeliskLabeledSecretField>("licenseKeyField")->isRevealed());
    EXPECT_EQ(std::get<SoftwareLicenseDetails>(form->draft().secret().details.payload()).licenseKey, "KEY-1");

    createNew(VaultItemCategory::bankCard);
    for (const char* name : {"bankCardNumberField", "bankCvvField", "bankPinField"}) {
        EXPECT_FALSE(child<PeliskLabeledSecretField>(name)->isRevealed()) << name;
    }
}

struct FixedWidth {
    VaultItemCategory category;
    const char* field;
    int width;
    const char* sharer;  // a field of the same row that takes the rest
};

TEST_F(CardsTest, FixedWidthsHoldAtEveryWindowWidth) {
    const FixedWidth cases[] = {
        {VaultItemCategory::apiEnv, "apiEnvironmentField", 140, "apiProviderField"},
        {VaultItemCategory::bankCard, "bankExpiryField", 130, "bankCardNumberField"},
        {VaultItemCategory::bankCard, "bankCvvField", 110, "bankCardNumberField"},
        {VaultItemCategory::bankCard, "bankPinField", 120, "bankCardNumberField"},
        {VaultItemCategory::wifi, "wifiSecurityField", 170, "wifiSsidField"},
        {VaultItemCategory::softwareLicense, "licenseVersionField", 120, "licenseSoftwareField"},
    };
    for (const FixedWidth& c : cases) {
        createNew(c.category);
        int sharerWidth[2] = {};
        const int windows[] = {900, 1600};
        for (std::size_t i = 0; i < 2; ++i) {
            form->resize(windows[i], 1400);
            settle();
            EXPECT_EQ(child(c.field)->width(), c.width) << c.field << " at " << windows[i];
            sharerWidth[i] = child(c.sharer)->width();
        }
        EXPECT_GT(sharerWidth[0], 150) << c.sharer;
        EXPECT_EQ(sharerWidth[1] - sharerWidth[0], 700 / (c.category == VaultItemCategory::apiEnv ? 2 : 1))
            << c.sharer;
    }
}

struct TypedField {
    VaultItemCategory category;
    const char* field;
    QString typed;  // 20 characters
    std::function<std::string(const ItemEditorDraft&)> stored;
    QString shownAfter;  // once focus has left
};

template <class R>
std::function<std::string(const ItemEditorDraft&)> storedIn(std::string R::*member) {
    return [member](const ItemEditorDraft& d) { return std::get<R>(d.secret().details.payload()).*member; };
}

TEST_F(CardsTest, AFocusedFieldKeepsFocusAndTextOverTwentyTypedCharacters) {
    const TypedField cases[] = {
        {VaultItemCategory::apiEnv, "apiProjectSlugField", QStringLiteral("pelisk-web-prod-2026"),
         [](const ItemEditorDraft& d) { return d.summary().projectSlug.value_or("(absent)"); },
         QStringLiteral("pelisk-web-prod-2026")},
        {VaultItemCategory::apiEnv, "apiSecretKeyField", QStringLiteral("sk-abcdefghijklmnopq"),
         storedIn(&ApiEnvDetails::secretKey), QStringLiteral("sk-abcdefghijklmnopq")},
        {VaultItemCategory::cryptoWallet, "walletSeedWordsField", QStringLiteral(" alpha  beta gamma  "),
         [](const ItemEditorDraft& d) {
             std::string out;
             for (const auto& w : std::get<CryptoWalletDetails>(d.secret().details.payload()).seedWords)
                 out += w + "|";
             return out;
         },
         QStringLiteral("alpha beta gamma")},
        {VaultItemCategory::bankCard, "bankCardNumberField", QStringLiteral("4111 1111 1111 1111 "),
         storedIn(&BankCardDetails::cardNumber), QStringLiteral("4111 1111 1111 1111 ")},
        {VaultItemCategory::identityDoc, "identityNumberField", QStringLiteral("001 203 456 789 0123"),
         storedIn(&IdentityDocDetails::documentNumber), QStringLiteral("001 203 456 789 0123")},
        {VaultItemCategory::wifi, "wifiRouterURLField", QStringLiteral("http://192.168.0.254"),
         storedIn(&WifiDetails::routerAdminURL), QStringLiteral("http://192.168.0.254")},
        {VaultItemCategory::softwareLicense, "licenseKeyField", QStringLiteral("ABCD-EFGH-IJKL-MNOP"),
         storedIn(&SoftwareLicenseDetails::licenseKey), QStringLiteral("ABCD-EFGH-IJKL-MNOP")},
    };
    for (const TypedField& c : cases) {
        createNew(c.category);
        QWidget* input = inputOf(c.field);
        ASSERT_TRUE(focus(input)) << c.field;
        QString typed;
        for (QChar ch : c.typed) {
            QTest::keyClicks(input, QString(ch));
            typed += ch;
            ASSERT_TRUE(input->hasFocus()) << c.field << " after " << typed.size();
            ASSERT_EQ(shownText(c.field), typed) << c.field;
        }
        const std::string expected =
            c.category == VaultItemCategory::cryptoWallet ? "alpha|beta|gamma|" : c.typed.toStdString();
        EXPECT_EQ(c.stored(form->draft()), expected) << c.field;
        ASSERT_TRUE(focus(inputOf("titleField")));
        EXPECT_EQ(shownText(c.field), c.shownAfter) << c.field;
    }
}

// Tab goes through each card's inputs in the order they are shown.
TEST_F(CardsTest, TabOrderFollowsTheCardsLayout) {
    const std::pair<VaultItemCategory, std::vector<const char*>> cases[] = {
        {VaultItemCategory::apiEnv,
         {"apiProjectSlugField", "apiProviderField", "apiEnvironmentField", "apiSecretKeyField"}},
        {VaultItemCategory::bankCard,
         {"bankNameField", "bankCardholderField", "bankCardNumberField", "bankExpiryField", "bankCvvField",
          "bankPinField"}},
        {VaultItemCategory::cryptoWallet, {"walletNameField", "walletAddressField", "walletSeedWordsField"}},
        {VaultItemCategory::identityDoc,
         {"identityTypeField", "identityFullNameField", "identityNumberField", "identityIssueDateField",
          "identityAuthorityField"}},
        {VaultItemCategory::wifi, {"wifiSsidField", "wifiSecurityField", "wifiRouterURLField"}},
        {VaultItemCategory::softwareLicense,
         {"licenseSoftwareField", "licenseVersionField", "licenseKeyField", "licenseEmailField"}},
    };
    for (const auto& [category, names] : cases) {
        createNew(category);
        std::vector<const char*> order;
        for (QWidget* w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain()) {
            for (const char* name : names) {
                if (inputOf(name) == w) order.push_back(name);
            }
        }
        EXPECT_EQ(order, names) << rawValue(category);
    }
}

}  // namespace
}  // namespace pelisk::testing
