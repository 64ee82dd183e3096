#pragma once
// A row of controls that wraps onto further lines when the width runs out,
// so a narrow column never needs sideways scrolling. A stretch item (added
// with addStretch) pushes what follows it to the line's trailing edge while
// everything fits on one line, and is dropped when the row wraps.
#include <QLayout>
#include <QList>
#include <QStyle>

namespace pelisk {

class PeliskFlowLayout final : public QLayout {
public:
    explicit PeliskFlowLayout(QWidget* parent = nullptr, int spacing = 8, int lineSpacing = 8);
    ~PeliskFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    void addStretch();
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int place(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
    QList<bool> stretch_;
    int spacing_;
    int lineSpacing_;
    int placedWidth_ = 0;
};

}  // namespace pelisk
