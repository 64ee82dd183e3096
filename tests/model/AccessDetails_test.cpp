#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelSamples.hpp"

using namespace pelisk;
using namespace pelisk::testing;

TEST(ServerSSHDetails, CommandPreview) {
    const struct {
        std::string host, username, jumpHost;
        std::int64_t port;
        std::string expected;
    } cases[] = {
        {"", "deploy", "jump1", 2222, "ssh root@server"},
        {"host1", "", "", 22, "ssh host1"},
        {"host1", "deploy", "jump1", 2222, "ssh -J jump1 -p 2222 deploy@host1"},
        {"host1", "deploy", "", 22, "ssh deploy@host1"},
        {"host1", "", "", 0, "ssh -p 0 host1"},
        {"host1", "", "", -5, "ssh -p -5 host1"},
        {" ", " ", " ", 22, "ssh -J    @ "},
    };
    for (const auto& c : cases) {
        ServerSSHDetails d = sampleSSH();
        d.host = c.host;
        d.username = c.username;
        d.jumpHost = c.jumpHost;
        d.port = c.port;
        EXPECT_EQ(d.sshCommandPreview(), c.expected) << c.host << "/" << c.username;
        EXPECT_EQ(d.sshCommandPreview().find("sudo-pw"), std::string::npos);
    }
}

TEST(DatabaseDetails, ConnectionURI) {
    const std::string bullets = "••••••••";
    const struct {
        DatabaseEngine engine;
        std::string host;
        std::int64_t port;
        std::string databaseName, username, sslMode, password;
        bool mask;
        std::string expected;
    } cases[] = {
        {DatabaseEngine::postgresql, "host1", 5432, "app", "admin", "require", "s3cret", true,
         "postgresql://admin:" + bullets + "@host1:5432/app?sslmode=require"},
        {DatabaseEngine::postgresql, "host1", 5432, "app", "admin", "require", "s3cret", false,
         "postgresql://admin:s3cret@host1:5432/app?sslmode=require"},
        {DatabaseEngine::redis, "host1", 6379, "", "", "", "", true, "redis://host1:6379"},
        {DatabaseEngine::redis, "host1", 6379, "", "", "", "", false, "redis://host1:6379"},
        {DatabaseEngine::mysql, "h", 3306, "", "", "", "pw", false, "mysql://:pw@h:3306"},
        {DatabaseEngine::mysql, "h", 3306, "", "", "", "pw", true, "mysql://:" + bullets + "@h:3306"},
        {DatabaseEngine::mariadb, "h", 3306, "", "u", "", "", true, "mariadb://u@h:3306"},
        {DatabaseEngine::mongodb, "h", 0, "", "a@b", "", "", false, "mongodb://a%40b@h:0"},
        {DatabaseEngine::mongodb, "", -1, "", "", "", "", false, "mongodb://:-1"},
        {DatabaseEngine::mssql, "h", 1433, "d/b?x", "", "a?b/c", "", false,
         "sqlserver://h:1433/d/b?x?sslmode=a?b/c"},
        {DatabaseEngine::postgresql, "h", 1, "", "u:/?#[]@% ", "", "-._~!$&'()*+,;=", false,
         "postgresql://u%3A%2F%3F%23%5B%5D%40%25%20:-._~!$&'()*+,;=@h:1"},
        {DatabaseEngine::postgresql, "h", 1, "", "ế", "", "p\"w", false, "postgresql://%E1%BA%BF:p%22w@h:1"},
    };
    for (const auto& c : cases) {
        DatabaseDetails d{c.engine, c.host, c.port, c.databaseName, c.username, c.sslMode, "replica"};
        EXPECT_EQ(d.connectionURI(c.password, c.mask), c.expected);
    }
}

