#include "crypto/Argon2idParams.hpp"

#include "json/Json.hpp"

namespace pelisk {

void toJson(JsonWriter& w, const Argon2idParams& v) {
    w.object().field("iterations", v.iterations).field("memoryKiB", v.memoryKiB).field("lanes", v.lanes);
}

void fromJson(const JsonReader& r, Argon2idParams& out) {
    const auto o = r.object();
    out.iterations = o.required<std::uint32_t>("iterations");
    out.memoryKiB = o.required<std::uint32_t>("memoryKiB");
    out.lanes = o.required<std::uint32_t>("lanes");
}

}  // namespace pelisk
