// The editor's text rules: tags, optional texts, backup codes and seed words.
#include <gtest/gtest.h>

#include "ui/editor/EditorTextRules.hpp"

using namespace pelisk;

namespace {

using namespace EditorTextRules;
using pelisk::BackupCodeItem;
using pelisk::Date;
using pelisk::Uuid;

std::vector<std::string> codesOf(const std::vector<BackupCodeItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.code);
    return out;
}

TEST(EditorTextRules, TagsAreSplitAtCommasTrimmedOfBlanksAndKeepOrderAndDuplicates) {
    struct Case {
        std::string text;
        std::vector<std::string> tags;
    } cases[] = {
        {"prod, , tokyo , prod", {"prod", "tokyo", "prod"}},
        {"", {}},
        {" , ,  ,", {}},
        {"\tA b\t,C", {"A b", "C"}},
        {"x\n, y", {"x\n", "y"}},                   // line breaks are not trimmed
        {"\xC2\xA0nbsp\xC2\xA0,z", {"nbsp", "z"}},  // a no-break space is a blank
    };
    for (const auto& c : cases) EXPECT_EQ(splitTags(c.text), c.tags) << c.text;
    EXPECT_EQ(joinTags({"prod", "tokyo"}), "prod, tokyo");
}

TEST(EditorTextRules, OptionalTextsStoreEmptyAsAbsentAndEverythingElseAsTyped) {
    EXPECT_EQ(storeOptional(QString()), std::nullopt);
    EXPECT_EQ(storeOptional(QStringLiteral("   ")), std::optional<std::string>("   "));
    EXPECT_EQ(showOptional(std::nullopt), QString());
    EXPECT_EQ(showOptional(std::string(" x ")), QStringLiteral(" x "));
}

TEST(EditorTextRules, BackupCodesSplitAtWhiteSpaceAndCommas) {
    const auto codes = parseBackupCodes(QStringLiteral("A1 B2,C3\nK4"), {});
    EXPECT_EQ(codesOf(codes), (std::vector<std::string>{"A1", "B2", "C3", "K4"}));
    for (const auto& c : codes) EXPECT_FALSE(c.isUsed);
    EXPECT_EQ(backupCodesText(codes), QStringLiteral("A1  B2  C3  K4"));

    const auto odd = parseBackupCodes(QStringLiteral(",\r\n a-1\u00A0b\u2029C ,"), {});
    EXPECT_EQ(codesOf(odd), (std::vector<std::string>{"a-1", "b", "C"}));
    EXPECT_TRUE(parseBackupCodes(QStringLiteral(" ,\t\n"), {}).empty());
    EXPECT_EQ(backupCodesText({}), QString());
}

TEST(EditorTextRules, BackupCodesKeepTheIdentityOfUnchangedCodes) {
    const BackupCodeItem used{Uuid::random(), "X1", true, Date::fromSeconds(1'750'000'000)};
    const BackupCodeItem fresh{Uuid::random(), "Y2", false, std::nullopt};
    const std::vector<BackupCodeItem> before{used, fresh};

    // Reordered and extended: both kept whole, the new one new.
    const auto reordered = parseBackupCodes(QStringLiteral("Z3 Y2  X1"), before);
    ASSERT_EQ(reordered.size(), 3u);
    EXPECT_EQ(reordered[1], fresh);
    EXPECT_EQ(reordered[2], used);
    EXPECT_NE(reordered[0].id, used.id);
    EXPECT_NE(reordered[0].id, fresh.id);

    // One character changed: a new unused code; the mark is gone.
    const auto changed = parseBackupCodes(QStringLiteral("X2 Y2"), before);
    EXPECT_NE(changed[0].id, used.id);
    EXPECT_FALSE(changed[0].isUsed);
    EXPECT_EQ(changed[0].usedAt, std::nullopt);

    // A code typed twice is looked up twice; case counts.
    const auto twice = parseBackupCodes(QStringLiteral("X1 X1 x1"), before);
    EXPECT_EQ(twice[0], used);
    EXPECT_EQ(twice[1], used);
    EXPECT_NE(twice[2].id, used.id);

    // A trailing separator changes nothing.
    EXPECT_EQ(parseBackupCodes(QStringLiteral("X1  Y2 ,\n"), before), before);
}

TEST(EditorTextRules, SeedWordsSplitAtWhiteSpaceOnly) {
    EXPECT_EQ(parseWordList(QStringLiteral("alpha  beta\ngamma")),
              (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(parseWordList(QStringLiteral("alpha,beta")), (std::vector<std::string>{"alpha,beta"}));
    EXPECT_TRUE(parseWordList(QStringLiteral(" \t\r\n")).empty());
    EXPECT_EQ(wordListText({"alpha", "beta", "gamma"}), QStringLiteral("alpha beta gamma"));
}

}  // namespace
