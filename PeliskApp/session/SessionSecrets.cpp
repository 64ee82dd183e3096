#include "session/SessionSecrets.hpp"

#include <fstream>

#include "session/SessionErrors.hpp"

namespace pelisk {

std::shared_ptr<WipedBytes> readKeyfile(const std::optional<std::filesystem::path>& url) {
    if (!url) return nullptr;
    const auto unreadable = [&url] { return SessionError::keyfileUnreadable(url->filename().string()); };
    std::error_code ec;
    const auto size = std::filesystem::file_size(*url, ec);
    if (!ec && size > kKeyfileSizeLimit)
        throw SessionError::keyfileTooLarge(url->filename().string(),
                                            static_cast<std::int64_t>(kKeyfileSizeLimit));
    std::ifstream in(*url, std::ios::binary);
    // Any non-empty file serves; an empty one would add nothing to the derivation.
    if (ec || !in || size == 0) throw unreadable();
    auto keyfile = std::make_shared<WipedBytes>();
    keyfile->bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(keyfile->bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size) throw unreadable();
    return keyfile;
}

std::optional<std::shared_ptr<WipedBytes>> keyfileForDerivation(
    const std::optional<std::filesystem::path>& url, bool required, std::exception_ptr missing,
    const std::function<void(std::exception_ptr)>& done) {
    if (required && !url) {
        done(std::move(missing));
        return std::nullopt;
    }
    try {
        return readKeyfile(url);
    } catch (...) {
        done(std::current_exception());
        return std::nullopt;
    }
}

std::optional<ByteView> keyfileView(const std::shared_ptr<WipedBytes>& keyfile) {
    if (!keyfile) return std::nullopt;
    return ByteView(keyfile->bytes);
}

}  // namespace pelisk
