// Recovery codes as typed from a sheet: what decodes must print and decode
// again to the same share.
#include <cstdint>

#include "FuzzSupport.hpp"
#include "crypto/ShamirSecretSharing.hpp"

using namespace pelisk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = asText(ByteView(data, size));
    fuzz::tolerating([&] {
        const auto share = ShamirSecretSharing::decode(text);
        if (ShamirSecretSharing::decode(share.encodedString()) != share)
            fuzz::violated("share does not survive printing");
        const ShamirSecretSharing::Share shares[] = {share, share};
        fuzz::tolerating([&] { (void)ShamirSecretSharing::combine(shares); });
    });
    (void)ShamirSecretSharing::bytesFromHexString(text);
    return 0;
}
