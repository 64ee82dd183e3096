#pragma once
// Whole days until an expiry date, counted in the user's time zone: the
// difference of the two wall-clock times, in 24-hour steps, rounded up. A date
// later today counts 1, one passed less than a day ago 0, one passed 25 hours
// ago -1; a date at the same time of day seven days on counts 7 also across a
// summer-time change (an elapsed-seconds count would make it 6 or 8). A date
// still ahead never counts 0 or less, nor one passed more than 0.
#include <QTimeZone>
#include <cstdint>

#include "base/Date.hpp"
#include "model/VaultItem.hpp"

namespace pelisk {

namespace ExpiryDays {

std::int64_t daysUntil(pelisk::Date expiresAt, pelisk::Date now, const QTimeZone& zone);
// The item's days left; nothing without an expiry date.
std::optional<std::int64_t> daysUntilExpiry(const pelisk::VaultItemSummary& item, pelisk::Date now,
                                            const QTimeZone& zone);
// Its reminder window has begun, or the date has passed.
bool isExpiringSoon(const pelisk::VaultItemSummary& item, pelisk::Date now, const QTimeZone& zone);

}  // namespace ExpiryDays

}  // namespace pelisk
