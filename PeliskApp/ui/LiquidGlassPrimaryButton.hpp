#pragma once
// The full-width bronze capsule button of the locked window: bold title, an
// optional leading symbol, a faint look while disabled (when it takes no
// clicks) and a lift with a warmer shadow while the pointer is over it.
#include <QAbstractButton>
#include <QPixmap>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace pelisk {

class GlassShadow;

class LiquidGlassPrimaryButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)

public:
    LiquidGlassPrimaryButton(const QString& title, std::optional<QString> systemImage = std::nullopt,
                             bool isDisabled = false, std::function<void()> action = {},
                             QWidget* parent = nullptr);

    QString symbolName() const { return systemImage_.value_or(QString()); }
    bool isDisabled() const { return !isEnabled(); }
    void setDisabled(bool disabled);
    bool isHovering() const { return hovering_; }
    // The title key; text() holds it translated for the widget's language.
    QString titleKey() const { return titleKey_; }
    // A new title key (a busy title, say), translated like the first.
    void setTitle(const QString& title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);
    void paintButton(QPainter& p);
    void updateShadow();

    QString titleKey_;
    std::optional<QString> systemImage_;
    std::function<void()> action_;
    bool hovering_ = false;
    qreal hoverProgress_ = 0;
    QVariantAnimation* hoverAnimation_;
    GlassShadow* shadow_ = nullptr;
    struct Cached {
        QPixmap pixmap;
        QSize size;
        QString text;
    };
    Cached cache_[4];  // by enabled and hovered
};

}  // namespace pelisk
