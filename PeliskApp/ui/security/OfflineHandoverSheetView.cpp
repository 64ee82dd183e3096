/*
 * Turns the given vault items into an encrypted HTML card with a PIN, and lets the user copy that
 * PIN and save the card. create() asks the session for the package and receives it in a callback;
 * from then on copyPIN() and saveHTML() work from the stored package_. The handlers change the
 * state members and then call refresh(), which carries that state over to the widgets. Work can
 * finish after the sheet is closed, so the session and save callbacks share the alive_ flag and
 * test it before touching the sheet.
 */
#include "ui/security/OfflineHandoverSheetView.hpp"

#include "ui/PeliskViewText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Bytes.hpp"
#include "base/PeliskError.hpp"
#include "session/HandoverItems.hpp"
#include "session/SecurityCenterService.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"
#include "session/SessionErrors.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/security/SecurityCenterStyle.hpp"

namespace pelisk {
namespace {

namespace S = SecurityCenterStyle;

// Raw UTF-8 bytes, so it has to be decoded with fromUtf8() before use. It prefills the title field
// as real text the user may edit, not as a placeholder.
constexpr const char* kDefaultTitle = "Thông tin Bàn giao Hệ thống";

// The rule selects the button by its object name, so that name must be set before this call, and a
// later rename would lose the style. A tint of 200, 150, 60 gives that background when enabled and
// the same colour at alpha 110 of 255 when disabled.
void styleProminent(QPushButton* button, const QColor& tint) {
    button->setStyleSheet(
        QStringLiteral("QPushButton#%1 { background: rgb(%2,%3,%4); color: black; border: none;"
                       " border-radius: 6px; padding: 5px 12px; font-weight: 600; }"
                       "QPushButton#%1:disabled { background: rgba(%2,%3,%4,110); }")
            .arg(button->objectName())
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue()));
}

}  // namespace

