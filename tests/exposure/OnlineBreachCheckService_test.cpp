// The exposure request against a local HTTPS stand-in of the range service
// (range_server.py) with a self-signed certificate made for each run.
#include "online/OnlineBreachCheckService.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "exposure/BreachCheckError.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the server
// inherits the environment of the test.
extern char** environ;

namespace pelisk {
namespace {

namespace fs = std::filesystem;
using OnlineBreachCheckService::Endpoint;

// Each password selects a canned answer through the first five digits of its hash. Those prefixes
// must differ, because routes with the same path would overwrite each other in the JSON object.
const char* const kPasswordListed = "password";
const char* const kPasswordUnlisted = "correct horse battery staple";
const char* const kPasswordMalformed = "malformed lines";
const char* const kPasswordRateLimited = "rate limited";
const char* const kPasswordSlow = "slow answer";
const char* const kPasswordHuge = "huge answer";

// Derives the path with the helper that also splits real queries, so "password" gives
// "/range/5BAA6" and no hash has to be typed in by hand.
std::string rangePath(const char* password) {
    return "/range/" + BreachCheckHelper::prepareQuery(password).prefix5;
}
std::string suffixOf(const char* password) {
    return BreachCheckHelper::prepareQuery(password).suffix35;
}

// Gives each test its own directory, certificate, route table and server process. SetUp writes the
// files, starts the server and stores its address in endpoint_; the tests call the service with
// that endpoint, or an altered copy, and read back through requests() what reached the server.
class RangeServer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pelisk-range-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string cert = (dir_ / "cert.pem").string();
        const std::string key = (dir_ / "key.pem").string();
        // The client connects to an IP address, so the certificate names it in subjectAltName.
        // Being self-signed, the certificate also serves as its own CA file for the endpoint.
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        caFile_ = cert;

        nlohmann::json routes;
        // The wanted entry sits between two entries with count 0 and the lines end in CRLF, so the
        // client has to search past the first line.
        routes[rangePath(kPasswordListed)] = {
            {"status", 200},
            {"body", "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n" + suffixOf(kPasswordListed) +
                         ":9545824\r\n011053FD0102E94D6AE2F8B83D76FAF94F6:0\r\n"}};
        routes[rangePath(kPasswordUnlisted)] = {
            {"status", 200},
            {"body", "0018A45C4D1DEF81644B54AB7F969B88D65:0\n011053FD0102E94D6AE2F8B83D76FAF94F6:3\n"}};
        const std::string malformedSuffix = suffixOf(kPasswordMalformed);
        // Only the last line can be used: the others have no colon, three pieces, a count that is
        // no number, or nothing at all. The expected count is therefore 77.
        routes[rangePath(kPasswordMalformed)] = {
            {"status", 200},
            {"body", "garbage\n" + malformedSuffix + ":1:2\n" + malformedSuffix + ":lots\n\n" +
                         malformedSuffix + ":77\n"}};
        routes[rangePath(kPasswordRateLimited)] = {{"status", 429},
                                                   {"body", suffixOf(kPasswordRateLimited) + ":5"}};
        // The stall of 4 s has to stay above the 1 s time-out and the 3 s bound used by the tests
        // below, or they would no longer tell a stopped request from a finished one.
        routes[rangePath(kPasswordSlow)] = {{"status", 200}, {"body", ""}, {"stallSeconds", 4}};
        // 10 MiB of well-formed lines, the one that counts at the very end.
        std::string huge;
        // Each line is 39 bytes, so the loop stops at 268866 lines or 10485774 bytes, and the
        // matching entry is appended after that.
        huge.reserve(10u << 20);
        while (huge.size() < (10u << 20)) huge += "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n";
        routes[rangePath(kPasswordHuge)] = {{"status", 200},
                                            {"body", huge + suffixOf(kPasswordHuge) + ":5\r\n"}};
        const std::string routesFile = (dir_ / "routes.json").string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the server is started.
        std::ofstream(routesFile) << routes.dump();
        log_ = dir_ / "requests.log";

