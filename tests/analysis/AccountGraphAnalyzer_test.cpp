#include "analysis/AccountGraphAnalyzer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "i18n/PLXLocalizer.hpp"
#include "text/Collation.hpp"

namespace pelisk {
namespace {

using Rel = DependencyRelationKind;
namespace A = AccountGraphAnalyzer;

// A small vault of named items; links are added by name.
class Graph {
public:
    VaultItemSummary& add(const std::string& name, bool trashed = false) {
        VaultItemSummary s;
        s.id = Uuid::random();
        s.title = name;
        s.isTrashed = trashed;
        items_.push_back(s);
        return items_.back();
    }
    void link(const std::string& from, const std::string& to, Rel relation = Rel::registeredWithEmail) {
        item(from).links.push_back({Uuid::random(), item(to).id, relation, "ghi chú"});
    }
    void linkToUnknown(const std::string& from) {
        item(from).links.push_back({Uuid::random(), Uuid::random(), Rel::paidWithCard, ""});
    }
    VaultItemSummary& item(const std::string& name) {
        for (auto& s : items_) {
            if (s.title == name) return s;
        }
        throw std::out_of_range(name);
    }
    const Uuid& id(const std::string& name) { return item(name).id; }
    const std::vector<VaultItemSummary>& items() const { return items_; }

    std::optional<DependencyReport> analyze(const std::string& root) { return A::analyze(id(root), items_); }

    // "name@depth<parent:relation" per node, in order.
    std::vector<std::string> walk(const DependencyReport& report) {
        std::map<Uuid, std::string> names;
        for (const auto& s : items_) names[s.id] = s.title;
        std::vector<std::string> out;
        for (const auto& node : report.impactedItems) {
            out.push_back(node.item.title + "@" + std::to_string(node.depth) + "<" +
                          names[node.parentItemID] + ":" + std::string(rawValue(node.viaRelation)));
            EXPECT_EQ(node.id(), node.item.id);
        }
        return out;
    }
    std::vector<std::string> upstream(const DependencyReport& report) {
        std::vector<std::string> out;
        for (const auto& u : report.upstreamDependencies)
            out.push_back(u.target.title + ":" + std::string(rawValue(u.relation)));
        return out;
    }

private:
    std::vector<VaultItemSummary> items_;
};

using Names = std::vector<std::string>;

TEST(AnalyzeDependencies, UnknownTrashedOrEmptyGiveNoReport) {
    Graph g;
    g.add("mail");
    g.add("old", true);
    g.link("mail", "old");
    EXPECT_FALSE(g.analyze("old"));
    EXPECT_FALSE(A::analyze(Uuid::random(), g.items()));
    EXPECT_FALSE(A::analyze(g.id("mail"), {}));
    EXPECT_TRUE(A::topSinglePointsOfFailure({}, 8).empty());
}

TEST(AnalyzeDependencies, RootWithoutDependentsStillListsItsUpstream) {
    Graph g;
    g.add("shop");
    g.add("mail");
    g.add("card");
    g.link("shop", "mail", Rel::registeredWithEmail);
    g.link("shop", "card", Rel::paidWithCard);
    const auto report = g.analyze("shop");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->rootItem, g.item("shop"));
    EXPECT_TRUE(report->impactedItems.empty());
    EXPECT_EQ(report->directImpactCount(), 0);
    EXPECT_EQ(report->totalBlastRadiusCount(), 0);
    EXPECT_EQ(g.upstream(*report), (Names{"mail:registered_email", "card:paid_with_card"}));
}

TEST(AnalyzeDependencies, ChainGoesDownByDepth) {
    Graph g;
    g.add("forum");
    g.add("shop");
    g.add("mail");
    g.link("forum", "shop", Rel::oauthLoginVia);
    g.link("shop", "mail", Rel::registeredWithEmail);
    const auto report = g.analyze("mail");
    ASSERT_TRUE(report);
    EXPECT_EQ(g.walk(*report), (Names{"shop@1<mail:registered_email", "forum@2<shop:oauth_login"}));
    EXPECT_EQ(report->directImpactCount(), 1);
    EXPECT_EQ(report->totalBlastRadiusCount(), 2);
}

TEST(AnalyzeDependencies, CycleEndsAndNeverListsTheRoot) {
    Graph g;
    g.add("mail");
    g.add("phone");
    g.link("mail", "phone", Rel::recoveryAccount);
    g.link("phone", "mail", Rel::registeredWithEmail);
    const auto report = g.analyze("mail");
    ASSERT_TRUE(report);
    EXPECT_EQ(g.walk(*report), (Names{"phone@1<mail:registered_email"}));
    EXPECT_EQ(g.upstream(*report), (Names{"phone:recovery_account"}));
}

TEST(AnalyzeDependencies, EachItemOnceAtItsSmallestDepthViaTheFirstLink) {
    Graph g;
    g.add("shop");
    g.add("forum");
    g.add("mail");
    g.link("shop", "mail", Rel::recoveryAccount);
    g.link("shop", "mail", Rel::registeredWithEmail);
    g.link("forum", "shop", Rel::oauthLoginVia);
    g.link("forum", "mail", Rel::registeredWithEmail);
    const auto report = g.analyze("mail");
    ASSERT_TRUE(report);
    EXPECT_EQ(g.walk(*report), (Names{"shop@1<mail:recovery_account", "forum@1<mail:registered_email"}));
    EXPECT_EQ(report->directImpactCount(), 2);
}

TEST(AnalyzeDependencies, WalkOrderFollowsParentsThenInputOrder) {
    Graph g;
    for (const char* name : {"a2", "b1", "root", "a1", "b2", "c"}) g.add(name);
    g.link("a1", "root");
    g.link("b1", "a1");
    g.link("b2", "a2");
    g.link("a2", "root");
    g.link("c", "b1");
    const auto report = g.analyze("root");
    ASSERT_TRUE(report);
    // a2 comes before a1 in the input; its dependents are dequeued first.
    EXPECT_EQ(g.walk(*report),
              (Names{"a2@1<root:registered_email", "a1@1<root:registered_email", "b2@2<a2:registered_email",
                     "b1@2<a1:registered_email", "c@3<b1:registered_email"}));
    EXPECT_EQ(report->directImpactCount(), 2);
    EXPECT_EQ(report->totalBlastRadiusCount(), 5);
}

TEST(AnalyzeDependencies, TrashedUnknownAndSelfLinksAreIgnored) {
    Graph g;
    g.add("mail");
    g.add("old shop", true);
    g.add("forum");
    g.link("old shop", "mail");
    g.link("forum", "old shop");
    g.link("mail", "old shop");
    g.linkToUnknown("mail");
    g.link("mail", "mail", Rel::dnsManagedBy);
    g.link("forum", "forum");
    const auto report = g.analyze("mail");
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->impactedItems.empty());
    // The root's link to itself is an upstream entry; the others are not.
    EXPECT_EQ(g.upstream(*report), (Names{"mail:dns_managed_by"}));
    EXPECT_TRUE(g.analyze("forum")->upstreamDependencies.size() == 1);
}

