// The fingerprint-unlock envelope: a file in the user's data folder that any
// program running as the user can replace. Reading it must give an envelope
// or nothing; whatever decodes must encode and decode again to the same record.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "FuzzSupport.hpp"
#include "json/Json.hpp"
#include "platform/biometric/TouchIDEnvelope.hpp"

using namespace pelisk;

namespace {

bool sameEnvelope(const TouchIDEnvelope& a, const TouchIDEnvelope& b) {
    return a.seKeyRepresentation == b.seKeyRepresentation &&
           a.ephemeralPublicKeyX963 == b.ephemeralPublicKeyX963 && a.hkdfSalt == b.hkdfSalt &&
           a.nonce == b.nonce && a.ciphertextAndTag == b.ciphertextAndTag && a.enrolledAt == b.enrolledAt &&
           a.enrolledFingersDigest == b.enrolledFingersDigest;
}

// The envelope's own date form: seconds since 2001.
JsonReadOptions readOptions() {
    JsonReadOptions options;
    options.dateForm = JsonDateForm::secondsSince2001;
    return options;
}

TouchIDEnvelope reencoded(const TouchIDEnvelope& envelope) {
    JsonWriteOptions options;
    options.dateForm = JsonDateForm::secondsSince2001;
    return decodeJson<TouchIDEnvelope>(encodeJson(envelope, options), readOptions());
}

// One private folder for the run, removed when the process ends.
struct ScratchFolder {
    std::string folder = "/dev/shm/pelisk-fuzz-envelope-XXXXXX";
    std::string file;
    ScratchFolder() {
        if (::mkdtemp(folder.data()) == nullptr) fuzz::violated("no scratch folder");
        file = folder + "/envelope.sep";
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const std::string& scratchFile() {
    static const ScratchFolder scratch;
    return scratch.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::tolerating([&] {
        const auto first = decodeJson<TouchIDEnvelope>(text, readOptions());
        if (!sameEnvelope(reencoded(first), first))
            fuzz::violated("envelope does not survive its own encoding");
    });
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // The file reader never throws: a bad file is no envelope.
    const auto read = TouchIDEnvelopeFile::read(scratchFile());
    if (read) {
        fuzz::tolerating([&] {
            if (!sameEnvelope(reencoded(*read), *read))
                fuzz::violated("envelope read from a file does not survive its own encoding");
        });
    }
    return 0;
}
