#pragma once
// A dialog drawn inside its scene: the gallery saves one window, so a box the
// view opened as a window of its own is laid over the view, centred, on a dim
// veil, as the window manager shows a modal dialog.
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QWidget>

namespace PeliskGallery {

class DialogOverlay final : public QWidget {
public:
    DialogOverlay(QWidget* host, QWidget* dialog) : QWidget(host), host_(host) {
        setObjectName(QStringLiteral("galleryDialogOverlay"));
        dialog->setParent(this, Qt::Widget);
        // A window draws its own ground; as a child it must be told to.
        dialog->setAutoFillBackground(true);
        dialog_ = dialog;
        auto* layout = new QGridLayout(this);
        layout->addWidget(dialog, 0, 0, Qt::AlignCenter);
        dialog->show();
        host->installEventFilter(this);
        setGeometry(host->rect());
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::Resize) {
            setGeometry(host_->rect());
            raise();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 90));
        // The window manager's frame around the dialog.
        p.setPen(QColor(0, 0, 0, 110));
        p.drawRect(dialog_->geometry().adjusted(-1, -1, 0, 0));
    }

private:
    QWidget* host_;
    QWidget* dialog_ = nullptr;
};

// Lays the host's child dialog of this object name over the host; false
// when the host has none.
inline bool overlayDialog(QWidget* host, const QString& objectName) {
    auto* dialog = host->findChild<QDialog*>(objectName);
    if (!dialog) return false;
    new DialogOverlay(host, dialog);
    return true;
}

}  // namespace PeliskGallery