TEST(AnalyzeDependencies, RepeatedUpstreamLinksShareTheirId) {
    Graph g;
    g.add("site");
    g.add("server");
    g.link("site", "server", Rel::hostedOnServer);
    g.link("site", "server", Rel::hostedOnServer);
    g.link("site", "server", Rel::dnsManagedBy);
    const auto report = g.analyze("site");
    ASSERT_TRUE(report);
    ASSERT_EQ(report->upstreamDependencies.size(), 3u);
    const std::string serverId = g.id("server").uuidString();
    EXPECT_EQ(report->upstreamDependencies[0].id(), serverId + "-hosted_on_server");
    EXPECT_EQ(report->upstreamDependencies[1].id(), report->upstreamDependencies[0].id());
    EXPECT_EQ(report->upstreamDependencies[2].id(), serverId + "-dns_managed_by");
    EXPECT_EQ(report->upstreamDependencies[0], report->upstreamDependencies[1]);
    EXPECT_NE(report->upstreamDependencies[1], report->upstreamDependencies[2]);
}

class Ranking : public ::testing::Test {
protected:
    void SetUp() override {
        PLXLocalizer::shared().setLanguage(AppLanguage::Case::vi, false);
        // beta: 3 dependents, Zeta: 1, Alpha: 3; loner and its dependents none.
        for (const char* name : {"beta", "Zeta", "Alpha", "d1", "d2", "d3", "d4", "loner"}) g.add(name);
        for (const char* d : {"d1", "d2", "d3"}) g.link(d, "beta");
        g.link("d4", "Zeta");
        g.link("d1", "Alpha");
        g.link("d2", "Alpha");
        g.link("d4", "Alpha");
    }
    Names titles(const std::vector<DependencyReport>& reports) {
        Names out;
        for (const auto& r : reports)
            out.push_back(r.rootItem.title + "(" + std::to_string(r.totalBlastRadiusCount()) + ")");
        return out;
    }
    Graph g;
};

