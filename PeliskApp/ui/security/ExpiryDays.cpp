#include "ui/security/ExpiryDays.hpp"

#include <QDateTime>

namespace pelisk {

namespace ExpiryDays {
namespace {

// Milliseconds on the zone's wall clock, as if that clock were UTC.
std::int64_t wallClock(pelisk::Date date, const QTimeZone& zone) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(date.millisecondsSince1970, QTimeZone::utc());
    return date.millisecondsSince1970 + static_cast<std::int64_t>(zone.offsetFromUtc(at)) * 1000;
}

}  // namespace

std::int64_t daysUntil(pelisk::Date expiresAt, pelisk::Date now, const QTimeZone& zone) {
    constexpr std::int64_t day = 86'400'000;
    const std::int64_t elapsed = expiresAt.millisecondsSince1970 - now.millisecondsSince1970;
    const std::int64_t wall = zone.isValid() ? wallClock(expiresAt, zone) - wallClock(now, zone) : elapsed;
    // Rounded up: the quotient towards zero, plus one for a positive remainder.
    std::int64_t days = wall / day + ((wall % day) > 0 ? 1 : 0);
    if (elapsed > 0 && days < 1) days = 1;
    if (elapsed <= 0 && days > 0) days = 0;
    return days;
}

std::optional<std::int64_t> daysUntilExpiry(const pelisk::VaultItemSummary& item, pelisk::Date now,
                                            const QTimeZone& zone) {
    if (!item.expiresAt) return std::nullopt;
    return daysUntil(*item.expiresAt, now, zone);
}

bool isExpiringSoon(const pelisk::VaultItemSummary& item, pelisk::Date now, const QTimeZone& zone) {
    const auto days = daysUntilExpiry(item, now, zone);
    return days && item.renewalReminderDays >= *days;
}

}  // namespace ExpiryDays

}  // namespace pelisk
