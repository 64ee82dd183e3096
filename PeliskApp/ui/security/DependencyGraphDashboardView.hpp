#pragma once
// The dependency map: the vault's hot spots (the items most others depend
// on), a chosen root with what it depends on itself, and every item that
// falls with it, level by level, drawn as a flat list indented by depth.
// Keeps only the user's choice of root; the analysis is made again from the
// session's item list on every change of that list or of the root.
//
// Objects: "dependencyRootPicker"; "hotSpotStrip" of "hotSpotCard" buttons
// (properties rootID, highlighted); "dependencyVaultEmpty"; the root card
// "dependencyRootCard" with "dependencyRootTitle", "dependencyRootSubtitle",
// "dependencyOpenRootButton"; "dependencyUpstreamBox" with one
// "upstreamTargetButton" per link; "blastRadiusHeading" and one
// "blastRadiusRow" per node (properties itemID, depth, indent) holding
// "blastLevelSymbol", "blastTitle", "blastCaption", "blastExpiryBadge",
// "blastOpenButton"; or "blastRadiusEmpty".
#include <QTimeZone>
#include <QWidget>
#include <optional>
#include <vector>

#include "base/Uuid.hpp"
#include "ui/security/SecurityCenterParts.hpp"

class QComboBox;

namespace pelisk {

struct DependencyReport;

class DependencyGraphDashboardView final : public QWidget {
    Q_OBJECT

public:
    explicit DependencyGraphDashboardView(SecurityCenterParts parts, QWidget* parent = nullptr,
                                          QTimeZone zone = QTimeZone::systemTimeZone());

    const std::optional<Uuid>& focusedRootID() const { return focusedRootID_; }
    void setFocusedRootID(std::optional<Uuid> id);
    // Analyses the session's current items again and redraws.
    void rebuild();

private:
    QWidget* buildHotSpots(const std::vector<DependencyReport>& hotSpots, const std::optional<Uuid>& rootID,
                           QWidget* parent);
    QWidget* buildAnalysis(const DependencyReport& report, QWidget* parent);

    SecurityCenterParts parts_;
    QTimeZone zone_;
    std::optional<Uuid> focusedRootID_;
    QComboBox* picker_ = nullptr;
    std::vector<Uuid> pickerIDs_;  // the item of each option after the first
    QWidget* body_ = nullptr;
};

}  // namespace pelisk
