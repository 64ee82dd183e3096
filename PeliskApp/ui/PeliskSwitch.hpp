#pragma once
// An on/off switch: a rounded track with a knob, and its text beside it,
// wrapped onto further lines when the column is narrow. The track is drawn in
// bronze when on and with a light rim when off, so it shows on dark glass too.
// A QCheckBox underneath: checked(), toggled() and the accessible role stay.
#include <QCheckBox>

namespace pelisk {

class PeliskSwitch final : public QCheckBox {
    Q_OBJECT

public:
    explicit PeliskSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;
    static constexpr int gap = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int textHeight(int width) const;
};

}  // namespace pelisk
