// Automatic links over plain item lists: which addresses and hosts count, and
// which items may change.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "smartimport/SmartImport.hpp"

namespace pelisk {
namespace {

using SmartItemClassifier::computeAutoDependencyLinks;
using C = VaultItemCategory;

FullVaultItem item(C category, const std::string& title, const std::string& url,
                   VaultCategoryDetails details) {
    FullVaultItem i;
    i.summary.id = Uuid::random();
    i.summary.category = category;
    i.summary.title = title;
    if (!url.empty()) i.summary.primaryURL = url;
    i.secret.details = std::move(details);
    return i;
}

struct Vault {
    FullVaultItem proton =
        item(C::login, "Mail", "https://account.proton.me", LoginDetails{" Me@Proton.me ", {}});
    FullVaultItem icloudByTitle = item(C::login, "My iCloud", "", LoginDetails{"me@icloud.com", {}});
    FullVaultItem notMail =
        item(C::login, "Shop", "https://shop.example.com", LoginDetails{"shop@example.com", {}});
    FullVaultItem server = [] {
        ServerSSHDetails d;
        d.host = " Web1.Example.com ";
        return item(C::serverSSH, "Web 1", "", d);
    }();
    FullVaultItem social = [] {
        SocialMediaDetails d;
        d.handleOrUsername = "me@proton.me";
        d.registeredEmail = "ME@icloud.com";
        return item(C::socialMedia, "Chat", "https://chat.example.org", d);
    }();
    FullVaultItem hosting = [] {
        HostingDetails d;
        d.serverIP = "web1.example.com";
        return item(C::hosting, "Panel", "https://panel.other.net", d);
    }();
    FullVaultItem database = [] {
        DatabaseDetails d;
        d.host = "WEB1.example.com";
        return item(C::database, "DB", "", d);
    }();
    FullVaultItem viaShop =
        item(C::login, "Partner", "https://p.example.com", LoginDetails{"shop@example.com", {}});

    std::vector<FullVaultItem> all() const {
        return {proton, icloudByTitle, notMail, server, social, hosting, database, viaShop};
    }
};

std::vector<std::pair<Uuid, DependencyRelationKind>> linksOf(const FullVaultItem& i) {
    std::vector<std::pair<Uuid, DependencyRelationKind>> out;
    for (const auto& l : i.summary.links) out.emplace_back(l.targetItemID, l.relation);
    return out;
}

TEST(AutoDependencyLinks, AddressesAndHostsOfEveryItemWhenNoSetIsGiven) {
    const Vault v;
    const auto changed = computeAutoDependencyLinks(v.all(), std::nullopt);
    ASSERT_EQ(changed.size(), 3u);  // social, hosting, database; a mail account never links to itself
    EXPECT_EQ(changed[0].id(), v.social.id());
    using R = DependencyRelationKind;
    EXPECT_EQ(linksOf(changed[0]),
              (std::vector<std::pair<Uuid, R>>{{v.proton.id(), R::registeredWithEmail},
                                               {v.icloudByTitle.id(), R::registeredWithEmail}}));
    EXPECT_EQ(changed[1].id(), v.hosting.id());
    EXPECT_EQ(linksOf(changed[1]), (std::vector<std::pair<Uuid, R>>{{v.server.id(), R::hostedOnServer}}));
    EXPECT_EQ(changed[2].id(), v.database.id());
    EXPECT_EQ(linksOf(changed[2]), (std::vector<std::pair<Uuid, R>>{{v.server.id(), R::hostedOnServer}}));
    for (const auto& c : changed) {
        for (const auto& l : c.summary.links) EXPECT_TRUE(l.note.empty());
    }
}

TEST(AutoDependencyLinks, OnlyTheGivenItemsChangeAndExistingTargetsAreNotRepeated) {
    Vault v;
    EXPECT_TRUE(computeAutoDependencyLinks(v.all(), std::unordered_set<Uuid>{}).empty());
    const auto onlySocial = computeAutoDependencyLinks(v.all(), std::unordered_set<Uuid>{v.social.id()});
    ASSERT_EQ(onlySocial.size(), 1u);

    // A link of another relation to the same target already counts.
    AccountDependencyLink manual;
    manual.id = Uuid::random();
    manual.targetItemID = v.proton.id();
    manual.relation = DependencyRelationKind::recoveryAccount;
    v.social.summary.links = {manual};
    const auto again = computeAutoDependencyLinks(v.all(), std::unordered_set<Uuid>{v.social.id()});
    ASSERT_EQ(again.size(), 1u);
    ASSERT_EQ(again[0].summary.links.size(), 2u);
    EXPECT_EQ(again[0].summary.links[0], manual);
    EXPECT_EQ(again[0].summary.links[1].targetItemID, v.icloudByTitle.id());

    // Once applied, nothing is left to add.
    std::vector<FullVaultItem> applied = v.all();
    for (const auto& c : computeAutoDependencyLinks(applied, std::nullopt)) {
        for (auto& i : applied) {
            if (i.id() == c.id()) i = c;
        }
    }
    EXPECT_TRUE(computeAutoDependencyLinks(applied, std::nullopt).empty());
}

}  // namespace
}  // namespace pelisk
