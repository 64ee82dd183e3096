#include "ui/SecretFieldGuard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "native/plx_native.h"

namespace pelisk {
namespace {
SecretFieldGuard::CopyHandler& concealedCopy() {
    static SecretFieldGuard::CopyHandler handler;
    return handler;
}
}  // namespace

void SecretFieldGuard::setConcealedCopy(CopyHandler handler) {
    concealedCopy() = std::move(handler);
}

void SecretFieldGuard::wipeText(QLineEdit* field) {
    if (field == nullptr) return;
    {
        // Shares the field's own buffer; written through, not detached. A
        // literal's data (not mutable) is not the field's and is left alone.
        const QString shared = field->text();
        if (shared.data_ptr().isMutable() && !shared.isEmpty())
            plx_secure_zero(const_cast<QChar*>(shared.constData()),
                            static_cast<std::size_t>(shared.size()) * sizeof(QChar));
    }
    field->setText(QString());
}

SecretFieldGuard* SecretFieldGuard::install(QLineEdit* field) {
    auto* guard = new SecretFieldGuard(field);
    field->installEventFilter(guard);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setDragEnabled(false);
    return guard;
}

SecretFieldGuard::SecretFieldGuard(QLineEdit* field) : QObject(field), field_(field) {
    // Emitted inside the field's own setText(.., Selection), so PRIMARY is
    // given up before the event loop could answer another program for it.
    if (QClipboard* board = QGuiApplication::clipboard()) {
        connect(board, &QClipboard::selectionChanged, this, &SecretFieldGuard::takeBackSelection);
    }
}

void SecretFieldGuard::takeBackSelection() {
    QClipboard* board = QGuiApplication::clipboard();
    if (board == nullptr || !board->supportsSelection() || !board->ownsSelection()) return;
    if (field_->echoMode() != QLineEdit::Normal || !field_->hasSelectedText()) return;
    if (board->text(QClipboard::Selection) != field_->selectedText()) return;
    board->clear(QClipboard::Selection);
}

bool SecretFieldGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::Copy) && !key->matches(QKeySequence::Cut)) return false;
    const bool shown = field_->echoMode() == QLineEdit::Normal;
    const QString selected = field_->selectedText();
    // A hidden password gives nothing, as the plain field would.
    if (shown && !selected.isEmpty() && concealedCopy()) concealedCopy()(selected);
    if (shown && key->matches(QKeySequence::Cut) && !field_->isReadOnly()) field_->del();
    event->accept();
    return true;
}

}  // namespace pelisk