// The items are wrapped once in a shared const HandoverItems and handed to the session by shared
// pointer, so a run can hold them without depending on the sheet's lifetime. The widgets that
// refresh() touches must exist before the last line calls it.
OfflineHandoverSheetView::OfflineHandoverSheetView(SecurityCenterParts parts,
                                                   std::vector<FullVaultItem> items,
                                                   SaveChooser chooseSaveFile, QWidget* parent)
    : QWidget(parent),
      parts_(std::move(parts)),
      items_(std::make_shared<const HandoverItems>(std::move(items))),
      chooseSaveFile_(std::move(chooseSaveFile)) {
    setObjectName(QStringLiteral("offlineHandoverSheet"));
    setFixedWidth(530);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(S::symbol(QStringLiteral("headerSymbol"),
                                  QStringLiteral("shippingbox.and.arrow.backward.fill"), 18,
                                  S::color(QStringLiteral("primary"), this), this));
    auto* title = S::label(QStringLiteral("handoverTitle"), PeliskFonts::system(17, QFont::Bold), this, true);
    title->setText(S::text(QStringLiteral("Đóng gói Thẻ Bàn giao Mật khẩu Offline (.html)"), this));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* description = S::label(QStringLiteral("handoverDescription"), PeliskFonts::system(11), this, true);
    description->setText(
        S::format(QStringLiteral("Xuất %lld mục đã chọn thành 1 tệp HTML tự giải mã bằng AES-256-GCM ngay "
                                 "trên trình duyệt của khách hàng/đối tác (Windows, Mac, Điện thoại). Không "
                                 "cần cài app, không đi qua bất kỳ máy chủ nào."),
                  this, {S::number(static_cast<std::int64_t>(items_->items().size()))}));
    S::tint(description, QStringLiteral("secondary"));
    column->addWidget(description);

    titleField_ = new QLineEdit(S::text(QString::fromUtf8(kDefaultTitle), this), this);
    titleField_->setObjectName(QStringLiteral("handoverTitleField"));
    titleField_->setPlaceholderText(
        S::text(QStringLiteral("Tiêu đề thẻ bàn giao (VD: Bàn giao Hosting & Web khachhang.vn)"), this));
    // The field starts with text in it, so the placeholder is not visible at first; the accessible
    // name still tells what to enter.
    titleField_->setAccessibleName(titleField_->placeholderText());
    column->addWidget(titleField_);

    auto* note = S::label(QStringLiteral("handoverPrivacyNote"), PeliskFonts::system(11), this, true);
    note->setText(
        S::text(QStringLiteral("Tệp .html này chỉ kín như mã PIN 6 số của nó: ai có cả tệp và PIN đều mở "
                               "được. Hãy giữ tệp kín như giữ PIN và gửi PIN qua một kênh khác."),
                this));
    S::tint(note, QStringLiteral("orange"));
    column->addWidget(note);

    // The PIN panel.
    auto* panel = new S::RoundedPanel(QStringLiteral("handoverPinPanel"), 12, this);
    panel->setFill(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.12));
    // refresh() shows and hides the panel as a whole, so the PIN and the copy and save buttons
    // appear together once a package exists.
    pinPanel_ = panel;
    auto* pv = new QVBoxLayout(panel);
    pv->setContentsMargins(14, 14, 14, 14);
    pv->setSpacing(10);
    auto* caption =
        S::label(QStringLiteral("handoverPinCaption"), PeliskFonts::system(11, QFont::Bold), panel, true);
    caption->setText(S::text(QStringLiteral("Mã PIN Giải mã (Gửi riêng mã này qua Zalo / SMS):"), this));
    pv->addWidget(caption);
    auto* pinRow = new QHBoxLayout;
    pinRow->setSpacing(10);
    pin_ = S::label(QStringLiteral("handoverPin"), PeliskFonts::monospaced(26, QFont::Black), panel);
    pin_->setAccessibleName(S::text(QStringLiteral("Mã PIN"), this));
    // palette() gives a value to read, so the colour is changed on a copy and set back on the
    // label.
    QPalette gold = pin_->palette();
    gold.setColor(QPalette::WindowText, PeliskTheme::bronzeDeep());
    pin_->setPalette(gold);
    pinRow->addWidget(pin_);
    pinRow->addStretch(1);
    // The caption is left empty because refresh() sets it, together with the icon, from
    // didCopyPIN_.
    copyButton_ = S::button(QStringLiteral("handoverCopyPinButton"), QString(), panel);
    copyButton_->setFont(PeliskFonts::system(12, QFont::DemiBold));
    connect(copyButton_, &QPushButton::clicked, this, &OfflineHandoverSheetView::copyPIN);
    pinRow->addWidget(copyButton_);
    auto* save = S::button(QStringLiteral("handoverSaveButton"),
                           S::text(QStringLiteral("Lưu tệp .html..."), this), panel);
    PeliskSymbols::apply(save, QStringLiteral("arrow.down.doc.fill"), 14, Qt::black);
    // This has to follow the button's creation, as styleProminent() builds its rule from the
    // object name.
    styleProminent(save, PeliskTheme::bronzeGold());
    connect(save, &QPushButton::clicked, this, &OfflineHandoverSheetView::saveHTML);
    pinRow->addWidget(save);
    pv->addLayout(pinRow);
    // The row sits inside the PIN panel, so a confirmation cannot be seen while that panel is
    // hidden.
    confirmationRow_ = new QWidget(panel);
    confirmationRow_->setObjectName(QStringLiteral("handoverConfirmationRow"));
    auto* cr = new QHBoxLayout(confirmationRow_);
    cr->setContentsMargins(0, 2, 0, 0);
    cr->setSpacing(6);
    cr->addWidget(S::symbol(QStringLiteral("confirmationSymbol"), QStringLiteral("checkmark.seal.fill"), 13,
                            S::color(QStringLiteral("green")), confirmationRow_),
                  0, Qt::AlignTop);
    confirmation_ = S::label(QStringLiteral("handoverConfirmation"), PeliskFonts::system(11, QFont::Medium),
                             confirmationRow_, true);
    S::tint(confirmation_, QStringLiteral("green"));
    cr->addWidget(confirmation_, 1);
    pv->addWidget(confirmationRow_);
    column->addWidget(panel);

    error_ = S::label(QStringLiteral("handoverError"), PeliskFonts::system(11), this, true);
    S::tint(error_, QStringLiteral("red"));
    column->addWidget(error_);
    busy_ = S::label(QStringLiteral("handoverBusy"), PeliskFonts::system(11), this, true);
    busy_->setText(S::text(QStringLiteral("Đang mã hóa gói bàn giao…"), this));
    S::tint(busy_, QStringLiteral("secondary"));
    column->addWidget(busy_);

    auto* bottom = new QHBoxLayout;
    auto* close =
        S::button(QStringLiteral("handoverCloseButton"), S::text(QStringLiteral("Đóng"), this), this);
    // onClose_ is looked up at the click, so setOnClose() may be called after construction;
    // without a handler the button does nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    bottom->addWidget(close);
    bottom->addStretch(1);
    createButton_ = S::button(QStringLiteral("handoverCreateButton"),
                              S::text(QStringLiteral("Tạo Gói Bàn giao Mã hóa"), this), this);
    styleProminent(createButton_, PeliskTheme::bronzeGold());
    connect(createButton_, &QPushButton::clicked, this, &OfflineHandoverSheetView::create);
    bottom->addWidget(createButton_);
    column->addLayout(bottom);
    // Sets the first state: there is no package yet, so the panel and the status lines are hidden
    // and the create button is enabled.
    refresh();
}

// Pending callbacks share ownership of the flag, so they can still read it after the sheet is gone
// and learn that they must stop. A PIN held in package_ is wiped before its memory is released.
OfflineHandoverSheetView::~OfflineHandoverSheetView() {
    *alive_ = false;
    if (package_) secureWipe(package_->unlockPIN);
}

