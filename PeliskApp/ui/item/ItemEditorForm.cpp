#include "ui/item/ItemEditorForm.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/VaultSessionController.hpp"
#include "store/SecretWipe.hpp"
#include "ui/item/ItemRows.hpp"

namespace pelisk {

void ItemEditorDraft::wipe() { storewipe::wipe(secret); }

QWidget* createItemEditorForm(const ItemEditorContext& context, QWidget* parent) {
    auto* form = new QWidget(parent);
    form->setObjectName(QStringLiteral("itemEditorForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(24, 24, 24, 24);
    QFont title = form->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.4);
    column->addWidget(itempage::plainLabel(itempage::qs(context.draft.summary.title), title,
                                           QStringLiteral("itemEditorTitle"), form));
    auto* row = new QHBoxLayout;
    auto* cancel = itempage::actionButton(itempage::viewText(form, QStringLiteral("Hủy")),
                                          QStringLiteral("itemEditorCancelButton"), {}, form);
    VaultSessionController* session = &context.session;
    const bool creating = context.isCreating;
    auto finish = context.finishEditing;
    QObject::connect(cancel, &QPushButton::clicked, form, [session, creating, finish] {
        if (creating) {
            session->cancelNewItemDraft();
        } else {
            finish();
        }
    });
    row->addWidget(cancel);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return form;
}

}  // namespace pelisk
