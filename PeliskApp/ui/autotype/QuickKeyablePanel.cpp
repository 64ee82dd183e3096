#include "ui/autotype/QuickKeyablePanel.hpp"

#include <QVBoxLayout>

namespace pelisk {

QuickKeyablePanel::QuickKeyablePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("quickKeyablePanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 5);
}

void QuickKeyablePanel::setContent(QWidget* content) {
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    content_->setParent(this);
    layout()->addWidget(content_);
    layout()->setAlignment(content_, Qt::AlignCenter);
}

}  // namespace pelisk
