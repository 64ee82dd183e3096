#pragma once
// The self-decrypting HTML page of the hand-over card: writing it around a
// sealed payload, and reading the payload back out of a generated page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelisk::HandoverCardPage {

// The sealed payload as the page carries it.
struct Payload {
    std::int64_t iterations = 0;
    std::string saltBase64;
    std::string ivBase64;
    std::string ciphertextAndTagBase64;

    bool operator==(const Payload&) const = default;
};

// The footer's credit and the maker's site, which the footer links to in a new
// tab. Set makerSiteURL to the maker's real public site before release; the
// placeholder is under ".invalid", a name that never resolves, so a card kept
// by a user can never lead to a site nobody chose.
inline constexpr std::string_view makerCredit = "Phát triển bởi nhóm Pelisk";
inline constexpr std::string_view makerSiteURL = "https://pelisk.invalid";

// "&" first, then "<", ">", the double quote and the apostrophe.
std::string escapeHTML(std::string_view text);

// The complete document. The title must already be escaped; the Base64 texts
// must hold only the standard alphabet.
std::string render(std::string_view escapedTitle, const Payload& payload);

// The payload line of a generated document; nothing when it is missing or
// does not have the shape render writes.
std::optional<Payload> readPayload(std::string_view document);

}  // namespace pelisk::HandoverCardPage
