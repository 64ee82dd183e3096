#pragma once
// The records that cross between pelix and the desktop program, and their
// JSON form. Wire format of one exchange (one connection each):
//
//   client -> server   the request as compact JSON (no raw line feed can occur:
//                      control characters inside strings are escaped), then one
//                      0x0A, then the client shuts down its sending direction.
//                      The server reads at most 256 KiB (+ one 4 KiB chunk) and
//                      decodes the bytes before the first 0x0A.
//   server -> client   the reply as one JSON document with no terminator; the
//                      server then closes. The client reads at most 1 MiB
//                      (+ one chunk) until the end of the stream.
//
//   action    {"ping":{}} | {"fetchEnv":{"projectSlug":s[,"environment":s]}}
//             | {"fetchSecret":{"query":s,"includeTOTP":b}} | {"fetchSSH":{"query":s}}
//             exactly one member named after a case; other members are ignored.
//   request   {"action":action,"callerName":s,"callerPID":int32}
//   response  {"ok":b[,"error":s][,"title":s][,"username":s][,"secretValue":s]
//             [,"totpCode":s][,"envVars":{name:s,...}][,"sshHost":s][,"sshPort":int64]
//             [,"sshUser":s][,"sshJumpHost":s][,"sshPrivateKeyPEM":s]}
//             absent fields are left out; null reads as absent.
// Members carry no order; unknown members are ignored when reading.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace pelisk {

class JsonReader;
class JsonWriter;

class PelixIPCAction {
public:
    enum class Case { ping, fetchEnv, fetchSecret, fetchSSH };

    PelixIPCAction() : kind_(Case::ping) {}

    static PelixIPCAction ping() { return PelixIPCAction(Case::ping); }
    static PelixIPCAction fetchEnv(std::string projectSlug,
                                   std::optional<std::string> environment = std::nullopt) {
        PelixIPCAction a(Case::fetchEnv);
        a.text_ = std::move(projectSlug);
        a.environment_ = std::move(environment);
        return a;
    }
    static PelixIPCAction fetchSecret(std::string query, bool includeTOTP) {
        PelixIPCAction a(Case::fetchSecret);
        a.text_ = std::move(query);
        a.includeTOTP_ = includeTOTP;
        return a;
    }
    static PelixIPCAction fetchSSH(std::string query) {
        PelixIPCAction a(Case::fetchSSH);
        a.text_ = std::move(query);
        return a;
    }

    Case kind() const { return kind_; }
    // fetchEnv: the project slug; fetchSecret and fetchSSH: the query.
    const std::string& projectSlug() const { return text_; }
    const std::string& query() const { return text_; }
    const std::optional<std::string>& environment() const { return environment_; }
    bool includeTOTP() const { return includeTOTP_; }

    friend bool operator==(const PelixIPCAction&, const PelixIPCAction&) = default;

private:
    explicit PelixIPCAction(Case kind) : kind_(kind) {}
    Case kind_;
    std::string text_;
    std::optional<std::string> environment_;
    bool includeTOTP_ = false;
};

struct PelixIPCRequest {
    PelixIPCAction action;
    std::string callerName;  // informational only; the kernel's account decides
    std::int32_t callerPID = 0;

    friend bool operator==(const PelixIPCRequest&, const PelixIPCRequest&) = default;
};

struct PelixIPCResponse {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::string> title;
    std::optional<std::string> username;
    std::optional<std::string> secretValue;
    std::optional<std::string> totpCode;
    std::optional<std::map<std::string, std::string>> envVars;
    std::optional<std::string> sshHost;
    std::optional<std::int64_t> sshPort;
    std::optional<std::string> sshUser;
    std::optional<std::string> sshJumpHost;
    std::optional<std::string> sshPrivateKeyPEM;

    // A refusal: ok false and the message, nothing else.
    static PelixIPCResponse refusal(std::string message) {
        PelixIPCResponse r;
        r.error = std::move(message);
        return r;
    }

    friend bool operator==(const PelixIPCResponse&, const PelixIPCResponse&) = default;
};

// JSON coding hooks of core/json (json/Json.hpp): encodeJson(value) gives the compact form,
// decodeJson<T>(text) throws JsonError for anything that does not match the
// forms above.
void toJson(JsonWriter& w, const PelixIPCAction& v);
void fromJson(const JsonReader& r, PelixIPCAction& out);
void toJson(JsonWriter& w, const PelixIPCRequest& v);
void fromJson(const JsonReader& r, PelixIPCRequest& out);
void toJson(JsonWriter& w, const PelixIPCResponse& v);
void fromJson(const JsonReader& r, PelixIPCResponse& out);

}  // namespace pelisk
