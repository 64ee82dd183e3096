#pragma once
// The quick auto-type panel's content: a header naming the window that will
// receive the keys, a search over the items outside the trash with the eight
// most relevant rows, each with its three auto-type buttons; while the vault
// is locked, a notice and the fingerprint unlock when there is an enrolment.
// A choice asks for step-up on every press of a flagged item, decrypts the
// secret, hands it on and wipes it. Texts follow the system's locale.
#include <QWidget>
#include <functional>
#include <vector>

#include "model/VaultItem.hpp"
#include "ui/autotype/AutoTypeSequenceMode.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pelisk {

class ItemsService;
class SessionNavigation;
class SessionPreferences;
class UnlockService;
class VaultSessionController;

class QuickSpotlightOverlayView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 540;
    static constexpr int kHeight = 370;
    static constexpr std::size_t kMaxRows = 8;

    using PerformType =
        std::function<void(const VaultItemSummary&, const VaultItemSecret&, AutoTypeSequenceMode)>;

    // Every part outlives the panel.
    struct Parts {
        // The items searched.
        const SessionNavigation& navigation;
        // The panel's language.
        const SessionPreferences& preferences;
        // The unlock state and its signals and the fingerprint unlock.
        UnlockService& unlock;
        // A row's secret for one use, and the list's changes.
        ItemsService& items;

        // The parts of session.
        static Parts of(VaultSessionController& session);
    };

    QuickSpotlightOverlayView(Parts parts, QString targetAppName, std::function<void()> onDismiss,
                              PerformType onPerformType, QWidget* parent = nullptr);

    std::vector<Uuid> shownItemIDs() const { return shownIDs_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    QWidget* makeRow(const VaultItemSummary& summary);
    void triggerItem(const VaultItemSummary& summary, AutoTypeSequenceMode mode);

    Parts parts_;
    QString targetAppName_;
    std::function<void()> onDismiss_;
    PerformType onPerformType_;

    QWidget* unlockedPart_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* lockedPart_ = nullptr;
    QPushButton* touchID_ = nullptr;
    QLabel* lockedHint_ = nullptr;
    std::vector<Uuid> shownIDs_;
};

}  // namespace pelisk