// Refuses to start while a run is under way or once a package exists; package_ is not cleared
// again, so a sheet yields one package. A failed run leaves package_ empty, and the user can press
// the button again.
void OfflineHandoverSheetView::create() {
    if (generating_ || package_) return;
    statusConfirmation_.reset();
    didCopyPIN_ = false;
    // Set before the request is made: if the callback ran at once, setting it afterwards would
    // leave the sheet busy with no run.
    generating_ = true;
    refresh();
    // The lambda needs its own copy of the pointer, because reading alive_ through this would
    // already require a living sheet.
    auto alive = alive_;
    // The title exactly as typed; the card gets its own default when empty.
    parts_.securityCenter.makeHandoverCard(
        titleField_->text().toStdString(), items_,
        [this, alive](std::optional<HandoverPackageResult> package, std::exception_ptr error) {
            // This test must come before a member is used. A package that arrives too late is
            // shown to nobody, so its PIN is wiped here; the destructor handles just the one
            // stored in package_.
            if (!*alive) {
                if (package) secureWipe(package->unlockPIN);
                return;
            }
            generating_ = false;
            if (error) {
                // A superseded run is not reported as a failure: no message is set, and the create
                // button becomes usable again.
                if (!isSuperseded(error)) errorMsg_ = QString::fromStdString(userFacingMessage(error));
            } else {
                package_ = std::move(package);
            }
            refresh();
        });
}

void OfflineHandoverSheetView::copyPIN() {
    if (!package_) return;
    parts_.clipboard.copyConcealed(package_->unlockPIN, pinClipboardSeconds);
    didCopyPIN_ = true;
    // The 45 in this sentence is fixed text, so it has to change together with
    // pinClipboardSeconds.
    statusConfirmation_ =
        S::format(QStringLiteral("Đã sao chép mã PIN %@ vào bộ nhớ tạm (tự động xóa sau 45 giây)."), this,
                  {QString::fromStdString(package_->unlockPIN)});
    // Each copy has its own timer; the first to run out ends the copied look.
    copiedResets_.push_back(parts_.clock.callAfter(std::chrono::milliseconds(copiedLookMilliseconds), [this] {
        // After copies at 0 s and 2 s the button reverts at 3.5 s, while the confirmation line
        // stays. This handler uses the sheet without testing alive_, so it must not run once the
        // handles in copiedResets_ are gone.
        didCopyPIN_ = false;
        refresh();
    }));
    refresh();
}

// Saving takes two callbacks, one for the chosen path and one for the finished write. The sheet
// may be closed before either, hence the test in both. The package is kept, so the same card can
// be saved again elsewhere.
void OfflineHandoverSheetView::saveHTML() {
    if (!package_ || !chooseSaveFile_) return;
    auto alive = alive_;
    chooseSaveFile_(
        this, QString::fromUtf8(proposedFileName), [this, alive](std::optional<std::filesystem::path> to) {
            // No path means that the user cancelled, and the sheet stays as it was.
            if (!*alive || !to || !package_) return;
            // The inner callback captures this copy, as it needs the name after the chooser's
            // argument is gone.
            const std::filesystem::path target = *to;
            parts_.securityCenter.saveHandoverCard(
                target, package_->htmlDocument, [this, alive, target](std::exception_ptr error) {
                    if (!*alive) return;
                    if (error) {
                        errorMsg_ = QString::fromStdString(userFacingMessage(error));
                    } else {
                        // The message names the file without its folder: a target of
                        // /tmp/card.html is shown as card.html.
                        statusConfirmation_ =
                            S::format(QStringLiteral("Đã lưu tệp bàn giao \"%@\" thành công! Đừng quên bấm "
                                                     "'Chép PIN' để gửi riêng cho người nhận."),
                                      this, {QString::fromStdString(target.filename().string())});
                    }
                    refresh();
                });
        });
}

// Works out the widgets' state afresh from the members and changes none of them, so it can be
// repeated after a change without side effects on the flow.
void OfflineHandoverSheetView::refresh() {
    pinPanel_->setVisible(package_.has_value());
    if (package_) pin_->setText(QString::fromStdString(package_->unlockPIN));
    copyButton_->setText(
        S::text(didCopyPIN_ ? QStringLiteral("Đã chép PIN!") : QStringLiteral("Chép PIN"), this));
    copyButton_->setAccessibleName(copyButton_->text());
    copyButton_->setProperty("copied", didCopyPIN_);
    PeliskSymbols::apply(
        copyButton_, didCopyPIN_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("doc.on.doc"), 14,
        didCopyPIN_ ? S::color(QStringLiteral("green")) : S::color(QStringLiteral("primary"), this));
    // The empty style sheet removes the green again when the copied look ends.
    copyButton_->setStyleSheet(didCopyPIN_ ? QStringLiteral("QPushButton { color: rgb(40,160,70); }")
                                           : QString());
    confirmationRow_->setVisible(statusConfirmation_.has_value());
    confirmation_->setText(statusConfirmation_.value_or(QString()));
    error_->setVisible(errorMsg_.has_value());
    // The message is stored as it came and is looked up for display here.
    error_->setText(errorMsg_ ? PeliskViewText::lookupMessage(*errorMsg_, this) : QString());
    busy_->setVisible(generating_);
    // During a run the button stays visible but disabled; with a package it disappears, matching
    // the early return in create().
    createButton_->setVisible(!package_);
    createButton_->setEnabled(!generating_);
}

}  // namespace pelisk