TEST_F(Ranking, MostDependentsFirstThenTitle) {
    EXPECT_EQ(titles(A::topSinglePointsOfFailure(g.items(), 8)), (Names{"Alpha(3)", "beta(3)", "Zeta(1)"}));
    EXPECT_EQ(titles(A::topSinglePointsOfFailure(g.items(), 2)), (Names{"Alpha(3)", "beta(3)"}));
    EXPECT_TRUE(A::topSinglePointsOfFailure(g.items(), 0).empty());
    EXPECT_TRUE(A::topSinglePointsOfFailure(g.items(), -1).empty());
    // Each ranked report is the analysis of its root.
    for (const auto& report : A::topSinglePointsOfFailure(g.items(), 8)) {
        EXPECT_EQ(report, *A::analyze(report.rootItem.id, g.items()));
    }
}

TEST_F(Ranking, TitlesEqualIgnoringCaseKeepInputOrder) {
    g.add("ALPHA");
    g.link("d3", "ALPHA");
    g.link("d4", "ALPHA");
    g.link("loner", "ALPHA");
    const auto ranked = A::topSinglePointsOfFailure(g.items(), 8);
    ASSERT_EQ(ranked.size(), 4u);
    EXPECT_EQ(titles(ranked), (Names{"Alpha(3)", "ALPHA(3)", "beta(3)", "Zeta(1)"}));
}

TEST_F(Ranking, TrashedItemsNeitherRankNorCount) {
    g.item("d1").isTrashed = true;
    g.item("Zeta").isTrashed = true;
    EXPECT_EQ(titles(A::topSinglePointsOfFailure(g.items(), 8)), (Names{"Alpha(2)", "beta(2)"}));
}

TEST(AnalyzeDependencies, DuplicateIdsDoNotBreakTheWalk) {
    Graph g;
    g.add("mail");
    g.add("shop");
    g.link("shop", "mail");
    VaultItemSummary copy = g.item("shop");
    copy.title = "shop copy";
    std::vector<VaultItemSummary> items = g.items();
    items.push_back(copy);
    const auto report = A::analyze(g.id("mail"), items);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->totalBlastRadiusCount(), 1);
    EXPECT_EQ(report->impactedItems[0].item.title, "shop");
}

// The ranking builds one index for the whole list; it must give exactly what
// analysing every root on its own gives, on graphs with chains, fan-in,
// cycles, trashed items, self links and links to unknown ids.
TEST(AnalyzeDependencies, RankingMatchesAnalysingEachRootAlone) {
    std::mt19937 random(20261227);
    for (int round = 0; round < 25; ++round) {
        Graph g;
        const int n = 30 + round * 3;
        for (int i = 0; i < n; ++i) g.add("item " + std::to_string(i % 17), random() % 11 == 0);
        auto& items = const_cast<std::vector<VaultItemSummary>&>(g.items());
        for (int i = 0; i < n * 2; ++i) {
            auto& from = items[random() % items.size()];
            const auto& to = items[random() % items.size()];
            if (random() % 13 == 0) {
                from.links.push_back({Uuid::random(), Uuid::random(), Rel::paidWithCard, ""});
            } else {
                from.links.push_back({Uuid::random(), to.id, static_cast<Rel>(random() % 6), ""});
            }
        }
        std::vector<DependencyReport> expected;
        for (const auto& item : items) {
            if (item.isTrashed) continue;
            auto report = A::analyze(item.id, items);
            ASSERT_TRUE(report);
            if (!report->impactedItems.empty()) expected.push_back(*report);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const DependencyReport& a, const DependencyReport& b) {
                             if (a.impactedItems.size() != b.impactedItems.size())
                                 return a.impactedItems.size() > b.impactedItems.size();
                             return text::compareCaseInsensitive(a.rootItem.title, b.rootItem.title) < 0;
                         });
        if (expected.size() > 8) expected.resize(8);
        EXPECT_EQ(A::topSinglePointsOfFailure(items, 8), expected) << "round " << round;
    }
}

}  // namespace
}  // namespace pelisk
