// Reading exports and shredding them: no link followed, no truncation, the
// whole length overwritten, and only the file that was read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/importer/ExportFile.hpp"
#include "support/TempDir.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;
using Status = ExportFile::ReadResult::Status;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ExportFile, ReadsRegularFilesOnlyAndUpToTheCap) {
    pelisk::testing::TempDir dir;
    dir.write("a.csv", "name,url\nx,y\n");
    const auto ok = ExportFile::read(dir / "a.csv");
    EXPECT_EQ(ok.status, Status::ok);
    EXPECT_EQ(std::string(ok.content.begin(), ok.content.end()), "name,url\nx,y\n");
    EXPECT_EQ(ok.identity, *ExportFile::identityAt(dir / "a.csv"));

    EXPECT_EQ(ExportFile::read(dir / "a.csv", 5).status, Status::tooLarge);
    fs::create_symlink(dir / "a.csv", dir / "link.csv");
    EXPECT_EQ(ExportFile::read(dir / "link.csv").status, Status::unreadable);
    ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
    EXPECT_EQ(ExportFile::read(dir / "fifo.csv").status, Status::notRegular);
    EXPECT_EQ(ExportFile::read(dir / "missing.csv").status, Status::unreadable);
}

TEST(ExportFile, ShredsOnlyTheFileThatWasRead) {
    pelisk::testing::TempDir dir;
    dir.write("empty.csv", "");
    EXPECT_TRUE(ExportFile::shred(dir / "empty.csv", *ExportFile::identityAt(dir / "empty.csv")));
    EXPECT_FALSE(fs::exists(dir / "empty.csv"));

    // Another file put under the name after the read keeps its content.
    dir.write("swapped.csv", "the export");
    const auto readIdentity = *ExportFile::identityAt(dir / "swapped.csv");
    fs::remove(dir / "swapped.csv");
    dir.write("swapped.csv", "someone else's file");
    EXPECT_FALSE(ExportFile::shred(dir / "swapped.csv", readIdentity));
    EXPECT_EQ(readAll(dir / "swapped.csv"), "someone else's file");

    // A link planted under the name is not followed, and its target untouched.
    dir.write("target.txt", "precious");
    const auto target = *ExportFile::identityAt(dir / "target.txt");
    fs::create_symlink(dir / "target.txt", dir / "planted.csv");
    EXPECT_FALSE(ExportFile::shred(dir / "planted.csv", target));
    EXPECT_EQ(readAll(dir / "target.txt"), "precious");
    EXPECT_TRUE(fs::is_symlink(dir / "planted.csv"));
}

TEST(ExportFile, TenMebibyteShredUnderStrace) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker of a sanitized probe refuses to run under ptrace";
#endif
    pelisk::testing::TempDir dir;
    const std::size_t length = 10u << 20;
    dir.write("Chrome Passwords.csv", std::string(length, 'p'));
    const fs::path log = dir / "trace.log";
    QProcess probe;
    probe.start(strace,
                {"-f", "-o", QString::fromStdString(log.string()), "-e",
                 "trace=openat,open,creat,write,pwrite64,truncate,ftruncate,unlinkat,unlink",
                 PELISK_SHRED_PROBE, QString::fromStdString((dir / "Chrome Passwords.csv").string())});
    ASSERT_TRUE(probe.waitForFinished(60000));
    if (probe.exitCode() != 0 && readAll(log).find("Operation not permitted") != std::string::npos) {
        GTEST_SKIP() << "ptrace is not allowed here";
    }
    ASSERT_EQ(probe.exitCode(), 0) << readAll(log);
    EXPECT_FALSE(fs::exists(dir / "Chrome Passwords.csv"));

    std::istringstream lines(readAll(log));
    std::string line;
    int fd = -1;
    std::size_t written = 0;
    bool opened = false;
    bool unlinkedAfterWrites = false;
    const std::regex openLine(R"(openat\(.*Chrome Passwords\.csv", ([A-Z_|]+)\) = (\d+))");
    const std::regex writeLine(R"((?:pwrite64|write)\((\d+), .*\) = (\d+))");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, openLine)) {
            opened = true;
            EXPECT_EQ(m[1].str().find("O_TRUNC"), std::string::npos) << line;
            EXPECT_NE(m[1].str().find("O_NOFOLLOW"), std::string::npos) << line;
            fd = std::stoi(m[2].str());
        } else if (std::regex_search(line, m, writeLine) && std::stoi(m[1].str()) == fd) {
            EXPECT_FALSE(unlinkedAfterWrites) << "written after the unlink: " << line;
            written += std::stoull(m[2].str());
        } else if (line.find("unlinkat(") != std::string::npos &&
                   line.find("Chrome Passwords.csv") != std::string::npos) {
            EXPECT_EQ(written, length);
            unlinkedAfterWrites = true;
        }
        EXPECT_EQ(line.find("truncate"), std::string::npos) << line;
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(written, length);
    EXPECT_TRUE(unlinkedAfterWrites);
}

}  // namespace
}  // namespace pelisk
