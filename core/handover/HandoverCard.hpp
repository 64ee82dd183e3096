#pragma once
// The records of the offline hand-over card: what one card shows and what a
// generation returns. Entries are coded as JSON objects keyed by field name.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/JsonFields.hpp"
#include "model/ModelEquality.hpp"

namespace pelisk {

// One labelled value; the page masks a concealed one until asked to show it.
struct HandoverField {
    std::string label;
    std::string value;
    bool isConcealed = false;

    static constexpr auto jsonFields() {
        using R = HandoverField;
        return std::tuple{jsonField("label", &R::label), jsonField("value", &R::value),
                          jsonField("isConcealed", &R::isConcealed)};
    }
    friend bool operator==(const HandoverField& a, const HandoverField& b) { return sameRecord(a, b); }
};

// One item on the card.
struct HandoverCardEntry {
    std::string title;
    std::string categoryName;  // display name in the active language
    std::vector<HandoverField> fields;
    std::string notes;

    static constexpr auto jsonFields() {
        using R = HandoverCardEntry;
        return std::tuple{jsonField("title", &R::title), jsonField("categoryName", &R::categoryName),
                          jsonField("fields", &R::fields), jsonField("notes", &R::notes)};
    }
    friend bool operator==(const HandoverCardEntry& a, const HandoverCardEntry& b) {
        return sameRecord(a, b);
    }
};

struct HandoverPackageResult {
    std::string htmlDocument;
    std::string unlockPIN;
    std::int64_t pbkdf2Iterations = 0;

    friend bool operator==(const HandoverPackageResult&, const HandoverPackageResult&) = default;
};

}  // namespace pelisk
