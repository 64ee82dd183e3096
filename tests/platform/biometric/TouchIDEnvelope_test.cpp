// The envelope file on its own: identifiers, the write and the purge.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>

#include "biometric/BiometricTestSupport.hpp"
#include "platform/biometric/BiometricAuthError.hpp"
#include "platform/biometric/TouchIDEnvelope.hpp"
#include "support/TempDir.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;
using namespace TouchIDEnvelopeFile;
using testing::slurp;
using testing::TempDir;

TouchIDEnvelope sample() {
    TouchIDEnvelope e;
    e.seKeyRepresentation = Bytes(90, 1);
    e.ephemeralPublicKeyX963 = Bytes(65, 4);
    e.hkdfSalt = Bytes(16, 2);
    e.nonce = Bytes(12, 3);
    e.ciphertextAndTag = Bytes(48, 0xFF);
    e.enrolledAt = Date::fromMilliseconds(978307200000 + 1500);  // 2001-01-01 + 1.5 s
    e.enrolledFingersDigest = "abc";
    return e;
}

TEST(TouchIDEnvelopeTest, IdentifierIsTheDigestOfTheNormalisedPath) {
    // printf %s /home/u/Personal.pxvault | sha256sum
    const std::string expected = "911d5553fc6b5852b155a9dfca1dec8fd614869b1aec39932f15d5a280aa6548";
    for (const char* same : {"/home/u/Personal.pxvault", "/home/u/./Personal.pxvault",
                             "/home//u/Personal.pxvault", "/home/x/../u/Personal.pxvault"}) {
        EXPECT_EQ(vaultIdentifier(same), expected) << same;
    }
    for (const char* other :
         {"/home/u/personal.pxvault", "/home/u/Personal.pxvault.bak", "/home/Personal.pxvault"}) {
        EXPECT_NE(vaultIdentifier(other), expected) << other;
    }
}

TEST(TouchIDEnvelopeTest, WrittenFileIsPrivateFromCreationAndReadsBack) {
    TempDir temp;
    const fs::path file = path(temp.path(), vaultIdentifier("/v.pxvault"));
    const mode_t old = ::umask(0);
    write(file, sample());
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = slurp(file);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    EXPECT_NE(text.find(R"("enrolledAt":1.5)"), std::string::npos) << text;
    const auto back = read(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ciphertextAndTag, sample().ciphertextAndTag);
    EXPECT_EQ(back->enrolledAt, sample().enrolledAt);

    // Without the extra key it still reads; a missing required key does not.
    std::ofstream(file, std::ios::trunc)
        << R"({"seKeyRepresentation":"AQ==","ephemeralPublicKeyX963":"AQ==",)"
           R"("hkdfSalt":"AQ==","nonce":"AQ==","ciphertextAndTag":"AQ==",)"
           R"("enrolledAt":0,"unknown":true})";
    EXPECT_TRUE(read(file));
    std::ofstream(file, std::ios::trunc)
        << R"({"seKeyRepresentation":"AQ==","ephemeralPublicKeyX963":"AQ==",)"
           R"("hkdfSalt":"AQ==","nonce":"AQ==","ciphertextAndTag":"A!==",)"
           R"("enrolledAt":0})";
    EXPECT_FALSE(read(file)) << "bad Base64";
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(read(file)) << "a FIFO is no envelope, and reading it does not wait";

    try {
        write(temp / "missing" / "x.sep", sample());
        ADD_FAILURE() << "write into a missing folder succeeded";
    } catch (const BiometricAuthError& e) {
        EXPECT_EQ(e, BiometricAuthError::keychainFailure(-36));
    }
}

namespace {
// Where the file's first byte lies on the disk, when the file system says.
std::optional<std::uint64_t> firstPhysicalByte(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    alignas(fiemap) std::array<char, sizeof(fiemap) + sizeof(fiemap_extent)> buffer{};
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const bool known = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1;
    ::close(fd);
    if (!known) return std::nullopt;
    return map->fm_extents[0].fe_physical;
}
}  // namespace

TEST(TouchIDEnvelopeTest, PurgeOverwritesTheWholeFileWhereItLiesThenRemoves) {
    TempDir temp;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{300}, std::size_t{65536}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const fs::path file = temp / "e.sep", witness = temp / "witness";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, 'A');
        // A second name for the same inode shows what the purge wrote.
        fs::remove(witness);
        fs::create_hard_link(file, witness);
        const auto placeBefore = firstPhysicalByte(file);
        purge(file);
        EXPECT_FALSE(fs::exists(file));
        const std::string left = slurp(witness);
        EXPECT_EQ(left.size(), size) << "truncated instead of overwritten";
        EXPECT_LT(std::count(left.begin(), left.end(), 'A'), static_cast<long>(size / 64 + 16));
        // Truncating first would free the old blocks (still holding the
        // envelope) and write the filler to new ones.
        if (placeBefore) {
            EXPECT_EQ(firstPhysicalByte(witness), placeBefore);
        }
    }
    purge(temp / "never-there.sep");  // nothing to do, nothing thrown

    // The folder is made 0700 when missing and left alone when present.
    const fs::path dir = temp / "a" / "b" / "SecureEnclaveTokens";
    prepareDirectory(dir);
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    fs::permissions(dir, fs::perms(0750));
    prepareDirectory(dir);
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);
}

}  // namespace
}  // namespace pelisk
