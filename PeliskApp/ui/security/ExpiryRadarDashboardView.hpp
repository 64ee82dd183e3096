#pragma once
// The expiry radar: every active item with an expiry or renewal date, the
// earliest first, with its days left, a status dot and a button that opens it
// in the workspace. Rebuilt whenever the session's item list changes; the day
// counts are taken from the session's clock in the given time zone.
//
// Objects: "expiryRadarTitle", "expiryRadarSubtitle", the placeholder
// "expiryRadarEmpty", and per item an "expiryRow" (property itemID) holding
// "expiryDot", "expiryTitle", "expiryCaption", "expiryDaysText",
// "expiryDate" and "expiryOpenButton"; dot and days text carry colorName.
#include <QTimeZone>
#include <QWidget>

#include "ui/security/SecurityCenterParts.hpp"

namespace pelisk {

class ExpiryRadarDashboardView final : public QWidget {
    Q_OBJECT

public:
    explicit ExpiryRadarDashboardView(SecurityCenterParts parts, QWidget* parent = nullptr,
                                      QTimeZone zone = QTimeZone::systemTimeZone());

    // Builds the list again from the session's current items and clock.
    void rebuild();

private:
    SecurityCenterParts parts_;
    QTimeZone zone_;
    QWidget* list_ = nullptr;
};

}  // namespace pelisk
