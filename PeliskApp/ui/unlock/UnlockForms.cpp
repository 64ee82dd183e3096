// The three forms of the card (unlock, create a vault, recovery) with the
// key-file row they share, and their actions.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <filesystem>

#include "session/SessionErrors.hpp"
#include "session/TransferService.hpp"
#include "session/UnlockService.hpp"
#include "ui/LiquidGlassFields.hpp"
#include "ui/LiquidGlassPrimaryButton.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/unlock/UnlockViewInternals.hpp"

namespace pelisk {

using namespace UnlockLook;
namespace fs = std::filesystem;

namespace {

// Both canCreate and canRecover compare against this value. The placeholders of the master and
// recovery password fields spell out the number 8 in their own text, so a change here has to be
// made there as well.
constexpr std::size_t minimumPasswordLength = 8;

// Passing the form to the layout's constructor installs the layout on it, so the form owns the
// column and widgets added later become the form's children. The margins are zeroed, which leaves
// the outer padding to whatever holds the form.
QVBoxLayout* formColumn(QWidget* form, int spacing) {
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A plain button that is only a symbol and a text.
GlassShapeButton* linkButton(const QString& symbol, qreal size, const QColor& color, QLabel*& title) {
    auto* button = new GlassShapeButton(6, Qt::transparent, Qt::transparent);
    button->row()->setSpacing(6);
    button->setProperty(PeliskSymbols::symbolProperty, symbol);
    button->row()->addWidget(new PeliskSymbolView(symbol, size, color));
    // The label goes back to the caller through the reference parameter and has no text yet. The
    // caller keeps the pointer and fills in the words from its retranslator.
    title = plainLabel(size, QFont::Normal, color);
    button->row()->addWidget(title);
    // With a fixed policy the button keeps to the size of its symbol and text instead of
    // stretching across the form.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// ---- key-file row ----

UnlockAndSetupView::KeyfileRow* UnlockAndSetupView::keyfileGlassPillRow(bool withGenerate) {
    // The view owns the row through a unique_ptr in keyfileRows_, so the raw pointer that is
    // returned and captured below keeps its address when a further row is added. The unlock form
    // and the create form each ask for a row of their own, but both rows display the same
    // keyfileURL_.
    auto* row = keyfileRows_.emplace_back(std::make_unique<KeyfileRow>()).get();
    auto* widget = new QWidget;
    row->widget = widget;
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new PeliskSymbolView(QStringLiteral("key.horizontal.fill"), 12, accentGold()));
    row->hint = plainLabel(11.5, QFont::Normal, white(0.65));
    row->hint->setObjectName(QStringLiteral("keyfileHint"));
    row->hint->setWordWrap(true);
    line->addWidget(row->hint, 1);
    row->name = plainLabel(12, QFont::DemiBold, white(1));
    row->name->setObjectName(QStringLiteral("keyfileName"));
    row->name->setWordWrap(true);
    line->addWidget(row->name, 1);
    QLabel* removeTitle = nullptr;
    row->remove = new GlassShapeButton(4, Qt::transparent, Qt::transparent);
    row->remove->setObjectName(QStringLiteral("removeKeyfileButton"));
    removeTitle = plainLabel(11, QFont::DemiBold, PeliskTheme::rgb(1.0, 0.58, 0.0));
    row->remove->row()->addWidget(removeTitle);
    row->remove->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This forgets the chosen path and leaves the file on disk alone. Since keyfileURL_ is shared,
    // removing the key file in one form removes it for unlocking, creating and recovering at once.
    connect(row->remove, &QAbstractButton::clicked, this, [this] {
        keyfileURL_.reset();
        refresh();
    });
    line->addWidget(row->remove);
    row->pick = new GlassMiniButton(QStringLiteral("Chọn .pxkey"));
    row->pick->setObjectName(QStringLiteral("pickKeyfileButton"));
    connect(row->pick, &QAbstractButton::clicked, this, &UnlockAndSetupView::pickExistingKeyfile);
    line->addWidget(row->pick);
    // Without this branch generate stays null, which is why the retranslator below and showKeyfile
    // test the pointer before they use it.
    if (withGenerate) {
        row->generate = new GlassMiniButton(QStringLiteral("Tạo mới"));
        row->generate->setObjectName(QStringLiteral("generateKeyfileButton"));
        connect(row->generate, &QAbstractButton::clicked, this, &UnlockAndSetupView::generateNewKeyfile);
        line->addWidget(row->generate);
    }
    // The row's labels are created empty and get their words here, so the retranslators have to
    // run once before the row is shown and again after a language change. The remove button's
    // accessible name is read back from its title, so the title must be set first.
    retranslators_.push_back([this, row, removeTitle] {
        row->hint->setText(text("Chìa khóa vật lý .pxkey (tùy chọn)"));
        removeTitle->setText(text("Gỡ"));
        row->remove->setAccessibleName(removeTitle->text());
        row->pick->retranslate();
        if (row->generate) row->generate->retranslate();
    });
    return row;
}

namespace {

// The hint and the file name take turns: without a key file the hint shows, with one the name and
// the remove button do. Just the last path component is displayed, so /media/usb/a.pxkey appears
// as a.pxkey. createMode matters solely for a row that was built with a generate button.
void showKeyfile(const UnlockAndSetupView::KeyfileRow& row, const std::optional<fs::path>& keyfile,
                 bool createMode) {
    row.hint->setVisible(!keyfile);
    row.name->setVisible(keyfile.has_value());
    row.name->setText(keyfile ? qStringFromPath(keyfile->filename()) : QString());
    row.remove->setVisible(keyfile.has_value());
    if (row.generate) row.generate->setVisible(createMode);
}

}  // namespace

// Serves the pick button of both key-file rows and the attach link of the unlock form. The answer
// arrives through a callback, possibly after the view has been destroyed, hence the QPointer
// instead of a captured this.
void UnlockAndSetupView::pickExistingKeyfile() {
    QPointer<UnlockAndSetupView> self(this);
    // Only remembered here; the session reads it at unlock or creation.
    picker_->chooseFileToOpen(this, {}, [self](std::optional<fs::path> url) {
        UnlockAndSetupView* v = self.data();
        // The choice is dropped when the view is gone, when the user cancelled, or when the vault
        // was unlocked while the chooser was open. A cancelled chooser therefore leaves an earlier
        // key file selected.
        if (v == nullptr || !url || v->parts_.unlock.isUnlocked()) return;
        v->keyfileURL_ = *url;
        v->refresh();
    });
}

// Works in two asynchronous steps: the chooser supplies a location, then writeNewKeyfile has the
// file written there. Nothing is selected as the key file until the second step reports success.
void UnlockAndSetupView::generateNewKeyfile() {
    QPointer<UnlockAndSetupView> self(this);
    picker_->chooseFileToSave(
        this, text("Lưu tệp chìa khóa .pxkey (khuyên lưu vào USB riêng biệt với tệp .pxvault)"),
        QStringLiteral("Pelisk_Hardware.pxkey"), [self](std::optional<fs::path> url) {
            UnlockAndSetupView* v = self.data();
            // Tested before anything is written, so a cancelled chooser or a vault unlocked in the
            // meantime creates no key file.
            if (v == nullptr || !url || v->parts_.unlock.isUnlocked()) return;
            v->writeNewKeyfile(*url);
        });
}

void UnlockAndSetupView::writeNewKeyfile(const fs::path& target) {
    QPointer<UnlockAndSetupView> self(this);
    // Written by the session; a failure reaches the banner through its alert.
    parts_.transfers.generateKeyfile(target, [self, target](std::exception_ptr error) {
        UnlockAndSetupView* v = self.data();
        if (v == nullptr) return;
        // The new file becomes the selected key file only once it has been written without error.
        // After a failure the previous selection stays, so the form does not point at a key file
        // that was never completed. The unlocked state is tested again because it can change
        // during the write.
        if (!error && !v->parts_.unlock.isUnlocked()) v->keyfileURL_ = target;
        v->refresh();
    });
}

// ---- unlock form ----

QWidget* UnlockAndSetupView::unlockGlassForm() {
    // Builds the widgets once and keeps the ones that change later in members; refreshUnlockForm
    // then sets their visibility, titles and enabled state. The form has no parent yet, so the
    // caller must place it in the view.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("unlockForm"));
    auto* column = formColumn(form, 14);

    const QColor amber = PeliskTheme::rgb(0.96, 0.75, 0.20);
    touchIDCard_ =
        new GlassShapeButton(14, PeliskTheme::withAlpha(amber, 0.14), PeliskTheme::withAlpha(amber, 0.42));
    touchIDCard_->setObjectName(QStringLiteral("touchIDCardButton"));
    touchIDCard_->setProperty(PeliskSymbols::symbolProperty, QStringLiteral("touchid"));
    touchIDCard_->row()->setContentsMargins(14, 11, 14, 11);
    touchIDCard_->row()->setSpacing(10);
    touchIDCard_->row()->addWidget(
        new PeliskSymbolView(QStringLiteral("touchid"), 20, PeliskTheme::rgb(0.98, 0.78, 0.24)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* touchTitle = plainLabel(13.5, QFont::Bold, white(1));
    QLabel* touchSubtitle = plainLabel(11, QFont::Normal, white(0.58));
    texts->addWidget(touchTitle);
    texts->addWidget(touchSubtitle);
    touchIDCard_->row()->addLayout(texts, 1);
    touchIDCard_->row()->addWidget(
        new PeliskSymbolView(QStringLiteral("arrow.right.circle.fill"), 16, white(0.75)));
    connect(touchIDCard_, &QAbstractButton::clicked, this, &UnlockAndSetupView::triggerTouchID);
    column->addWidget(touchIDCard_);

    // The field's callback runs the same method as the unlock button. It does not pass through the
    // button's disabled state, so triggerPasswordUnlock repeats the tests for an empty password
    // and a running attempt.
    unlockPassword_ =
        new LiquidGlassPasswordField(QStringLiteral("Nhập Master Password..."), QStringLiteral("key.fill"),
                                     std::nullopt, [this] { triggerPasswordUnlock(); });
    unlockPassword_->setObjectName(QStringLiteral("unlockPasswordField"));
    connect(unlockPassword_, &LiquidGlassPasswordField::edited, this, [this] {
        parts_.unlock.prepareForUnlock();  // the derivation's memory is faulted in while the user types
        syncPassword(unlockPassword_);
    });
    column->addWidget(unlockPassword_);

    // linkButton fills this pointer. The retranslator below captures it by value, so it has to be
    // registered after the link exists, or it would keep the null.
    QLabel* attachTitle = nullptr;
    attachKeyfile_ = linkButton(QStringLiteral("key.horizontal"), 11.5, white(0.62), attachTitle);
    attachKeyfile_->setObjectName(QStringLiteral("attachKeyfileButton"));
    connect(attachKeyfile_, &QAbstractButton::clicked, this, &UnlockAndSetupView::pickExistingKeyfile);
    column->addWidget(attachKeyfile_, 0, Qt::AlignLeft);
    unlockKeyfileRow_ = keyfileGlassPillRow(false);
    unlockKeyfileRow_->widget->setObjectName(QStringLiteral("unlockKeyfileRow"));
    column->addWidget(unlockKeyfileRow_->widget);

    unlockButton_ =
        new LiquidGlassPrimaryButton(QStringLiteral("Mở khóa Kho Bảo mật"), QStringLiteral("lock.open.fill"),
                                     true, [this] { triggerPasswordUnlock(); });
    unlockButton_->setObjectName(QStringLiteral("unlockButton"));
    column->addWidget(unlockButton_);

    // These lambdas hold plain pointers to labels inside the form, so they must not be run after
    // the form has been deleted. The accessible names are copied from the titles and therefore
    // follow them.
    retranslators_.push_back([this, touchTitle, touchSubtitle, attachTitle] {
        touchTitle->setText(text("Chạm vân tay để mở nhanh"));
        touchSubtitle->setText(text("Bảo vệ trực tiếp bởi chip bảo mật TPM"));
        touchIDCard_->setAccessibleName(touchTitle->text());
        attachTitle->setText(text("Đính kèm tệp chìa khóa .pxkey (nếu kho có cài)"));
        attachKeyfile_->setAccessibleName(attachTitle->text());
    });
    unlockForm_ = form;
    return form;
}

// Brings the form in line with the session and the view's state. It changes no input, so it can be
// called after any change.
void UnlockAndSetupView::refreshUnlockForm() {
    // isBusy_ marks an attempt started from this view, while the session's flag also covers one it
    // is running on its own account. Either blocks the buttons, but the title below changes for
    // isBusy_ alone.
    const bool busy = isBusy_ || parts_.unlock.isUnlockInProgress();
    touchIDCard_->setVisible(parts_.unlock.hasTouchIDEnrolled());
    touchIDCard_->setEnabled(!busy);
    // The attach link and the key-file row replace each other. The row appears here only with a
    // file chosen, so its hint is not seen in this form; the link does that job.
    attachKeyfile_->setVisible(!keyfileURL_);
    unlockKeyfileRow_->widget->setVisible(keyfileURL_.has_value());
    showKeyfile(*unlockKeyfileRow_, keyfileURL_, false);
    unlockButton_->setTitle(isBusy_ ? QStringLiteral("Đang giải mã Argon2id...")
                                    : QStringLiteral("Mở khóa Kho Bảo mật"));
    unlockButton_->setDisabled(busy || unlockPassword_->text().isEmpty());
}

// The common gate of all four trigger methods. It keeps a second attempt from starting while one
// is running, also when the request comes from a key press and not from a button that refresh has
// disabled.
bool UnlockAndSetupView::canSubmit() const {
    return !isBusy_ && !parts_.unlock.isUnlockInProgress();
}

// Ends an unlock or a creation attempt, with three outcomes: a real error is stored for display, a
// superseded request leaves no message, and success runs onSuccess if there is one. Each of them
// lifts the busy state last, so the form becomes usable again whatever happened.
void UnlockAndSetupView::finishAttempt(const std::exception_ptr& error,
                                       const std::function<void()>& onSuccess) {
    // A request the session dropped (the vault was locked or switched) shows nothing.
    if (error && !pelisk::isSuperseded(error))
        localError_ = QString::fromStdString(pelisk::errorText(error));
    else if (!error && onSuccess)
        onSuccess();
    setBusy(false);
}

// Hands the password and the optional key-file path to the session and returns; the result comes
// back through finishAttempt. On success the password fields are emptied, while after an error the
// typed text stays so the user can correct it.
void UnlockAndSetupView::triggerPasswordUnlock() {
    if (unlockPassword_->text().isEmpty() || !canSubmit()) return;
    localError_.reset();
    // Set before the call so that the busy state is already in place if the callback runs. Setting
    // it afterwards could leave the form locked after a finished attempt.
    setBusy(true);
    QPointer<UnlockAndSetupView> self(this);
    const bool started = parts_.unlock.unlockWithPassword(
        secretUtf8(unlockPassword_->text()), keyfileURL_, [self](std::exception_ptr error) {
            // The inner lambda may hold the plain pointer v because finishAttempt runs it at once
            // and does not store it.
            if (UnlockAndSetupView* v = self.data()) v->finishAttempt(error, [v] { v->clearPasswords(); });
        });
    // When the session refuses to start, the busy state has to be lifted here, since the form
    // would otherwise wait for a result.
    if (!started) setBusy(false);
}

void UnlockAndSetupView::triggerTouchID() {
    if (!canSubmit()) return;
    localError_.reset();
    setBusy(true);
    QPointer<UnlockAndSetupView> self(this);
    const bool started = parts_.unlock.unlockWithTouchID([self](std::exception_ptr error) {
        // The empty function tests false in finishAttempt, so success merely ends the busy state.
        // No password and no key-file path take part in this kind of unlock.
        if (UnlockAndSetupView* v = self.data()) v->finishAttempt(error, {});
    });
    if (!started) setBusy(false);
}

// Each form keeps its own password: a copy of the unlock field in the create
// form would be one more place the master password lives in memory.
void UnlockAndSetupView::syncPassword(LiquidGlassPasswordField*) {
    refresh();
}

// Empties the fields of the unlock and create forms after a successful attempt in either. The
// recovery form's codes and password are not included; triggerShamirRecovery clears those itself.
void UnlockAndSetupView::clearPasswords() {
    unlockPassword_->setText({});
    masterPassword_->setText({});
    confirmPassword_->setText({});
    decoyPassword_->setText({});
}

// ---- create form ----

QWidget* UnlockAndSetupView::createVaultGlassForm() {
    // Lays out the form from top to bottom: master password with strength bar, confirmation,
    // fingerprint toggle, advanced options, replacement question and create button. Which of these
    // are visible is decided in refreshCreateForm.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("createVaultForm"));
    auto* column = formColumn(form, 14);

    // Makes a captioned group and returns its layout without a parent. addLayout on the column
    // takes ownership later, and the caption goes back through the reference for the retranslator.
    auto section = [](QLabel*& caption) {
        auto* box = new QVBoxLayout;
        box->setSpacing(8);
        caption = plainLabel(12.5, QFont::DemiBold, white(0.85));
        caption->setWordWrap(true);
        box->addWidget(caption);
        return box;
    };
    QLabel* masterCaption = nullptr;
    auto* master = section(masterCaption);
    masterPassword_ = new LiquidGlassPasswordField(
        QStringLiteral("Nhập mật khẩu chủ (tối thiểu 8 ký tự, bấm 👁 để xem)"),
        QStringLiteral("key.fill"));
    masterPassword_->setObjectName(QStringLiteral("masterPasswordField"));
    connect(masterPassword_, &LiquidGlassPasswordField::edited, this,
            [this] { syncPassword(masterPassword_); });
    master->addWidget(masterPassword_);
    strengthBar_ = new LiquidStrengthBar;
    strengthBar_->setObjectName(QStringLiteral("strengthBar"));
    master->addWidget(strengthBar_);
    column->addLayout(master);

    QLabel* confirmCaption = nullptr;
    auto* confirm = section(confirmCaption);
    confirmPassword_ =
        new LiquidGlassPasswordField(QStringLiteral("Nhập lại chính xác Master Password"),
                                     QStringLiteral("checkmark.shield.fill"), std::nullopt, [this] {
                                         // This path bypasses the create button and its disabled
                                         // state, so it has to test canCreate itself.
                                         if (canCreate()) triggerCreateVault();
                                     });
    confirmPassword_->setObjectName(QStringLiteral("confirmPasswordField"));
    connect(confirmPassword_, &LiquidGlassPasswordField::edited, this, &UnlockAndSetupView::refresh);
    confirm->addWidget(confirmPassword_);
    column->addLayout(confirm);

    touchIDToggle_ = new GlassToggleRow(
        QStringLiteral("Mở nhanh bằng vân tay cho những lần sau"),
        QStringLiteral("Khóa bọc trong chip phần cứng, tự hủy nếu có vân tay lạ thêm vào máy tính"),
        QStringLiteral("touchid"));
    touchIDToggle_->setObjectName(QStringLiteral("touchIDToggle"));
    touchIDToggle_->setChecked(true);
    column->addWidget(touchIDToggle_);
    touchIDNote_ = plainLabel(11, QFont::Normal, white(0.6));
    touchIDNote_->setObjectName(QStringLiteral("touchIDEnrolmentNote"));
    touchIDNote_->setWordWrap(true);
    column->addWidget(touchIDNote_);

    auto* advanced = new QVBoxLayout;
    advanced->setSpacing(10);
    advancedButton_ = new GlassShapeButton(6, Qt::transparent, Qt::transparent);
    advancedButton_->setObjectName(QStringLiteral("advancedOptionsButton"));
    advancedButton_->row()->setSpacing(6);
    advancedSymbol_ = new PeliskSymbolView(QStringLiteral("slider.horizontal.3"), 12.5, accentGold());
    advancedSymbol_->setObjectName(QStringLiteral("advancedOptionsSymbol"));
    advancedButton_->row()->addWidget(advancedSymbol_);
    QLabel* advancedTitle = plainLabel(12, QFont::DemiBold, white(0.78));
    advancedTitle->setWordWrap(true);
    advancedButton_->row()->addWidget(advancedTitle, 1);
    connect(advancedButton_, &QAbstractButton::clicked, this, [this] {
        // Only the flag is flipped here; refreshCreateForm reads it to choose the symbol and to
        // show or hide the box.
        showAdvancedCreationOptions_ = !showAdvancedCreationOptions_;
        refresh();
    });
    advanced->addWidget(advancedButton_);
    advancedBox_ = new GlassShapeFrame(14, black(0.2), white(0.1), nullptr, true);
    advancedBox_->setObjectName(QStringLiteral("advancedOptionsBox"));
    advancedBox_->box()->setContentsMargins(12, 12, 12, 12);
    advancedBox_->box()->setSpacing(10);
    createKeyfileRow_ = keyfileGlassPillRow(true);
    createKeyfileRow_->widget->setObjectName(QStringLiteral("createKeyfileRow"));
    advancedBox_->box()->addWidget(createKeyfileRow_->widget);
    decoyToggle_ =
        new GlassToggleRow(QStringLiteral("Kích hoạt Hầm Mồi nhử (Decoy Password)"),
                           QStringLiteral("Nhập mật khẩu phụ khi bị ép kiểm tra sẽ mở ra kho mồi nhử vô hại"),
                           QStringLiteral("theatermasks.fill"));
    decoyToggle_->setObjectName(QStringLiteral("decoyToggle"));
    connect(decoyToggle_, &QAbstractButton::toggled, this, &UnlockAndSetupView::refresh);
    advancedBox_->box()->addWidget(decoyToggle_);
    // No edited handler is connected because this field has no part in canCreate. Its content is
    // examined when triggerCreateVault runs.
    decoyPassword_ = new LiquidGlassPasswordField(QStringLiteral("Đặt Mật khẩu Mồi nhử (khác mật khẩu thật)"),
                                                  QStringLiteral("theatermasks.fill"));
    decoyPassword_->setObjectName(QStringLiteral("decoyPasswordField"));
    advancedBox_->box()->addWidget(decoyPassword_);
    advanced->addWidget(advancedBox_);
    column->addLayout(advanced);

    // Asked before an existing file at the vault's place is replaced.
    replaceQuestion_ = new GlassShapeFrame(12, PeliskTheme::rgb(0.97, 0.78, 0.25, 0.1),
                                           PeliskTheme::rgb(0.97, 0.78, 0.25, 0.4), nullptr, true);
    replaceQuestion_->setObjectName(QStringLiteral("replaceConfirmation"));
    replaceQuestion_->box()->setContentsMargins(12, 12, 12, 12);
    replaceQuestion_->box()->setSpacing(10);
    auto* questionRow = new QHBoxLayout;
    questionRow->setSpacing(10);
    questionRow->addWidget(new PeliskSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                                PeliskTheme::rgb(0.97, 0.78, 0.25)),
                           0, Qt::AlignTop);
    // This text is left out of the retranslator below because it contains the vault's path.
    // refreshCreateForm composes it whenever a question is pending.
    replaceQuestionText_ = plainLabel(12.5, QFont::Medium, white(0.9));
    replaceQuestionText_->setObjectName(QStringLiteral("replaceConfirmationText"));
    replaceQuestionText_->setWordWrap(true);
    questionRow->addWidget(replaceQuestionText_, 1);
    replaceQuestion_->box()->addLayout(questionRow);
    auto* answers = new QHBoxLayout;
    answers->addStretch(1);
    auto* cancelReplace = new GlassMiniButton(QStringLiteral("Hủy"));
    cancelReplace->setObjectName(QStringLiteral("cancelReplaceButton"));
    // Withdrawing the question leaves the passwords and options as they were, and the existing
    // file is not touched.
    connect(cancelReplace, &QAbstractButton::clicked, this, [this] {
        replaceQuestionFor_.reset();
        refresh();
    });
    answers->addWidget(cancelReplace);
    auto* confirmReplace = new GlassMiniButton(QStringLiteral("Thay thế kho cũ"));
    confirmReplace->setObjectName(QStringLiteral("confirmReplaceButton"));
    confirmReplace->setColors(PeliskTheme::rgb(1, 0.45, 0.45, 0.22), PeliskTheme::rgb(1, 0.45, 0.45, 0.5));
    connect(confirmReplace, &QAbstractButton::clicked, this, [this] {
        // The confirmation names one path and lasts for one call. It is copied before the question
        // is cleared, and the question is cleared before the call so that triggerCreateVault can
        // ask anew if the vault's path has changed. Resetting it afterwards makes the next
        // creation over an existing file ask again.
        replaceConfirmedFor_ = replaceQuestionFor_;
        replaceQuestionFor_.reset();
        triggerCreateVault();
        replaceConfirmedFor_.reset();
    });
    answers->addWidget(confirmReplace);
    replaceQuestion_->box()->addLayout(answers);
    column->addWidget(replaceQuestion_);

    createButton_ =
        new LiquidGlassPrimaryButton(QStringLiteral("Tạo Kho Bảo mật Pelisk"), QStringLiteral("sparkles"),
                                     true, [this] { triggerCreateVault(); });
    createButton_->setObjectName(QStringLiteral("createVaultButton"));
    column->addWidget(createButton_);

    retranslators_.push_back(
        [this, masterCaption, confirmCaption, advancedTitle, cancelReplace, confirmReplace] {
            masterCaption->setText(text("Mật khẩu Chủ (Master Password)"));
            confirmCaption->setText(text("Xác nhận lại Mật khẩu Chủ"));
            advancedTitle->setText(text("Tùy chọn bảo mật nâng cao (Keyfile USB & Hầm Mồi nhử)"));
            advancedButton_->setAccessibleName(advancedTitle->text());
            touchIDToggle_->retranslate();
            touchIDNote_->setText(
                text("Khóa trong TPM không cần mật khẩu: mọi chương trình chạy dưới tài khoản của bạn và "
                     "dùng được TPM đều mở được kho mà không cần vân tay."));
            decoyToggle_->retranslate();
            cancelReplace->retranslate();
            confirmReplace->retranslate();
        });
    createForm_ = form;
    return form;
}

// Requires the minimum length and an exact match with the confirmation. Length is taken from
// graphemeCount, not from QString's count of UTF-16 units. For plain letters, 7 matching
// characters give false and 8 give true.
bool UnlockAndSetupView::canCreate() const {
    const QString password = masterPassword_->text();
    return graphemeCount(password) >= minimumPasswordLength && password == confirmPassword_->text();
}

// Derives what the create form shows from the fields, the toggles, the shared key file and the
// session. It runs after edits, so it must stay cheap and must not start any work.
void UnlockAndSetupView::refreshCreateForm() {
    const QString password = masterPassword_->text();
    strengthBar_->setVisible(!password.isEmpty());
    if (!password.isEmpty()) strengthBar_->setPassword(password);
    const QString confirmation = confirmPassword_->text();
    // An empty confirmation gets no badge, so the user is not told of a mismatch before typing.
    // With the password abcdefgh, the confirmation abcd gives the red badge and abcdefgh the green
    // one.
    if (confirmation.isEmpty())
        confirmPassword_->setTrailingBadge(std::nullopt);
    else if (confirmation == password)
        confirmPassword_->setTrailingBadge({{QStringLiteral("Đã khớp"), PeliskTheme::rgb(0.25, 0.9, 0.55)}});
    else
        confirmPassword_->setTrailingBadge(
            {{QStringLiteral("Chưa khớp"), PeliskTheme::rgb(1.0, 0.45, 0.45)}});
    touchIDToggle_->setVisible(biometricsAvailable_);
    touchIDNote_->setVisible(biometricsAvailable_);
    advancedSymbol_->setSymbol(showAdvancedCreationOptions_ ? QStringLiteral("chevron.down.circle.fill")
                                                            : QStringLiteral("slider.horizontal.3"));
    // Collapsing the box only hides it. A chosen key file and a checked decoy toggle keep their
    // values, and triggerCreateVault still uses them.
    advancedBox_->setVisible(showAdvancedCreationOptions_);
    showKeyfile(*createKeyfileRow_, keyfileURL_, mode_ == ScreenMode::createNew);
    decoyPassword_->setVisible(decoyToggle_->isChecked());

    // A question belongs to the path it was asked for. If the vault's location has changed since,
    // it is dropped before the lines below show it, so the user cannot confirm the replacement of
    // a file that is no longer the target.
    if (replaceQuestionFor_ && *replaceQuestionFor_ != parts_.unlock.currentVaultURL())
        replaceQuestionFor_.reset();
    replaceQuestion_->setVisible(replaceQuestionFor_.has_value());
    // The path is inserted after the text lookup, so each translation of this sentence must keep
    // the %1 placeholder.
    if (replaceQuestionFor_)
        replaceQuestionText_->setText(text("Đã có một tệp tại %1. Tạo kho mới sẽ thay thế tệp này, mọi mục "
                                           "trong kho cũ sẽ mất vĩnh viễn.")
                                          .arg(qStringFromPath(*replaceQuestionFor_)));
    createButton_->setTitle(isBusy_ ? QStringLiteral("Đang rèn khóa Argon2id (128 MB RAM)...")
                                    : QStringLiteral("Tạo Kho Bảo mật Pelisk"));
    createButton_->setDisabled(isBusy_ || parts_.unlock.isUnlockInProgress() || !canCreate());
}

// Checks the input, asks about an existing file, and only then starts the creation. The early
// returns all come before setBusy(true), so the form stays usable while an error or the
// replacement question is on display.
void UnlockAndSetupView::triggerCreateVault() {
    if (!canSubmit()) return;
    localError_.reset();
    const QString password = masterPassword_->text();
    if (password != confirmPassword_->text()) {
        setLocalError(QString::fromUtf8(UnlockTexts::confirmationMismatch));
        return;
    }
    const bool withDecoy = decoyToggle_->isChecked();
    // The two passwords must differ, because the one typed at unlock decides which vault opens.
    if (withDecoy && decoyPassword_->text() == password) {
        setLocalError(QString::fromUtf8(UnlockTexts::decoyEqualsMaster));
        return;
    }
    // Read once, so the path that is checked for an existing file, named in the question and
    // passed to createVault is the same one.
    const fs::path target = parts_.unlock.currentVaultURL();
    std::error_code ec;
    // symlink_status does not follow links, so a link whose destination is missing still counts as
    // an existing file. An empty replaceConfirmedFor_ compares unequal to any path: the first
    // press sets the question and returns, and the confirm button calls again with the same path
    // stored, which lets the creation go on.
    if (fs::exists(fs::symlink_status(target, ec)) && replaceConfirmedFor_ != target) {
        // Creating replaces whatever is there: the user names it first.
        replaceQuestionFor_ = target;
        refresh();
        return;
    }
    std::optional<std::string> decoy;
    // decoy holds a value only if the toggle is on and the field has text; otherwise the session
    // receives nullopt.
    if (withDecoy && !decoyPassword_->text().isEmpty()) decoy = secretUtf8(decoyPassword_->text());
    setBusy(true);
    QPointer<UnlockAndSetupView> self(this);
    const bool started =
        parts_.unlock.createVault(target, secretUtf8(password), keyfileURL_, std::move(decoy),
                                  touchIDToggle_->isChecked(), [self](std::exception_ptr error) {
                                      if (UnlockAndSetupView* v = self.data())
                                          v->finishAttempt(error, [v] { v->clearPasswords(); });
                                  });
    if (!started) setBusy(false);
}

// ---- recovery form ----

QWidget* UnlockAndSetupView::shamirRecoveryGlassForm() {
    // Collects two share codes and a new master password. There is no key-file row in this form,
    // although a key file chosen in another form is still passed along when recovery starts.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("recoveryForm"));
    auto* column = formColumn(form, 12);
    QLabel* intro = plainLabel(12, QFont::Normal, white(0.68));
    intro->setObjectName(QStringLiteral("recoveryIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);
    shareToken1_ = new LiquidGlassTextField(QStringLiteral("Mã Phiếu cứu hộ thứ 1 (PLX1-...)"),
                                            QStringLiteral("1.circle.fill"), true);
    shareToken1_->setObjectName(QStringLiteral("shareToken1Field"));
    shareToken2_ = new LiquidGlassTextField(QStringLiteral("Mã Phiếu cứu hộ thứ 2 (PLX1-...)"),
                                            QStringLiteral("2.circle.fill"), true);
    shareToken2_->setObjectName(QStringLiteral("shareToken2Field"));
    recoveryPassword_ =
        new LiquidGlassPasswordField(QStringLiteral("Đặt Master Password mới (tối thiểu 8 ký tự)"),
                                     QStringLiteral("key.radiowaves.forward.fill"));
    recoveryPassword_->setObjectName(QStringLiteral("recoveryPasswordField"));
    // Both code fields refresh on each edit, since the recover button depends on neither of them
    // being empty.
    for (auto* field : {shareToken1_, shareToken2_}) {
        connect(field, &LiquidGlassTextField::edited, this, &UnlockAndSetupView::refresh);
        column->addWidget(field);
    }
    connect(recoveryPassword_, &LiquidGlassPasswordField::edited, this, &UnlockAndSetupView::refresh);
    column->addWidget(recoveryPassword_);
    recoverButton_ = new LiquidGlassPrimaryButton(QStringLiteral("Khôi phục Kho & Đặt Mật khẩu Mới"),
                                                  QStringLiteral("checkmark.shield.fill"), true,
                                                  [this] { triggerShamirRecovery(); });
    recoverButton_->setObjectName(QStringLiteral("recoverButton"));
    column->addWidget(recoverButton_);
    retranslators_.push_back([this, intro] {
        intro->setText(
            text("Nhập mã từ bất kỳ 2 trong 3 phiếu PDF Di chúc số của bạn để tái tạo khóa gốc và đặt Master "
                 "Password mới:"));
    });
    recoveryForm_ = form;
    return form;
}

// Tests that both codes are present and that the new password is long enough. The format of the
// codes is not examined here, so a mistyped code passes this test and fails later in the session.
bool UnlockAndSetupView::canRecover() const {
    return !shareToken1_->text().isEmpty() && !shareToken2_->text().isEmpty() &&
           graphemeCount(recoveryPassword_->text()) >= minimumPasswordLength;
}

// The title stays the same during an attempt, unlike those of the unlock and create buttons; the
// busy state shows only in the disabled button.
void UnlockAndSetupView::refreshRecoveryForm() {
    recoverButton_->setDisabled(isBusy_ || parts_.unlock.isUnlockInProgress() || !canRecover());
}

// Sends both codes, the new password and the shared key-file path to the session. canRecover is
// repeated here so that the method holds its own precondition and does not rely on the button
// being disabled.
void UnlockAndSetupView::triggerShamirRecovery() {
    if (!canSubmit() || !canRecover()) return;
    localError_.reset();
    std::vector<std::string> codes;
    codes.reserve(2);
    // The codes are passed in the order of the fields, the first field's code at index 0.
    codes.push_back(secretUtf8(shareToken1_->text()));
    codes.push_back(secretUtf8(shareToken2_->text()));
    QPointer<UnlockAndSetupView> self(this);
    setBusy(true);
    // The session decodes, recombines, rewrites the slot and unlocks; its
    // failures reach the banner through the alert.
    const bool started =
        parts_.unlock.recoverWithShares(std::move(codes), secretUtf8(recoveryPassword_->text()), keyfileURL_,
                                        [self](std::exception_ptr error) {
                                            UnlockAndSetupView* v = self.data();
                                            if (v == nullptr) return;
                                            // finishAttempt is not used here because it would
                                            // store the error in localError_ as well. The codes
                                            // and the password are cleared on success alone, so
                                            // after a failure the user can correct one code
                                            // without typing the other again.
                                            if (!error) {
                                                v->shareToken1_->setText({});
                                                v->shareToken2_->setText({});
                                                v->recoveryPassword_->setText({});
                                            }
                                            // Runs after success and failure alike, as the form
                                            // would otherwise stay locked once the session has
                                            // answered.
                                            v->setBusy(false);
                                        });
    if (!started) setBusy(false);
}

}  // namespace pelisk
