// The tool's own decisions: usage, argument errors, and what the user reads
// when the desktop program does not answer. No server is started here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliHarness.hpp"

using namespace pelisk::testing;

namespace {

// Errno 2 is ENOENT: the fresh sandbox holds no socket file, so connecting fails on the path
// itself.
const std::string notRunning =
    "pelix lỗi: Không kết nối được tới ứng dụng Pelisk đang chạy (connect errno 2). Hãy mở Pelisk và bật cầu "
    "nối CLI `pelix` trong Cài đặt Bảo mật.\n";

// spawn takes the program from the first element, so the tool's path goes in front of the words
// under test.
std::vector<std::string> pelix(std::vector<std::string> args) {
    args.insert(args.begin(), PELIX_PATH);
    return args;
}

}  // namespace

TEST(PelixCommandLine, UsageFormsPrintTheUsageText) {
    const std::string usage = readFile(PELISK_TEST_FIXTURES "/bridge/usage.txt");
    CliSandbox box;
    // The first element names its type so that the list's element type can be deduced; the bare
    // braces after it then convert.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}, {"help", "status"}}) {
        const Outcome o = box.run(pelix(args), box.environment());
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, usage);
        EXPECT_EQ(o.err, "");
    }
    // Command words are case-sensitive, and an empty word is an unknown command, unlike no word at
    // all. The complaint goes to stderr while the usage text still goes to stdout.
    for (const std::string word : {"HELP", "Status", "--totp", ""}) {
        const Outcome o = box.run(pelix({word}), box.environment());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "Lệnh không hợp lệ: " + word + "\n");
        EXPECT_EQ(o.out, usage);
    }
}

// Status 2 sets these apart from the status 1 of a failed connection. No server runs here, so
// getting 2 also shows that the arguments are checked before the tool connects. In the "--" row
// the separator ends option reading, so the "-p shop" after it belongs to the command and the
// project is missing.
TEST(PelixCommandLine, IncompleteArgumentsExitWithTwo) {
    const std::string runSyntax =
        "Cú pháp: pelix run --project <project-slug> [--env prod|staging|dev] -- <lệnh thực thi>\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"run"}, runSyntax},
        {{"run", "npm", "start", "--project", "shop"}, runSyntax},
        {{"run", "--", "-p", "shop", "node"}, runSyntax},
        {{"run", "--project"}, runSyntax},
        {{"run", "-p", "shop"}, runSyntax},
        {{"run", "-p", "", "--", "true"}, runSyntax},
        {{"run", "-e", "prod", "--", "true"}, runSyntax},
        {{"get"}, "Cú pháp: pelix get <tên-mục-hoặc-slug> [--totp]\n"},
        {{"get", "-x", "--totp"}, "Cú pháp: pelix get <tên-mục-hoặc-slug> [--totp]\n"},
        {{"ssh"}, "Cú pháp: pelix ssh <tên-máy-chủ>\n"},
        {{"ssh", "-v"}, "Cú pháp: pelix ssh <tên-máy-chủ>\n"},
    };
    CliSandbox box;
    for (const auto& c : cases) {
        const Outcome o = box.run(pelix(c.args), box.environment());
        // Prints the number of words, a hint to which row failed.
        EXPECT_EQ(o.status, 2) << c.args.size();
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
    }
}

// The arguments here are complete, so each command gets as far as connecting. For "run" the child
// "true" would exit with 0, so status 1 also shows it was not started.
TEST(PelixCommandLine, WithoutTheDesktopProgramEveryCommandSaysToOpenIt) {
    CliSandbox box;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"status"},
                                                 {"ping", "x"},
                                                 {"get", "github"},
                                                 {"ssh", "db1"},
                                                 {"run", "-p", "shop", "--", "true"}}) {
        const Outcome o = box.run(pelix(args), box.environment());
        EXPECT_EQ(o.status, 1) << args.front();
        EXPECT_EQ(o.err, notRunning);
        EXPECT_EQ(o.out, "");
    }
}
