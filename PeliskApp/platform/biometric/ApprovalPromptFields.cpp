#include "platform/biometric/ApprovalPromptFields.hpp"

#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <algorithm>

#include "base/Translate.hpp"

namespace pelisk::ApprovalPromptFields {
namespace {

constexpr int widestDialog = 560;

QString tr8(const char* vietnamese) { return QString::fromStdString(translateText(vietnamese)); }

QLabel* field(const std::string& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

void add(QVBoxLayout* layout, QWidget* parent, const ApprovalPrompt& prompt) {
    if (prompt.itemTitle.empty() && prompt.requester.empty()) return;
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    auto* item = field(prompt.itemTitle, "approvalItemTitle", parent);
    item->setAccessibleName(tr8("Mục được yêu cầu"));
    form->addRow(tr8("Mục được yêu cầu"), item);
    auto* requester = field(prompt.requester, "approvalRequester", parent);
    requester->setAccessibleName(tr8("Tiến trình yêu cầu"));
    form->addRow(tr8("Tiến trình yêu cầu"), requester);
    layout->addLayout(form);
    auto* note = new QLabel(tr8("Tên tiến trình là điều hệ thống báo lại, không phải một bảo đảm."), parent);
    note->setObjectName(QStringLiteral("approvalRequesterNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addWidget(note);
}

void capToScreen(QDialog* dialog) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize room = screen != nullptr ? screen->availableGeometry().size() : QSize(widestDialog, 480);
    dialog->setMaximumSize(std::min(widestDialog, room.width()), room.height());
}

}  // namespace pelisk::ApprovalPromptFields
