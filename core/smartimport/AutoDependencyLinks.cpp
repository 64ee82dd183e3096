// Automatic dependency links: an account registered with an address the vault
// holds as a mail account, and a service hosted on a host the vault holds as
// an SSH server.
#include <algorithm>
#include <string>
#include <unordered_map>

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
    std::unordered_map<std::string, Uuid> mailAccounts;
    std::unordered_map<std::string, Uuid> servers;
    for (const auto& item : items) {
        const std::string address = normalisedKey(item.secret.primaryUsernameForAutoType());
        if (address.find('@') != std::string::npos && isMailProviderAccount(item)) {
            mailAccounts.insert_or_assign(address, item.id());
        }
        const auto* ssh = item.secret.details.as<ServerSSHDetails>();
        if (item.summary.category == VaultItemCategory::serverSSH && ssh != nullptr) {
            const std::string host = normalisedKey(ssh->host);
            if (!host.empty()) servers.insert_or_assign(host, item.id());
        }
    }

    std::vector<FullVaultItem> changed;
    for (const auto& item : items) {
        if (onlyMutateIDs && !onlyMutateIDs->contains(item.id())) continue;
        std::vector<AccountDependencyLink> links = item.summary.links;
        const std::size_t before = links.size();

        std::vector<std::string> addresses;
        if (std::string a = normalisedKey(item.secret.primaryUsernameForAutoType());
            a.find('@') != std::string::npos) {
            addresses.push_back(std::move(a));
        }
        if (const auto* social = item.secret.details.as<SocialMediaDetails>()) {
            if (std::string a = normalisedKey(social->registeredEmail); a.find('@') != std::string::npos) {
                addresses.push_back(std::move(a));
            }
        }
        for (const auto& address : addresses) {
            const auto found = mailAccounts.find(address);
            if (found == mailAccounts.end() || found->second == item.id() ||
                alreadyTargets(links, found->second))
                continue;
            appendLink(links, found->second, DependencyRelationKind::registeredWithEmail);
        }

        const std::string host = normalisedKey(dependentHost(item));
        if (!host.empty() && item.summary.category != VaultItemCategory::serverSSH) {
            const auto found = servers.find(host);
            if (found != servers.end() && found->second != item.id() &&
                !alreadyTargets(links, found->second)) {
                appendLink(links, found->second, DependencyRelationKind::hostedOnServer);
            }
        }

        if (links.size() > before) {
            FullVaultItem updated = item;
            updated.summary.links = std::move(links);
            changed.push_back(std::move(updated));
        }
    }
    return changed;
}

}  // namespace pelisk::SmartItemClassifier
