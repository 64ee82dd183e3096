#pragma once
// Holders of a password or key-file bytes that are zeroed when the last holder
// lets go, and the one reader of key files: the session's unlock and creation
// and the screens that pass a key file to the store themselves (recovery)
// read it the same way.
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Bytes.hpp"

namespace pelisk {

struct WipedText {
    std::string text;
    explicit WipedText(std::string t) : text(std::move(t)) {}
    ~WipedText() { secureWipe(text); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
};

struct WipedBytes {
    Bytes bytes;
    WipedBytes() = default;
    ~WipedBytes() { secureWipe(bytes); }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
};

// The whole key file, read into one buffer of its final size (a growing
// buffer would leave copies behind); nullptr without a URL. Throws
// SessionError::keyfileUnreadable, or SessionError::keyfileTooLarge for a file
// over kKeyfileSizeLimit (a key file is small; a huge one is a wrong choice).
inline constexpr std::uintmax_t kKeyfileSizeLimit = std::uintmax_t{64} << 20;
std::shared_ptr<WipedBytes> readKeyfile(const std::optional<std::filesystem::path>& url);

// The key file for a password re-check about to start: nullopt once done got
// the failure, missing when required and no file was given, else the reader's error.
std::optional<std::shared_ptr<WipedBytes>> keyfileForDerivation(
    const std::optional<std::filesystem::path>& url, bool required, std::exception_ptr missing,
    const std::function<void(std::exception_ptr)>& done);

// The bytes to hand to the store: none without a key file.
std::optional<ByteView> keyfileView(const std::shared_ptr<WipedBytes>& keyfile);

}  // namespace pelisk
