// The strict JSON reader on what the vault file seals (record envelopes, item
// secrets, key-slot payloads, the stored cost) and on our own export records.
// Whatever decodes must encode and decode again to the same encoding.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.hpp"
#include "json/Json.hpp"
#include "store/VaultFileFormat.hpp"

using namespace pelisk;

namespace {

template <class T>
void roundTrip(std::string_view text, const JsonReadOptions& read, const JsonWriteOptions& write) {
    fuzz::tolerating([&] {
        const T first = decodeJson<T>(text, read);
        const std::string encoded = encodeJson(first, write);
        const T second = decodeJson<T>(encoded, read);
        if (encodeJson(second, write) != encoded) fuzz::violated("record does not survive its own encoding");
    });
}

template <class T, class Decode, class Encode>
void roundTripOptional(ByteView bytes, Decode decode, Encode encode) {
    const std::optional<T> first = decode(bytes);
    if (!first) return;
    const Bytes encoded = encode(*first);
    const std::optional<T> second = decode(encoded);
    if (!second || encode(*second) != encoded)
        fuzz::violated("sealed part does not survive its own encoding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    const std::string_view text = asText(bytes);

    roundTripOptional<vaultfile::EncryptedRecordHeaderEnvelope>(bytes, vaultfile::decodeEnvelope,
                                                                vaultfile::encodeEnvelope);
    roundTripOptional<Argon2idParams>(bytes, vaultfile::decodeKdfParams, vaultfile::encodeKdfParams);
    if (auto slot = vaultfile::decodeSlotPayload(bytes)) {
        // The moment is not kept, so only the other members must come back.
        const Bytes encoded = vaultfile::encodeSlotPayload(*slot);
        const auto again = vaultfile::decodeSlotPayload(encoded);
        if (!again || again->masterKey != slot->masterKey ||
            again->isDecoyPartition != slot->isDecoyPartition || again->slotIndex != slot->slotIndex) {
            fuzz::violated("slot payload does not survive its own encoding");
        }
    }
    (void)vaultfile::dataToUuid(bytes);

    roundTrip<VaultItemSecret>(text, JsonReadOptions::vault(), JsonWriteOptions::vault());
    roundTrip<VaultItemSummary>(text, JsonReadOptions::vault(), JsonWriteOptions::vault());
    roundTrip<std::vector<FullVaultItem>>(text, JsonReadOptions::interchange(),
                                          JsonWriteOptions::interchange());
    return 0;
}
