#pragma once
// Detail records of the access-type categories: web logins, hosting, SSH
// servers, databases, social media, API keys with .env variables, Wi-Fi.
// Plain values: nothing is validated, trimmed or normalised. The database and
// Wi-Fi passwords are the item's password, passed in by the caller.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "model/ItemKinds.hpp"
#include "model/ModelEquality.hpp"
#include "model/SmallItemRecords.hpp"

namespace pelisk {

struct LoginDetails {
    std::string username;
    std::vector<std::string> additionalURLs;

    static constexpr auto jsonFields() {
        using R = LoginDetails;
        return std::tuple{jsonField("username", &R::username),
                          jsonField("additionalURLs", &R::additionalURLs)};
    }
    friend bool operator==(const LoginDetails& a, const LoginDetails& b) { return sameRecord(a, b); }
};

struct HostingDetails {
    std::string providerName;
    std::string panelType;
    std::string panelUsername;
    std::string serverIP;
    std::vector<std::string> nameservers;
    std::string ftpHost;
    std::int64_t ftpPort = 0;
    std::string ftpUsername;
    std::string ftpPassword;

    static constexpr auto jsonFields() {
        using R = HostingDetails;
        return std::tuple{jsonField("providerName", &R::providerName),
                          jsonField("panelType", &R::panelType),
                          jsonField("panelUsername", &R::panelUsername),
                          jsonField("serverIP", &R::serverIP),
                          jsonField("nameservers", &R::nameservers),
                          jsonField("ftpHost", &R::ftpHost),
                          jsonField("ftpPort", &R::ftpPort),
                          jsonField("ftpUsername", &R::ftpUsername),
                          jsonField("ftpPassword", &R::ftpPassword)};
    }
    friend bool operator==(const HostingDetails& a, const HostingDetails& b) { return sameRecord(a, b); }
};

struct ServerSSHDetails {
    std::string host;
    std::int64_t port = 0;
    std::string username;
    std::string sudoPassword;
    std::string privateKeyPEM;
    std::string privateKeyPassphrase;
    std::string publicKeyFingerprint;
    std::string jumpHost;

    // The ssh command line shown to the user, e.g. "ssh -J jump1 -p 2222 deploy@host1";
    // "ssh root@server" while no host is set. Never holds a secret.
    std::string sshCommandPreview() const;

    static constexpr auto jsonFields() {
        using R = ServerSSHDetails;
        return std::tuple{jsonField("host", &R::host),
                          jsonField("port", &R::port),
                          jsonField("username", &R::username),
                          jsonField("sudoPassword", &R::sudoPassword),
                          jsonField("privateKeyPEM", &R::privateKeyPEM),
                          jsonField("privateKeyPassphrase", &R::privateKeyPassphrase),
                          jsonField("publicKeyFingerprint", &R::publicKeyFingerprint),
                          jsonField("jumpHost", &R::jumpHost)};
    }
    friend bool operator==(const ServerSSHDetails& a, const ServerSSHDetails& b) { return sameRecord(a, b); }
};

struct DatabaseDetails {
    DatabaseEngine engine = DatabaseEngine::postgresql;
    std::string host;
    std::int64_t port = 0;
    std::string databaseName;
    std::string username;
    std::string sslMode;
    std::string readOnlyReplicaHost;  // shown only; not part of the URI

    // scheme://[user][:password]@host:port[/databaseName][?sslmode=sslMode].
    // User and password are percent-encoded (all but RFC 3986 unreserved and
    // sub-delimiters); with maskPassword a non-empty password shows as eight bullets.
    std::string connectionURI(const std::string& password, bool maskPassword) const;

    static constexpr auto jsonFields() {
        using R = DatabaseDetails;
        return std::tuple{jsonField("engine", &R::engine),
                          jsonField("host", &R::host),
                          jsonField("port", &R::port),
                          jsonField("databaseName", &R::databaseName),
                          jsonField("username", &R::username),
                          jsonField("sslMode", &R::sslMode),
                          jsonField("readOnlyReplicaHost", &R::readOnlyReplicaHost)};
    }
    friend bool operator==(const DatabaseDetails& a, const DatabaseDetails& b) { return sameRecord(a, b); }
};

struct SocialMediaDetails {
    std::string platform;
    std::string handleOrUsername;
    std::string registeredEmail;
    std::string recoveryEmail;
    std::string recoveryPhone;
    std::vector<BackupCodeItem> backupCodes;
    std::string securityQuestions;
    std::string oauthProvidersNote;

    static constexpr auto jsonFields() {
        using R = SocialMediaDetails;
        return std::tuple{jsonField("platform", &R::platform),
                          jsonField("handleOrUsername", &R::handleOrUsername),
                          jsonField("registeredEmail", &R::registeredEmail),
                          jsonField("recoveryEmail", &R::recoveryEmail),
                          jsonField("recoveryPhone", &R::recoveryPhone),
                          jsonField("backupCodes", &R::backupCodes),
                          jsonField("securityQuestions", &R::securityQuestions),
                          jsonField("oauthProvidersNote", &R::oauthProvidersNote)};
    }
    friend bool operator==(const SocialMediaDetails& a, const SocialMediaDetails& b) {
        return sameRecord(a, b);
    }
};

struct ApiEnvDetails {
    std::string provider;
    std::string environment;
    std::string publicKey;
    std::string secretKey;
    std::string webhookSecret;
    std::string scopes;
    std::vector<EnvVarPair> envVars;

    static constexpr auto jsonFields() {
        using R = ApiEnvDetails;
        return std::tuple{jsonField("provider", &R::provider),
                          jsonField("environment", &R::environment),
                          jsonField("publicKey", &R::publicKey),
                          jsonField("secretKey", &R::secretKey),
                          jsonField("webhookSecret", &R::webhookSecret),
                          jsonField("scopes", &R::scopes),
                          jsonField("envVars", &R::envVars)};
    }
    friend bool operator==(const ApiEnvDetails& a, const ApiEnvDetails& b) { return sameRecord(a, b); }
};

struct WifiDetails {
    std::string ssid;
    std::string securityType;  // written unchanged into the QR payload
    bool isHidden = false;
    std::string routerAdminURL;
    std::string routerAdminPassword;

    // "WIFI:T:<type>;S:<ssid>;P:<password>;[H:true;];" with \ ; , : escaped by a backslash.
    std::string wifiQRCodePayload(const std::string& password) const;

    static constexpr auto jsonFields() {
        using R = WifiDetails;
        return std::tuple{jsonField("ssid", &R::ssid), jsonField("securityType", &R::securityType),
                          jsonField("isHidden", &R::isHidden),
                          jsonField("routerAdminURL", &R::routerAdminURL),
                          jsonField("routerAdminPassword", &R::routerAdminPassword)};
    }
    friend bool operator==(const WifiDetails& a, const WifiDetails& b) { return sameRecord(a, b); }
};

}  // namespace pelisk
