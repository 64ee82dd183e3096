// Two-factor keys as pasted or scanned: bare Base32 and otpauth addresses,
// then a code at a few moments.
#include <cstdint>

#include "FuzzSupport.hpp"
#include "crypto/TOTPGenerator.hpp"

using namespace pelisk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = asText(ByteView(data, size));
    (void)TOTPGenerator::decodeBase32(text);
    fuzz::tolerating([&] {
        const TOTPConfig config = TOTPGenerator::parse(text);
        for (const Date at :
             {Date::fromSeconds(0), Date::fromMilliseconds(1718000000123), Date::fromSeconds(4102444800)}) {
            const TOTPSnapshot snapshot = TOTPGenerator::generate(config, at);
            if (snapshot.code.size() != static_cast<std::size_t>(config.digits) ||
                snapshot.secondsRemaining < 1 || snapshot.secondsRemaining > config.period) {
                fuzz::violated("code outside its configuration");
            }
        }
    });
    return 0;
}
