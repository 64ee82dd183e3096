// The address splitter every address of an item goes through.
#include <cstdint>

#include "FuzzSupport.hpp"
#include "text/Url.hpp"

using namespace pelisk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = asText(ByteView(data, size));
    if (const auto url = text::Url::parse(text)) {
        (void)url->decodedPath();
        (void)url->queryItems();
        if (url->port && (*url->port < 0 || *url->port > 65535)) fuzz::violated("port out of range");
    }
    if (const auto decoded = text::percentDecode(text)) {
        const std::string encoded = text::percentEncode(*decoded, text::isUnreserved);
        if (text::percentDecode(encoded) != decoded) fuzz::violated("percent coding does not round-trip");
    }
    return 0;
}
