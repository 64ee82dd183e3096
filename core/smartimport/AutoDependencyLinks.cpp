// Automatic dependency links: an account registered with an address the vault
// holds as a mail account, and a service hosted on a host the vault holds as
// an SSH server.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/ParallelFor.hpp"
#include "classifier/ServiceTables.hpp"
#include "classifier/SmartItemClassifier.hpp"
#include "smartimport/SmartImport.hpp"
#include "text/Unicode.hpp"

namespace pelisk::SmartItemClassifier {

namespace {

// Trimmed and lower-cased, composed so canonically equal texts meet.
std::string normalisedKey(std::string_view text) {
    return text::nfc(text::lowercase(text::trimWhitespaceAndNewlines(text)));
}

std::string urlHost(const VaultItemSummary& summary) {
    return extractHostAndPort(summary.primaryURL.value_or("")).host;
}

bool isMailProviderAccount(const FullVaultItem& item) {
    const std::string host = text::lowercase(urlHost(item.summary));
    const std::string title = text::lowercase(item.summary.title);
    const auto has = [](const std::string& text, std::span<const std::string_view> keys) {
        return std::any_of(keys.begin(), keys.end(),
                           [&](std::string_view k) { return text.find(k) != std::string::npos; });
    };
    return has(host, ServiceTables::mailProviderHostKeys()) ||
           has(title, ServiceTables::mailProviderTitleKeys());
}

// The host the item runs on, for the server links.
std::string dependentHost(const FullVaultItem& item) {
    const auto& details = item.secret.details;
    if (const auto* db = details.as<DatabaseDetails>()) return db->host;
    if (const auto* hosting = details.as<HostingDetails>()) {
        if (!hosting->serverIP.empty()) return hosting->serverIP;
    }
    return urlHost(item.summary);
}

bool alreadyTargets(const std::vector<AccountDependencyLink>& links, const Uuid& target) {
    return std::any_of(links.begin(), links.end(),
                       [&](const AccountDependencyLink& l) { return l.targetItemID == target; });
}

void appendLink(std::vector<AccountDependencyLink>& links, const Uuid& target,
                DependencyRelationKind relation) {
    AccountDependencyLink link;
    link.id = Uuid::random();
    link.targetItemID = target;
    link.relation = relation;
    links.push_back(std::move(link));
}

}  // namespace

std::vector<FullVaultItem> computeAutoDependencyLinks(
    const std::vector<FullVaultItem>& items, const std::optional<std::unordered_set<Uuid>>& onlyMutateIDs) {
    // What each item offers and asks for, worked out on several threads; the
    // maps and the links are then made in the items' order.
    struct Keys {
        std::string address;     // the login's address, or empty
        std::string socialMail;  // a social account's registered address, or empty
        std::string serverHost;  // an SSH server's host, or empty
        std::string dependsOn;   // the host the item runs on, or empty
        bool mailAccount = false;
        bool mutates = false;
    };
    std::vector<Keys> keys(items.size());
    parallelFor(items.size(), 512, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const FullVaultItem& item = items[i];
            Keys& k = keys[i];
            if (std::string a = normalisedKey(item.secret.primaryUsernameForAutoType());
                a.find('@') != std::string::npos) {
                k.address = std::move(a);
                k.mailAccount = isMailProviderAccount(item);
            }
            const auto* ssh = item.secret.details.as<ServerSSHDetails>();
            if (item.summary.category == VaultItemCategory::serverSSH && ssh != nullptr)
                k.serverHost = normalisedKey(ssh->host);
            k.mutates = !onlyMutateIDs || onlyMutateIDs->contains(item.id());
            if (!k.mutates) continue;
            if (const auto* social = item.secret.details.as<SocialMediaDetails>()) {
                if (std::string a = normalisedKey(social->registeredEmail); a.find('@') != std::string::npos)
                    k.socialMail = std::move(a);
            }
            if (item.summary.category != VaultItemCategory::serverSSH)
                k.dependsOn = normalisedKey(dependentHost(item));
        }
    });

    std::unordered_map<std::string, Uuid> mailAccounts;
    std::unordered_map<std::string, Uuid> servers;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (keys[i].mailAccount) mailAccounts.insert_or_assign(keys[i].address, items[i].id());
        if (!keys[i].serverHost.empty()) servers.insert_or_assign(keys[i].serverHost, items[i].id());
    }

    // The new link lists first, so the changed copies (secrets in them) are
    // made once, into a vector that never grows.
    std::vector<std::pair<std::size_t, std::vector<AccountDependencyLink>>> extended;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FullVaultItem& item = items[i];
        const Keys& k = keys[i];
        if (!k.mutates) continue;
        std::vector<AccountDependencyLink> links = item.summary.links;
        const std::size_t before = links.size();

        for (const std::string* address : {&k.address, &k.socialMail}) {
            if (address->empty()) continue;
            const auto found = mailAccounts.find(*address);
            if (found == mailAccounts.end() || found->second == item.id() ||
                alreadyTargets(links, found->second))
                continue;
            appendLink(links, found->second, DependencyRelationKind::registeredWithEmail);
        }

        if (!k.dependsOn.empty()) {
            const auto found = servers.find(k.dependsOn);
            if (found != servers.end() && found->second != item.id() &&
                !alreadyTargets(links, found->second)) {
                appendLink(links, found->second, DependencyRelationKind::hostedOnServer);
            }
        }

        if (links.size() > before) extended.emplace_back(i, std::move(links));
    }
    std::vector<FullVaultItem> changed(extended.size());
    for (std::size_t n = 0; n < extended.size(); ++n) {
        changed[n] = items[extended[n].first];
        changed[n].summary.links = std::move(extended[n].second);
    }
    return changed;
}

}  // namespace pelisk::SmartItemClassifier
