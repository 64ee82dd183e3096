// Fingerprint-unlock envelope file: one per vault path, in
// $XDG_DATA_HOME/Pelisk/SecureEnclaveTokens (folder 0700), named
// <identifier>.sep, where <identifier> is the lower-case hex SHA-256 of the
// vault's absolute, lexically normalised path. Mode 0600 from creation, written
// atomically, marked excluded from backups (xattr user.xdg.robots.backup=false).
//
// Content: one compact JSON object, members in this order, byte fields as
// standard Base64 with padding ("/" written as "\/"):
//   seKeyRepresentation     the TPM key: TPM2B_PUBLIC then TPM2B_PRIVATE, each
//                           marshalled with its 2-byte big-endian size (the
//                           private part is wrapped by the TPM's storage key)
//   ephemeralPublicKeyX963  65 bytes, 0x04 | X | Y of the one-time P-256 key
//   hkdfSalt                16 random bytes
//   nonce                   12 bytes, AES-GCM nonce
//   ciphertextAndTag        48 bytes: AES-256-GCM of the 32-byte vault key, then
//                           the 16-byte tag
//   enrolledAt              number, seconds since 2001-01-01T00:00:00Z
//   enrolledFingersDigest   text, hex SHA-256 of the enrolled finger list
//                           (sorted names, each followed by "\n")
// The first six are required; other members are ignored.
//
// Key schedule: Z = X coordinate of ECDH(TPM key, ephemeral key);
//   wrapping key = HKDF-SHA256(salt = hkdfSalt, ikm = Z,
//                              info = "Pelisk-TouchID-HKDF-v1." | identifier, 32 bytes);
//   AAD = "Pelisk-SEP-AAD." | identifier.
#include "platform/biometric/TouchIDEnvelope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "crypto/VaultCrypto.hpp"
#include "json/Json.hpp"
#include "platform/biometric/BiometricAuthError.hpp"
#include "store/AtomicFile.hpp"

namespace pelisk::TouchIDEnvelopeFile {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxEnvelopeBytes = 65536;
constexpr const char* backupAttribute = "user.xdg.robots.backup";
constexpr const char* cacheDirTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This folder holds Pelisk's fingerprint-unlock envelopes; backups skip it.\n";

JsonWriteOptions writeOptions() {
    JsonWriteOptions options;
    options.dateForm = JsonDateForm::secondsSince2001;
    options.escapeSlashes = true;
    return options;
}

}  // namespace

std::string vaultIdentifier(const fs::path& vaultPath) {
    std::error_code ec;
    fs::path absolute = fs::absolute(vaultPath, ec);
    if (ec) absolute = vaultPath;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return toHex(ByteView(digest, sizeof digest));
}

fs::path defaultDirectory() {
    fs::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data = fs::path(home != nullptr ? home : "/") / ".local" / "share";
    }
    return data / "Pelisk" / "SecureEnclaveTokens";
}

void prepareDirectory(const fs::path& directory) {
    std::error_code ec;
    if (fs::symlink_status(directory, ec).type() != fs::file_type::not_found) return;
    try {
        createPrivateDirectories(directory);
    } catch (const fs::filesystem_error&) {
        return;
    }
    ::setxattr(directory.c_str(), backupAttribute, "false", 5, 0);
    std::ofstream(directory / "CACHEDIR.TAG", std::ios::binary) << cacheDirTag;
}

fs::path path(const fs::path& directory, std::string_view identifier) {
    return directory / (std::string(identifier) + ".sep");
}

std::optional<TouchIDEnvelope> read(const fs::path& file) {
    // Non-blocking, so something other than a plain file at the path (a FIFO)
    // cannot stall the caller's thread.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 && text.size() <= maxEnvelopeBytes) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0 || text.size() > maxEnvelopeBytes) return std::nullopt;
    JsonReadOptions options;
    options.dateForm = JsonDateForm::secondsSince2001;
    try {
        return decodeJson<TouchIDEnvelope>(text, options);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

void write(const fs::path& file, const TouchIDEnvelope& envelope) {
    const std::string text = encodeJson(envelope, writeOptions());
    try {
        AtomicFile out(file, 0600);
        out.write(asBytes(text));
        ::fsetxattr(out.descriptor(), backupAttribute, "false", 5, 0);
        out.commit();
    } catch (const fs::filesystem_error&) {
        throw BiometricAuthError::keychainFailure(BiometricAuthError::envelopeWriteFailedCode);
    }
}

void purge(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        // Over the old bytes where they lie: truncating first would hand the
        // blocks back with the envelope still in them and write elsewhere.
        const int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            try {
                const auto total = static_cast<std::uint64_t>(info.st_size);
                std::uint64_t done = 0;
                while (done < total) {
                    const auto count = static_cast<std::size_t>(
                        std::min<std::uint64_t>(total - done, static_cast<std::uint64_t>(maxEnvelopeBytes)));
                    const Bytes filler = VaultCrypto::randomBytes(static_cast<std::int64_t>(count));
                    std::size_t written = 0;
                    while (written < filler.size()) {
                        const ssize_t n = ::pwrite(fd, filler.data() + written, filler.size() - written,
                                                   static_cast<off_t>(done + written));
                        if (n < 0 && errno == EINTR) continue;
                        if (n <= 0) break;
                        written += static_cast<std::size_t>(n);
                    }
                    if (written < filler.size()) break;
                    done += written;
                }
                ::fdatasync(fd);
            } catch (const PeliskError&) {
                // No filler: the file is still removed below.
            }
            ::close(fd);
        }
    }
    ::unlink(file.c_str());
}

}  // namespace pelisk::TouchIDEnvelopeFile
