#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/PelixIPCMessages.hpp"
#include "json/Json.hpp"

using namespace pelisk;
using Kind = JsonError::Kind;

namespace {

const std::string unionError = "Invalid number of keys found, expected one.";

template <class T>
std::optional<JsonError> decodeError(const std::string& text) {
    try {
        (void)decodeJson<T>(text);
    } catch (const JsonError& e) {
        return e;
    }
    return std::nullopt;
}

struct Refused {
    std::string text;
    Kind kind;
    std::string description;  // empty: not checked
};

template <class T>
void expectRefused(const std::vector<Refused>& cases) {
    for (const auto& c : cases) {
        const auto error = decodeError<T>(c.text);
        ASSERT_TRUE(error) << c.text << " should not decode";
        EXPECT_EQ(error->kind(), c.kind) << c.text << ": " << error->description();
        if (!c.description.empty()) {
            EXPECT_EQ(error->description(), c.description) << c.text;
        }
    }
}

}  // namespace

TEST(PelixIPCMessages, EncodesCompactFormWithAbsentMembersLeftOut) {
    struct Case {
        PelixIPCRequest request;
        std::string json;
    };
    const std::vector<Case> cases = {
        {{PelixIPCAction::ping(), "pelix status", 42},
         R"({"action":{"ping":{}},"callerName":"pelix status","callerPID":42})"},
        {{PelixIPCAction::fetchEnv("shop"), "pelix run", 7},
         R"({"action":{"fetchEnv":{"projectSlug":"shop"}},"callerName":"pelix run","callerPID":7})"},
        {{PelixIPCAction::fetchEnv("shop", ""), "pelix run", 7},
         R"({"action":{"fetchEnv":{"projectSlug":"shop","environment":""}},"callerName":"pelix run","callerPID":7})"},
        {{PelixIPCAction::fetchSecret("github", true), "pelix get", -1},
         R"({"action":{"fetchSecret":{"query":"github","includeTOTP":true}},"callerName":"pelix get","callerPID":-1})"},
        {{PelixIPCAction::fetchSSH("db\n1"), "pelix ssh", 2147483647},
         R"({"action":{"fetchSSH":{"query":"db\n1"}},"callerName":"pelix ssh","callerPID":2147483647})"},
    };
    for (const auto& c : cases) {
        const std::string json = encodeJson(c.request);
        EXPECT_EQ(json, c.json);
        EXPECT_EQ(json.find('\n'), std::string::npos);
        EXPECT_EQ(decodeJson<PelixIPCRequest>(json), c.request) << json;
    }
}

TEST(PelixIPCMessages, ResponseRoundTripKeepsEmptyMapsAndKeyLineBreaks) {
    PelixIPCResponse env;
    env.ok = true;
    env.title = "shop";
    env.envVars = std::map<std::string, std::string>{};
    EXPECT_EQ(encodeJson(env), R"({"ok":true,"title":"shop","envVars":{}})");

    PelixIPCResponse ssh;
    ssh.ok = true;
    ssh.title = "db1";
    ssh.secretValue = "";
    ssh.sshHost = "db.example";
    ssh.sshPort = 2222;
    ssh.sshUser = "root";
    ssh.sshJumpHost = "";
    ssh.sshPrivateKeyPEM = "-----BEGIN KEY-----\nAAAA\r\n\tBBBB\n-----END KEY-----\n";
    const std::string json = encodeJson(ssh);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(json.find(R"(\nAAAA\r\n\tBBBB\n)"), std::string::npos);
    EXPECT_EQ(decodeJson<PelixIPCResponse>(json), ssh);

    EXPECT_EQ(encodeJson(PelixIPCResponse::refusal("Kho Pelisk đang khóa.")),
              R"({"ok":false,"error":"Kho Pelisk đang khóa."})");
}

