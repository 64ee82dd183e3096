#pragma once
// The glass input fields of the locked window: a password field with a
// leading symbol, an optional badge, a reveal button, an optional action on
// Return and a bronze focus rim; and a plain text field of the same shape with
// a white focus rim.
//
// Children, found by object name: "symbol" (PeliskSymbolView), "input"
// (QLineEdit), and for the password field "badge" (QLabel) and "revealButton".
// The typed secret stays inside the field's input: it is read with text() and
// never travels in a signal argument.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVariantAnimation;

namespace pelisk {

class PeliskSymbolView;

// Frame, fill and rim shared by both glass fields.
class LiquidGlassFieldFrame : public QWidget {
    Q_OBJECT

public:
    explicit LiquidGlassFieldFrame(QWidget* parent = nullptr);

    bool hasInputFocus() const { return focused_; }
    QLineEdit* input() const { return input_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // 0 unfocused ... 1 focused; the frame is drawn for this value.
    virtual void paintFrame(QPainter& p, const QRectF& area, qreal focus) const = 0;
    virtual void focusChanged(bool focused) = 0;
    virtual void retranslate() {}
    void setFocusProgress(qreal progress);
    qreal focusProgress() const { return focusProgress_; }

    QLineEdit* input_;
    bool focused_ = false;

private:
    qreal focusProgress_ = 0;
    QPixmap frames_[2];  // unfocused, focused
    QSize frameSize_[2];
};

class LiquidGlassPasswordField : public LiquidGlassFieldFrame {
    Q_OBJECT

public:
    struct TrailingBadge {
        QString text;
        QColor color;
    };

    LiquidGlassPasswordField(const QString& placeholder, const QString& systemImage,
                             std::optional<TrailingBadge> trailingBadge = std::nullopt,
                             std::function<void()> onSubmit = {}, QWidget* parent = nullptr);
    ~LiquidGlassPasswordField() override;

    QString text() const;
    void setText(const QString& text);
    bool isRevealed() const { return revealed_; }
    void setRevealed(bool revealed);
    void setTrailingBadge(const std::optional<TrailingBadge>& badge);
    void setOnSubmit(std::function<void()> onSubmit) { onSubmit_ = std::move(onSubmit); }

signals:
    // The text changed; read it with text().
    void edited();

protected:
    void paintFrame(QPainter& p, const QRectF& area, qreal focus) const override;
    void focusChanged(bool focused) override;
    void retranslate() override;

private:
    void updateReveal();

    QString placeholderKey_;
    std::optional<TrailingBadge> badge_;
    std::function<void()> onSubmit_;
    bool revealed_ = false;
    PeliskSymbolView* symbol_;
    QLabel* badgeLabel_;
    QToolButton* reveal_;
    QVariantAnimation* focusAnimation_;
};

class LiquidGlassTextField : public LiquidGlassFieldFrame {
    Q_OBJECT

public:
    LiquidGlassTextField(const QString& placeholder, const QString& systemImage, bool monospaced = false,
                         QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

signals:
    void edited();

protected:
    void paintFrame(QPainter& p, const QRectF& area, qreal focus) const override;
    void focusChanged(bool focused) override;
    void retranslate() override;

private:
    QString placeholderKey_;
    PeliskSymbolView* symbol_;
};

}  // namespace pelisk
