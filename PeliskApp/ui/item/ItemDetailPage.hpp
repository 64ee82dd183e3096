#pragma once
// The read-only page of one item, built once per shown state: header and
// action bar, expiry banner, main card (host, account, password with the
// exposure check, one-time code), category section, custom fields,
// attachments, dependency links, note and password history. tick() moves the
// code and the banner on without rebuilding anything.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "base/Date.hpp"
#include "model/VaultItem.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"

class QLabel;
class QProgressBar;
class QHBoxLayout;
class QVBoxLayout;

namespace pelisk {

class ItemDetailAndEditorView;

namespace itempage {
class ItemCard;
class SelectableSecretText;
}  // namespace itempage

class ItemDetailPage : public QWidget {
    Q_OBJECT

public:
    using Pick = std::function<std::string(const VaultItemSecret&)>;

    ItemDetailPage(ItemDetailAndEditorView& view, const VaultItemSummary& summary,
                   const VaultItemSecret& secret, QWidget* parent = nullptr);

    // Notes longer than this show their first kNotePreviewLength characters
    // and a button for the rest, shown in a view kLongNoteHeight high.
    static constexpr qsizetype kNoteInlineLength = 4000;
    static constexpr qsizetype kNotePreviewLength = 2000;
    static constexpr int kLongNoteHeight = 320;
    // The attachment progress bar's steps.
    static constexpr int kTransferSteps = 1000;
    // Longest run of a line laid out as one part in that view.
    static constexpr qsizetype kLongNoteRun = 1000;

    void tick(Date now);
    // How many widgets tick() changed the last time (benchmarks).
    int lastTickUpdates() const { return lastTickUpdates_; }

    // The labelled value row: the value, and a Copy button that copies what
    // pick reads from the secret. A concealed row shows `masked` (twelve
    // bullets unless given) and a "Hiện" button that shows what pick reads,
    // in this row only, until pressed again.
    QWidget* fieldRow(const QString& label, const std::string& value, bool concealed, Pick pick,
                      const QString& objectName, const QString& masked = {});
    // Puts every value a row's "Hiện" showed back behind its mask.
    void concealRevealedRows();

    // The attachments card's progress line: shown while transfer belongs to
    // this page's item, hidden otherwise.
    void showAttachmentTransfer(const std::optional<ItemDetailAndEditorView::AttachmentTransfer>& transfer);

    // Shell-safe rendering of a value in a command shown for pasting.
    static std::string shellQuoted(const std::string& value);

private:
    QWidget* header();
    QWidget* actionBar();
    QWidget* expiryBanner();
    QWidget* mainCard();
    QWidget* totpBlock();
    QWidget* customFieldsCard();
    QWidget* linksCard();
    QWidget* noteCard();
    QWidget* historyGroup();
    // The category's card from one table (ItemCategorySections.cpp): its rows,
    // then what only that category has.
    struct CategoryRow;
    struct CategoryCard;
    static const std::vector<CategoryCard>& categoryCards();
    QWidget* specializedDetailsSection();
    void addConnectionURIRow(itempage::ItemCard* card, const VaultItemSecret& secret, int& row);
    void addBackupCodes(itempage::ItemCard* card, const VaultItemSecret& secret, int& row);
    void addEnvVarRows(itempage::ItemCard* card, const VaultItemSecret& secret, int& row);
    void addSeedWords(itempage::ItemCard* card, const VaultItemSecret& secret, int& row);
    void addWifiQR(itempage::ItemCard* card, const VaultItemSecret& secret, int& row);
    QWidget* attachmentsSection();
    QWidget* attachmentTransferRow(QWidget* parent);
    QWidget* wifiQRBlock(const std::string& payload);
    QWidget* revealToggle(const QString& objectName, std::function<void(bool)> show, bool shown,
                          QWidget* parent);
    void updateTotp(Date now);
    void updateBanner(Date now);
    itempage::SelectableSecretText* valueText(const QString& text, const QFont& font, bool wrap,
                                              const QString& objectName);

    ItemDetailAndEditorView& view_;
    VaultItemSummary summary_;
    const VaultItemSecret& secret_;  // valid only while the constructor runs
    bool reveal_;
    std::vector<std::function<void()>> concealers_;

    QWidget* transferRow_ = nullptr;
    QLabel* transferText_ = nullptr;
    QLabel* transferAmount_ = nullptr;
    QProgressBar* transferBar_ = nullptr;
    QLabel* totpCode_ = nullptr;
    QLabel* totpCountdown_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QString lastCode_;
    long long lastSeconds_ = -1;
    bool lastRed_ = false;
    long long lastDays_ = 0;
    bool bannerShown_ = false;
    int lastTickUpdates_ = 0;
};

}  // namespace pelisk