TEST(PelixIPCMessages, ActionDecodingCountsOnlyCaseMembers) {
    struct Case {
        std::string text;
        PelixIPCAction expected;
    };
    const std::vector<Case> accepted = {
        {R"({"ping":{}})", PelixIPCAction::ping()},
        {R"({"ping":{"extra":[1,2]}})", PelixIPCAction::ping()},
        {R"({"fetchSSH":{"query":"a","x":1},"other":true})", PelixIPCAction::fetchSSH("a")},
        {R"({"fetchEnv":{"projectSlug":"s"}})", PelixIPCAction::fetchEnv("s")},
        {R"({"fetchEnv":{"projectSlug":"s","environment":null}})", PelixIPCAction::fetchEnv("s")},
        {R"({"fetchEnv":{"projectSlug":"s","environment":"prod"}})", PelixIPCAction::fetchEnv("s", "prod")},
        {R"({"fetchSecret":{"includeTOTP":false,"query":"q"}})", PelixIPCAction::fetchSecret("q", false)},
    };
    for (const auto& c : accepted) EXPECT_EQ(decodeJson<PelixIPCAction>(c.text), c.expected) << c.text;

    expectRefused<PelixIPCAction>({
        {R"({"ping":{},"fetchSSH":{"query":"a"}})", Kind::typeMismatch, unionError},
        {R"({"other":{}})", Kind::typeMismatch, unionError},
        {R"({})", Kind::typeMismatch, unionError},
        {R"({"ping":null})", Kind::valueNotFound, ""},
        {R"({"ping":"now"})", Kind::typeMismatch, ""},
        {R"("ping")", Kind::typeMismatch, ""},
        {R"({"fetchSecret":{"query":"q"}})", Kind::keyNotFound, ""},
        {R"({"fetchSecret":{"query":"q","includeTOTP":"yes"}})", Kind::typeMismatch, ""},
        {R"({"fetchEnv":{"projectSlug":"s","environment":3}})", Kind::typeMismatch, ""},
    });
}

TEST(PelixIPCMessages, RequestNeedsAllMembersAndA32BitPID) {
    const auto request = decodeJson<PelixIPCRequest>(
        R"({"callerPID":-2147483648,"future":1,"callerName":"x","action":{"ping":{}}})");
    EXPECT_EQ(request.callerPID, -2147483648);

    expectRefused<PelixIPCRequest>({
        {R"({"action":{"ping":{}},"callerName":"x","callerPID":3000000000})", Kind::dataCorrupted, ""},
        {R"({"action":{"ping":{}},"callerName":"x","callerPID":-2147483649})", Kind::dataCorrupted, ""},
        {R"({"action":{"ping":{}},"callerName":"x","callerPID":12.5})", Kind::dataCorrupted, ""},
        {R"({"action":{"ping":{}},"callerName":"x","callerPID":"1"})", Kind::typeMismatch, ""},
        {R"({"action":{"ping":{}},"callerPID":1})", Kind::keyNotFound, ""},
        {R"({"action":{},"callerName":"x","callerPID":1})", Kind::typeMismatch, unionError},
    });
}

TEST(PelixIPCMessages, ResponseNeedsOkAndTypedMembers) {
    const auto reply = decodeJson<PelixIPCResponse>(
        R"({"ok":true,"title":null,"envVars":{"A":"1","B":""},"sshPort":22,"later":{"x":[]}})");
    EXPECT_TRUE(reply.ok);
    EXPECT_FALSE(reply.title);
    EXPECT_EQ(reply.envVars, (std::map<std::string, std::string>{{"A", "1"}, {"B", ""}}));
    EXPECT_EQ(reply.sshPort, 22);

    expectRefused<PelixIPCResponse>({
        {R"({})", Kind::keyNotFound, ""},
        {R"({"title":"x"})", Kind::keyNotFound, ""},
        {R"({"ok":null})", Kind::valueNotFound, ""},
        {R"({"ok":1})", Kind::typeMismatch, ""},
        {R"({"ok":true,"sshPort":"22"})", Kind::typeMismatch, ""},
        {R"({"ok":true,"envVars":{"A":1}})", Kind::typeMismatch, ""},
        {R"({"ok":true,"envVars":["A"]})", Kind::typeMismatch, ""},
        {R"({"ok":true)", Kind::dataCorrupted, ""},
    });
}
