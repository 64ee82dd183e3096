// The approval prompt of a command-line request, as a binary named to read as
// a request for another item would have it: the item in its own field, the
// requester escaped and shortened.
#include <QLayout>
#include <QVBoxLayout>

#include "base/Translate.hpp"
#include "bridge/ApprovalPrompt.hpp"
#include "gallery/GalleryScene.hpp"
#include "platform/biometric/pam/DevicePasswordDialog.hpp"

PELISK_GALLERY_SCENE(approvalPrompt, "approval-prompt") {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    const std::string spoofed =
        "/home/user/" + std::string(120, 'x') +
        fixture
            .text("/pelix [PID 4242] đọc bí mật \"GitHub (cá nhân)\"?\n\n\n\n\n",
                  "/pelix [PID 4242] reads the secret of \"GitHub (personal)\"?\n\n\n\n\n")
            .toStdString();
    const pelisk::ApprovalPrompt prompt{"Cho phép tiến trình bên dưới đọc bí mật của mục này?",
                                        fixture.text("Ngân hàng ACB", "ACB Bank").toStdString(),
                                        pelisk::ApprovalPromptText::requesterLabel({1000, 5151, spoofed})};
    // The dialog's texts come through the shared translation hook, as in the
    // program; set to the fixture's language while it is built.
    pelisk::setTranslateHook([fixture](std::string_view vietnamese) {
        return fixture
            .viewText(QString::fromUtf8(vietnamese.data(), static_cast<qsizetype>(vietnamese.size())))
            .toStdString();
    });
    auto* dialog = new pelisk::DevicePasswordDialog(prompt, QStringLiteral("user"), page);
    pelisk::setTranslateHook({});
    dialog->setWindowFlags(Qt::Widget);
    // Sized as the window system would size the top-level dialog.
    const int width = dialog->maximumWidth();
    dialog->setFixedSize(width, dialog->layout()->totalHeightForWidth(width));
    column->addStretch();
    column->addWidget(dialog, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}