TEST(WifiDetails, QRCodePayloadEscapes) {
    const struct {
        std::string ssid, securityType;
        bool hidden;
        std::string password, expected;
    } cases[] = {
        {"Cafe;1", "WPA", false, "", "WIFI:T:WPA;S:Cafe\\;1;P:;;"},
        {"Cafe;1", "WPA", true, "", "WIFI:T:WPA;S:Cafe\\;1;P:;H:true;;"},
        {"a\\;b", "WPA", false, "x", "WIFI:T:WPA;S:a\\\\\\;b;P:x;;"},
        {"n,o:p", "W:P,A", false, "p;a\\ss", "WIFI:T:W\\:P\\,A;S:n\\,o\\:p;P:p\\;a\\\\ss;;"},
        {"say \"hi\"", "", false, "\"q\"", "WIFI:T:;S:say \"hi\";P:\"q\";;"},
    };
    for (const auto& c : cases) {
        const WifiDetails d{c.ssid, c.securityType, c.hidden, "http://router", "router-pw"};
        EXPECT_EQ(d.wifiQRCodePayload(c.password), c.expected) << c.ssid;
    }
    // The two characters backslash-semicolon become four: \\ then \;
    const WifiDetails backslashSemicolon{"\\;", "", false, "", ""};
    EXPECT_EQ(backslashSemicolon.wifiQRCodePayload("").substr(10, 4), "\\\\\\;");
}

TEST(AccessDetails, EqualityIsCanonicalAndOrdered) {
    LoginDetails a{"Nguy\xE1\xBA\xBFn", {}};       // precomposed ế
    LoginDetails b{"Nguye\xCC\x82\xCC\x81n", {}};  // e + circumflex + acute
    EXPECT_TRUE(a == b);
    b.username += " ";
    EXPECT_FALSE(a == b);

    HostingDetails h1 = sampleHosting(), h2 = sampleHosting();
    std::swap(h2.nameservers[0], h2.nameservers[1]);
    EXPECT_FALSE(h1 == h2);
    SocialMediaDetails s1 = sampleSocial(), s2 = sampleSocial();
    std::swap(s2.backupCodes[0], s2.backupCodes[1]);
    EXPECT_FALSE(s1 == s2);
    ApiEnvDetails e1 = sampleApi(), e2 = sampleApi();
    e2.envVars.push_back(sampleEnvVar());
    EXPECT_FALSE(e1 == e2);
    DatabaseDetails d1 = sampleDatabase(), d2 = sampleDatabase();
    d2.engine = DatabaseEngine::mysql;
    EXPECT_FALSE(d1 == d2);
}

TEST(AccessDetails, ReadingIsStrict) {
    const struct {
        std::string text;
        JsonError::Kind kind;
        std::string path;
    } cases[] = {
        {R"({"engine":"mssql","host":"","port":1,"databaseName":"","username":"","sslMode":"","readOnlyReplicaHost":""})",
         JsonError::Kind::dataCorrupted, "engine"},
        {R"({"ssid":"","securityType":"","isHidden":1,"routerAdminURL":"","routerAdminPassword":""})",
         JsonError::Kind::typeMismatch, "isHidden"},
    };
    EXPECT_EQ(decodeError<DatabaseDetails>(cases[0].text)->kind(), cases[0].kind);
    EXPECT_EQ(decodeError<DatabaseDetails>(cases[0].text)->path(), cases[0].path);
    EXPECT_EQ(decodeError<WifiDetails>(cases[1].text)->kind(), cases[1].kind);
    EXPECT_EQ(decodeError<WifiDetails>(cases[1].text)->path(), cases[1].path);

    auto tree = parseJson(encodeJson(sampleSSH()));
    tree["port"] = "22";
    EXPECT_EQ(decodeError<ServerSSHDetails>(tree.dump().c_str())->kind(), JsonError::Kind::typeMismatch);
    tree["port"] = 22.5;
    EXPECT_EQ(decodeError<ServerSSHDetails>(tree.dump().c_str())->kind(), JsonError::Kind::dataCorrupted);
    auto social = parseJson(encodeJson(sampleSocial()));
    social["backupCodes"][1].erase("isUsed");
    const auto err = decodeError<SocialMediaDetails>(social.dump().c_str());
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind(), JsonError::Kind::keyNotFound);
    EXPECT_EQ(err->path(), "backupCodes[1].isUsed");
}
