/*
 * Shows the vault's state as one line of text above a button. The constructor calls refresh() for
 * the first text and connects it to the session's stateChanged signal for later ones. The session
 * is held by reference and has to outlive the view.
 */
#include "app/PlaceholderViews.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/VaultSessionController.hpp"

namespace pelisk {
namespace {

QLabel* label(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton* button(const char* name, const QString& title, QWidget* parent) {
    // The parent owns the button and deletes it, so the returned pointer needs no owner.
    auto* b = new QPushButton(title, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(title);
    return b;
}

}  // namespace

PlaceholderQuickVaultView::PlaceholderQuickVaultView(VaultSessionController& session,
                                                     std::function<void()> onOpenMainWindow, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("quickVaultView"));
    auto* layout = new QVBoxLayout(this);
    state_ = label("quickVaultState", this);
    layout->addWidget(state_);
    auto* open = button("quickVaultOpenMainWindow", QStringLiteral("Mở Pelisk"), this);
    layout->addWidget(open);
    connect(open, &QPushButton::clicked, this, [onOpenMainWindow] {
        // An empty function is allowed and leaves the button without effect; calling it unchecked
        // would throw std::bad_function_call.
        if (onOpenMainWindow) onOpenMainWindow();
    });
    connect(&session_, &VaultSessionController::stateChanged, this, &PlaceholderQuickVaultView::refresh);
    refresh();
}

void PlaceholderQuickVaultView::refresh() {
    // Tested first, so the number of items is not asked for or shown while the vault is locked.
    if (!session_.isUnlocked()) {
        state_->setText(QStringLiteral("Kho đang khóa"));
        return;
    }
    state_->setText(QStringLiteral("%1 mục sắp hết hạn").arg(session_.expiringSoonSummaries().size()));
}

}  // namespace pelisk
