#include "bridge/ApprovalPrompt.hpp"

#include <cstdio>
#include <vector>

#include "base/Utf8.hpp"

namespace pelisk::ApprovalPromptText {
namespace {

// Marks that change how the text around them reads or that cannot be seen.
bool isFormattingMark(char32_t c) {
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

// "\\x1B" for a byte, "\\u{202E}" for a code point.
std::string hex(bool codePoint, unsigned value) {
    char buffer[16];
    if (codePoint) {
        std::snprintf(buffer, sizeof buffer, "\\u{%04X}", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "\\x%02X", value);
    }
    return buffer;
}

// The text as display pieces, one per character of the original.
std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = utf8SequenceLength(text, &c);
        if (length == 0) {
            out.push_back(hex(false, static_cast<unsigned char>(text.front())));
            text.remove_prefix(1);
            continue;
        }
        if (c == '\n') {
            out.emplace_back("\\n");
        } else if (c == '\t') {
            out.emplace_back("\\t");
        } else if (c == '\r') {
            out.emplace_back("\\r");
        } else if (c == '\\') {
            out.emplace_back("\\\\");
        } else if (c < 0x20 || c == 0x7F) {
            out.push_back(hex(false, static_cast<unsigned>(c)));
        } else if ((c >= 0x80 && c < 0xA0) || isFormattingMark(c)) {
            out.push_back(hex(true, static_cast<unsigned>(c)));
        } else {
            out.emplace_back(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

std::string displayableText(std::string_view text, std::size_t limit) {
    const std::vector<std::string> parts = pieces(text);
    // An escape shows as several characters; anything else as one.
    const auto width = [](const std::string& part) {
        return part.front() == '\\' ? part.size() : std::size_t{1};
    };
    std::size_t total = 0;
    for (const auto& part : parts) total += width(part);
    std::string out;
    if (total <= limit || limit < 3) {
        for (const auto& part : parts) out += part;
        return out;
    }
    // A third from the start, the rest from the end, where the file name is;
    // an escape is never cut.
    const std::size_t kept = limit - 1;
    std::size_t headRoom = kept / 3;
    std::size_t tailRoom = kept - headRoom;
    std::size_t first = 0;
    while (first < parts.size() && width(parts[first]) <= headRoom) headRoom -= width(parts[first++]);
    std::size_t last = parts.size();
    while (last > first && width(parts[last - 1]) <= tailRoom) tailRoom -= width(parts[--last]);
    for (std::size_t i = 0; i < first; ++i) out += parts[i];
    out += "…";
    for (std::size_t i = last; i < parts.size(); ++i) out += parts[i];
    return out;
}

std::string requesterLabel(const KernelVerifiedPeer& peer) {
    const std::string pid = " [PID " + std::to_string(peer.pid) + "]";
    return displayableText(peer.executablePath, requesterLimit - pid.size()) + pid;
}

}  // namespace pelisk::ApprovalPromptText