        // The server reports its port as the first line of its standard output, which this pipe
        // carries back to the test.
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = std::string(PELISK_SOURCE_DIR) + "/tests/exposure/range_server.py";
        const std::string logFile = log_.string();
        // The pointers refer to the strings above, which must stay alive until the spawn call
        // returns. The closing nullptr marks the end of the list.
        std::vector<char*> argv{const_cast<char*>("python3"),
                                const_cast<char*>(script.c_str()),
                                const_cast<char*>(cert.c_str()),
                                const_cast<char*>(key.c_str()),
                                const_cast<char*>(routesFile.c_str()),
                                const_cast<char*>(logFile.c_str()),
                                nullptr};
        // posix_spawnp returns an error number directly and does not report through errno, so the
        // result is kept for the check after the clean-up.
        const int spawned = posix_spawnp(&server_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end before reading; otherwise a server that exits early
        // would never produce end of file and the loop below would sit out its time-out.
        close(out[1]);
        ASSERT_EQ(spawned, 0);

        std::string line;
        // Reads one byte at a time up to the newline. Each poll waits at most 20 s, so a silent
        // server ends in the assertion below instead of a hang.
        pollfd pfd{out[0], POLLIN, 0};
        char c = 0;
        while (poll(&pfd, 1, 20000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(out[0]);
        ASSERT_FALSE(line.empty()) << "the range server did not start";
        endpoint_.serviceURL = "https://127.0.0.1:" + line;
        endpoint_.caFile = caFile_;
    }

    void TearDown() override {
        // TearDown also runs when SetUp failed part way. server_ is still 0 if nothing was
        // spawned, and kill(0, ...) would signal the test's own process group.
        if (server_ > 0) {
            kill(server_, SIGTERM);
            // Reaps the child and makes sure it has ended before its directory is removed.
            waitpid(server_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The requests the server saw, in order.
    std::vector<nlohmann::json> requests() const {
        // The log holds one JSON object per line and is opened anew on each call, so a test can
        // poll it. A log that does not exist yet gives an empty list.
        std::vector<nlohmann::json> seen;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) seen.push_back(nlohmann::json::parse(line));
        return seen;
    }

    // Returns the error as a value so that tests can compare kind and detail. When the call
    // succeeds, the failure is recorded and a placeholder is returned to satisfy the return type.
    static BreachCheckError errorOf(const char* password, const Endpoint& endpoint) {
        try {
            OnlineBreachCheckService::checkPasswordExposure(password, endpoint);
        } catch (const BreachCheckError& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return BreachCheckError::transportFailed("none");
    }

    fs::path dir_;
    fs::path log_;
    std::string caFile_;
    pid_t server_ = 0;
    Endpoint endpoint_;
};

TEST_F(RangeServer, SendsOnlyThePrefixWithTheFixedHeaders) {
    EXPECT_EQ(OnlineBreachCheckService::checkPasswordExposure(kPasswordListed, endpoint_), 9545824);
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["requestLine"], "GET /range/5BAA6 HTTP/1.1");
    std::map<std::string, std::string> headers;
    // Each header was logged as a name and value pair; a repeated name keeps its last value here.
    for (const auto& pair : seen[0]["headers"])
        headers[pair[0].get<std::string>()] = pair[1].get<std::string>();
    EXPECT_EQ(headers["User-Agent"], "Pelisk-kAnonymity/1.0");
    EXPECT_EQ(headers["Add-Padding"], "true");
    // The entire logged request is searched, headers included. "5BAA61E4" is the prefix plus three
    // more digits, so sending a longer piece of the hash fails even if the full suffix is absent.
    const std::string everything = seen[0].dump();
    EXPECT_EQ(everything.find(suffixOf(kPasswordListed)), std::string::npos);
    EXPECT_EQ(everything.find("5BAA61E4"), std::string::npos);
    EXPECT_EQ(everything.find(kPasswordListed), std::string::npos);
}

TEST_F(RangeServer, CountsOfTheAnswer) {
    EXPECT_EQ(OnlineBreachCheckService::checkPasswordExposure(kPasswordUnlisted, endpoint_), 0);
    EXPECT_EQ(OnlineBreachCheckService::checkPasswordExposure(kPasswordMalformed, endpoint_), 77);
    EXPECT_EQ(OnlineBreachCheckService::checkPasswordExposureAsync(kPasswordListed, endpoint_).get(),
              9545824);
}

// The 429 answer contains a matching entry with count 5, so the status has to win over the body.
// In the asynchronous form the error surfaces only at get().
TEST_F(RangeServer, StatusOtherThan200IsABadResponse) {
    EXPECT_EQ(errorOf(kPasswordRateLimited, endpoint_), BreachCheckError::badServerResponse());
    // No route: the stand-in answers 404.
    EXPECT_EQ(errorOf("no route for this one", endpoint_), BreachCheckError::badServerResponse());
    auto pending = OnlineBreachCheckService::checkPasswordExposureAsync(kPasswordRateLimited, endpoint_);
    EXPECT_THROW(pending.get(), BreachCheckError);
}

TEST_F(RangeServer, DroppingAPendingCheckStopsItAtOnce) {
    // A page that moves on to another item drops the check it started; that
    // stops the request and ends its thread, without waiting for the answer
    // (4 s away here) or the time-out (10 s).
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block exists for its closing brace, where pending is destroyed while the
        // answer is still held back.
        auto pending = OnlineBreachCheckService::checkPasswordExposureAsync(kPasswordSlow, endpoint_);
        // The request is in flight once the server has logged it.
        while (requests().empty()) std::this_thread::yield();
    }
    // The bound lies below the 4 s stall, so a destructor that waited for the answer would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    auto cancelled = OnlineBreachCheckService::checkPasswordExposureAsync(kPasswordSlow, endpoint_);
    // The cancellation may land before or after the request is sent; in both cases get() must
    // throw a transport failure and not return a count.
    cancelled.cancel();
    try {
        cancelled.get();
        ADD_FAILURE() << "a cancelled check gave a count";
    } catch (const BreachCheckError& e) {
        EXPECT_EQ(e.kind(), BreachCheckError::Case::transportFailed);
    }
}

// The status is 200 and a matching entry exists, so neither a count of 5 nor a 0 from a shortened
// body is accepted: an oversized answer must be an error.
TEST_F(RangeServer, BodyIsCutAtTheCap) {
    EXPECT_EQ(errorOf(kPasswordHuge, endpoint_), BreachCheckError::badServerResponse());
}

TEST_F(RangeServer, UntrustedCertificateIsATransportFailure) {
    Endpoint untrusted = endpoint_;
    // Without the CA file the self-signed certificate cannot be verified. The handshake fails
    // before any HTTP is sent, which is why the request log stays empty.
    untrusted.caFile.clear();
    EXPECT_EQ(errorOf(kPasswordListed, untrusted).kind(), BreachCheckError::Case::transportFailed);
    EXPECT_TRUE(requests().empty());
}

TEST_F(RangeServer, PlainHttpIsRefused) {
    Endpoint plain = endpoint_;
    plain.serviceURL.replace(0, 5, "http");
    const BreachCheckError e = errorOf(kPasswordListed, plain);
    EXPECT_EQ(e.kind(), BreachCheckError::Case::transportFailed);
    // Refused before connecting, not by the server's TLS.
    EXPECT_NE(e.detail().find("\"http\""), std::string::npos) << e.detail();
    EXPECT_TRUE(requests().empty());
}

TEST_F(RangeServer, SlowAnswerTimesOut) {
    Endpoint impatient = endpoint_;
    // The server answers after 4 s, so a limit of 1 s expires first.
    impatient.timeoutSeconds = 1;
    const BreachCheckError e = errorOf(kPasswordSlow, impatient);
    EXPECT_EQ(e.kind(), BreachCheckError::Case::transportFailed);
    EXPECT_FALSE(e.errorDescription().empty());
}

// Uses no fixture, so no certificate or server is made just to look at default values.
TEST(OnlineBreachCheckEndpoint, DefaultsToThePublicServiceWithTenSeconds) {
    const Endpoint endpoint;
    EXPECT_EQ(endpoint.serviceURL, "https://api.pwnedpasswords.com");
    EXPECT_TRUE(endpoint.caFile.empty());
    EXPECT_EQ(endpoint.timeoutSeconds, 10);
}

}  // namespace
}  // namespace pelisk
