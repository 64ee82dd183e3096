#pragma once
// The tray popup's content: the vault without the main window. Locked, it says
// so and offers the fingerprint unlock when the vault has an enrolment;
// unlocked, the count of expiring items, a quick search and the first seven
// matches outside the trash, each with its one-click action, a concealed copy
// of its password and auto-type. It owns nothing but its search text and a
// search cache, wiped at every lock and vault switch.
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "model/VaultItem.hpp"
#include "search/SmartVaultSearch.hpp"
#include "search/VaultSortOrder.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pelisk {

class ConcealedClipboardService;
class OneClickLoginService;
class PeliskSymbolView;
class SessionNavigation;
class SessionPreferences;
class ItemsService;
class UnlockService;
class VaultSessionController;

class MenuBarQuickVaultView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr std::size_t kMaxRows = 7;
    static constexpr int kCopySeconds = 15;
    // The unlock screen's banner after the panel's lock button.
    static constexpr const char* lockReason = "Đã khóa kho mật khẩu.";

    using AutoTypeAction = std::function<void(const VaultItemSummary&, const VaultItemSecret&)>;

    // Every part outlives the panel.
    struct Parts {
        // The lists searched and the sort order of a blank search.
        const SessionNavigation& navigation;
        const SessionPreferences& preferences;
        ConcealedClipboardService& clipboard;
        // The rows' one-click actions; none without them.
        OneClickLoginService* oneClick;
        // The unlock state and its signals, the fingerprint unlock and the lock.
        UnlockService& unlock;
        // A row's secret for one use, and the list's changes.
        ItemsService& items;

        // The parts of session.
        static Parts of(VaultSessionController& session);
    };

    MenuBarQuickVaultView(Parts parts, AutoTypeAction onTriggerAutoType,
                          std::function<void()> onOpenMainWindow, QWidget* parent = nullptr);
    ~MenuBarQuickVaultView() override;

    // The ids of the rows shown, in order.
    std::vector<Uuid> shownItemIDs() const { return shownIDs_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void refresh();
    void rebuildRows();
    QWidget* makeRow(const VaultItemSummary& summary);
    // Copy and type: step-up for a flagged item on every press, then the
    // secret, decrypted now and wiped after use.
    void withSecret(const VaultItemSummary& summary, const std::string& reason,
                    std::function<void(const VaultItemSecret&)> use);
    void fitPopup();
    void forgetList();
    void quit();

    Parts parts_;
    AutoTypeAction onTriggerAutoType_;
    std::function<void()> onOpenMainWindow_;
    SmartVaultSearch::SearchCache searchCache_;
    std::vector<VaultItemSummary> candidates_;
    bool candidatesValid_ = false;
    std::optional<std::vector<VaultItemSummary>> blankResults_;
    VaultSortOrder blankOrder_ = VaultSortOrder::recentlyUpdated;

    QLabel* title_ = nullptr;
    PeliskSymbolView* titleSymbol_ = nullptr;
    QPushButton* lock_ = nullptr;
    QPushButton* openWindow_ = nullptr;
    QWidget* lockedPart_ = nullptr;
    QLabel* lockedText_ = nullptr;
    QPushButton* fingerprint_ = nullptr;
    QWidget* unlockedPart_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* hotKeyHint_ = nullptr;
    QPushButton* quit_ = nullptr;
    std::vector<Uuid> shownIDs_;
    // What the rows were built from, so a redraw that changes nothing keeps them.
    std::vector<std::pair<Uuid, std::int64_t>> shownKey_;
};

}  // namespace pelisk
