#pragma once
// The offline security audit's screen: one button that runs the session's
// audit (step-up first, then the scan on the worker, with progress and a
// stop button), the three counters, the groups of items that share a
// password and the weak passwords, each with a button that opens its item.
// The results live only as long as this view; a refused step-up goes to the
// session's alert and leaves earlier results on screen.
//
// Objects: "auditScanButton"; "auditPlaceholder"; "auditProgress" with
// "auditProgressText" and "auditStopButton"; the tiles "auditWeakTile",
// "auditReusedTile", "auditMissing2FATile" each with "auditTileCount"
// (colorName) and "auditTileTitle"; "reusedSection" of "reusedGroupRow"
// ("reusedGroupTitles", "reusedGroupCount"); "weakSection" of
// "weakPasswordRow" (property itemID) with "weakTitle", "weakEntropy",
// "weakChangeButton".
#include <QWidget>
#include <memory>
#include <optional>

#include "session/SecurityAudit.hpp"
#include "ui/security/SecurityCenterParts.hpp"

class QLabel;
class QProgressBar;
class QPushButton;

namespace pelisk {

class SecurityAuditDashboardView final : public QWidget {
    Q_OBJECT

public:
    explicit SecurityAuditDashboardView(SecurityCenterParts parts, QWidget* parent = nullptr);
    ~SecurityAuditDashboardView() override;

    // The scan button's action: a new scan, replacing one still running.
    void runLocalAudit();
    bool hasRunScan() const { return hasRunScan_; }
    bool isScanning() const { return run_ != nullptr; }

private:
    void stopScan();
    void showResult();
    QWidget* auditStatCard(const QString& objectName, const QString& title, std::int64_t count,
                           const QString& colorName, QWidget* parent);

    SecurityCenterParts parts_;
    bool hasRunScan_ = false;
    SecurityAuditResult result_;
    std::shared_ptr<SecurityAuditRun> run_;
    QPushButton* scanButton_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace pelisk
