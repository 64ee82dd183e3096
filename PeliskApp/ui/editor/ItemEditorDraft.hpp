#pragma once
// The working copies the editor changes: the item's summary and secret, the
// tags as one text and the expiry switch and date. Nothing here reaches the
// vault; the form's save hands the drafts to the session.
#include <QObject>
#include <QString>
#include <functional>

#include "base/Date.hpp"
#include "model/VaultItem.hpp"

namespace pelisk {

class ItemEditorDraft final : public QObject {
    Q_OBJECT

public:
    // Loads as editing starts: tags joined by ", ", the expiry switch on when
    // the item has a date, the date itself or else now plus 30 days.
    ItemEditorDraft(pelisk::VaultItemSummary summary, pelisk::VaultItemSecret secret, pelisk::Date now,
                    QObject* parent = nullptr);
    ~ItemEditorDraft() override;

    const pelisk::VaultItemSummary& summary() const { return summary_; }
    const pelisk::VaultItemSecret& secret() const { return secret_; }
    const QString& tagsText() const { return tagsText_; }
    bool hasExpiryDate() const { return hasExpiryDate_; }
    pelisk::Date expiryDateValue() const { return expiryDateValue_; }

    // One state write each; every one notifies, also when the value is the same.
    void editSummary(const std::function<void(pelisk::VaultItemSummary&)>& change);
    void editSecret(const std::function<void(pelisk::VaultItemSecret&)>& change);
    void setDetails(pelisk::VaultCategoryDetails details);
    void setTagsText(const QString& text);
    void setHasExpiryDate(bool on);
    void setExpiryDateValue(pelisk::Date date);

signals:
    void summaryChanged();
    void secretChanged();
    void tagsTextChanged();
    void expiryChanged();

private:
    pelisk::VaultItemSummary summary_;
    pelisk::VaultItemSecret secret_;
    QString tagsText_;
    bool hasExpiryDate_ = false;
    pelisk::Date expiryDateValue_;
};

}  // namespace pelisk
