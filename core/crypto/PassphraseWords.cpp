#include "crypto/PasswordGenerator.hpp"

namespace pelisk::PasswordGenerator {

// The word list of generated passphrases: 134 short, distinct, lower-case
// ASCII words, so a word carries log2(134) = 7.07 bits.
const std::array<std::string_view, 134>& passphraseWords() {
    static constexpr std::array<std::string_view, 134> words = {
        "amber",   "anchor",   "apollo", "arctic",   "atlas",     "aurora",  "avalon",   "bamboo",
        "beacon",  "bison",    "breeze", "bronze",   "canyon",    "carbon",  "cedar",    "cipher",
        "cobalt",  "comet",    "coral",  "cosmos",   "crane",     "crystal", "cypress",  "delta",
        "dolphin", "dragon",   "dynamo", "eclipse",  "ember",     "emerald", "enigma",   "falcon",
        "fjord",   "flint",    "forest", "fortress", "galaxy",    "garnet",  "glacier",  "granite",
        "harbor",  "hazel",    "helium", "horizon",  "indigo",    "island",  "ivory",    "jasper",
        "jungle",  "juniper",  "karma",  "kestrel",  "lagoon",    "lantern", "laurel",   "legend",
        "lotus",   "lunar",    "magnet", "marble",   "matrix",    "meadow",  "mercury",  "meteor",
        "mirage",  "monarch",  "nebula", "nectar",   "nimbus",    "nordic",  "obsidian", "ocean",
        "olive",   "omega",    "onyx",   "opal",     "orbit",     "orchid",  "osprey",   "oxygen",
        "panther", "paradox",  "pebble", "pegasus",  "phoenix",   "pioneer", "planet",   "plasma",
        "polaris", "prism",    "pulsar", "quartz",   "quasar",    "raptor",  "raven",    "redwood",
        "reef",    "ripple",   "rocket", "ruby",     "saffron",   "sahara",  "sapphire", "saturn",
        "scarlet", "sequoia",  "shadow", "shield",   "sierra",    "silver",  "solstice", "sonic",
        "spark",   "spectrum", "sphinx", "spruce",   "starlight", "summit",  "tempest",  "thunder",
        "tiger",   "titanium", "topaz",  "trident",  "tundra",    "velvet",  "vertex",   "vortex",
        "walnut",  "whisper",  "willow", "zenith",   "zephyr",    "zircon",
    };
    return words;
}

}  // namespace pelisk::PasswordGenerator
