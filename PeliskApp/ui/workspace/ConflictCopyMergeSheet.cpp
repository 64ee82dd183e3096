/*
 * Asks for a conflict copy's own password, and for its key file if it has one, and hands both to
 * SyncService, which answers through a callback. The constructor makes the widgets mostly without
 * text; retranslate() fills them in and runs again when the locale changes. Pressing the confirm
 * button takes the password out of the field and starts a merge, one at a time. Success or a lock
 * of the vault closes the sheet.
 */
#include "ui/workspace/ConflictCopyMergeSheet.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/SessionErrors.hpp"
#include "session/SyncService.hpp"
#include "session/UnlockService.hpp"
#include "ui/FileChooser.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/item/ItemRows.hpp"

namespace pelisk {

using namespace itempage;

namespace {
constexpr int kSheetWidth = 480;
}

ConflictCopyMergeSheet::ConflictCopyMergeSheet(UnlockService& unlock, SyncService& sync,
                                               std::function<FileChooser*()> files,
                                               std::filesystem::path copy, QWidget* parent)
    : QDialog(parent), unlock_(unlock), sync_(sync), files_(std::move(files)), copy_(std::move(copy)) {
    setObjectName(QStringLiteral("conflictCopyMergeSheet"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kSheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    QFont headline = font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title_ = plainLabel({}, headline, QStringLiteral("conflictCopyMergeTitle"), this);
    title_->setWordWrap(true);
    column->addWidget(title_);

    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    explanation_ = plainLabel({}, caption, QStringLiteral("conflictCopyMergeExplanation"), this);
    explanation_->setWordWrap(true);
    setTextColor(explanation_, secondaryColor(this));
    column->addWidget(explanation_);

    password_ = new PeliskLabeledSecretField(QStringLiteral("Mật khẩu của bản sao"),
                                             QStringLiteral("Master Password..."), this);
    password_->setObjectName(QStringLiteral("conflictCopyPassword"));
    column->addWidget(password_);

    auto* keyRow = new QHBoxLayout;
    keyfileLabel_ = plainLabel({}, caption, QStringLiteral("conflictCopyKeyfileLabel"), this);
    keyfileLabel_->setWordWrap(true);
    keyRow->addWidget(keyfileLabel_, 1);
    chooseKey_ =
        actionButton({}, QStringLiteral("conflictCopyKeyfileButton"), QStringLiteral("key.fill"), this);
    // The chooser answers later and the sheet deletes itself on close, so the answer goes through
    // a QPointer that reads null once the sheet is gone. A cancelled choice leaves the earlier key
    // file in place.
    QPointer<ConflictCopyMergeSheet> self(this);
    connect(chooseKey_, &QPushButton::clicked, this, [this, self] {
        // The chooser is fetched on each press and not kept, so one the owner has replaced in the
        // meantime is picked up. The sheet does not own it.
        FileChooser* chooser = files_ ? files_() : nullptr;
        if (chooser == nullptr) return;
        chooser->chooseFileToOpen(this, viewText(this, QStringLiteral("Chọn tệp khóa...")),
                                  [self](std::optional<std::filesystem::path> path) {
                                      ConflictCopyMergeSheet* sheet = self.data();
                                      if (sheet != nullptr && path) sheet->setKeyfilePath(*path);
                                  });
    });
    keyRow->addWidget(chooseKey_);
    column->addLayout(keyRow);

    errorLabel_ = plainLabel({}, caption, QStringLiteral("conflictCopyMergeError"), this);
    errorLabel_->setWordWrap(true);
    setTextColor(errorLabel_, QColor(0xe0, 0x3e, 0x36));
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    auto* buttons = new QHBoxLayout;
    cancel_ = actionButton({}, QStringLiteral("conflictCopyMergeCancelButton"), {}, this);
    // Buttons in a QDialog are auto-default, so a focused Cancel would take over Enter. With this
    // off, Enter there still goes to the dialog's default button.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    confirm_ = actionButton({}, QStringLiteral("conflictCopyMergeConfirmButton"), {}, this);
    confirm_->setDefault(true);
    confirm_->setEnabled(false);
    connect(confirm_, &QPushButton::clicked, this, &ConflictCopyMergeSheet::mergeWithPassword);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    // An edit made while a merge runs must not enable the button, hence the test of merging_
    // beside the one for an empty field.
    connect(password_, &PeliskLabeledSecretField::edited, this,
            [this] { confirm_->setEnabled(!merging_ && !password_->text().isEmpty()); });
    // A lock closes it, as every sheet.
    connect(&unlock_, &UnlockService::isUnlockedChanged, this, [this] {
        if (!unlock_.isUnlocked()) reject();
    });
    // However the sheet closes, the typed password goes with it.
    connect(this, &QDialog::finished, this, [this] { password_->setText(QString()); });
    retranslate();
    password_->input()->setFocus();
}

ConflictCopyMergeSheet::~ConflictCopyMergeSheet() = default;

void ConflictCopyMergeSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) retranslate();
}

void ConflictCopyMergeSheet::retranslate() {
    setWindowTitle(viewText(this, QStringLiteral("Gộp bản sao có mật khẩu riêng")));
    title_->setText(windowTitle());
    explanation_->setText(
        viewText(this,
                 QStringLiteral("Bản sao \"%@\" không mở được bằng khóa của kho đang mở. Nhập "
                                "mật khẩu của chính bản sao đó để gộp các mục của nó vào kho; "
                                "bản sao được xóa khi đã gộp xong."),
                 qs(copy_.filename().string())));
    // With 24 px margins left and right the wrapped text has 480 - 48 = 432 px. The height for
    // that width is reserved, and a change to the margins needs the same change here.
    explanation_->setMinimumHeight(explanation_->heightForWidth(kSheetWidth - 48));
    // keyfile_ goes in by value, so the setter moves from a copy and the choice survives; the call
    // only writes the label again in the current language. setError(error_) below works the same
    // way.
    setKeyfilePath(keyfile_);
    const auto label = [this](QPushButton* button, const QString& key) {
        const QString text = viewText(this, key);
        button->setText(PeliskViewText::shownLiterally(text));
        button->setAccessibleName(text);
    };
    label(chooseKey_, QStringLiteral("Chọn tệp khóa..."));
    label(cancel_, QStringLiteral("Hủy"));
    label(confirm_, QStringLiteral("Gộp bản sao xung đột"));
    setError(error_);
}

void ConflictCopyMergeSheet::setKeyfilePath(std::optional<std::filesystem::path> path) {
    keyfile_ = std::move(path);
    keyfileLabel_->setText(keyfile_ ? qs(keyfile_->filename().string())
                                    : viewText(this, QStringLiteral("Tệp khóa của bản sao (nếu bản sao dùng "
                                                                    "tệp khóa)")));
}

void ConflictCopyMergeSheet::setError(std::optional<std::string> text) {
    error_ = std::move(text);
    // The session's text is the key; the sheet shows it in its own language.
    errorLabel_->setText(error_ ? PeliskViewText::lookupMessage(qs(*error_), this) : QString());
    errorLabel_->setVisible(error_.has_value());
}

void ConflictCopyMergeSheet::mergeWithPassword() {
    // The method is public, so it tests for a running merge, and below for an empty password,
    // without relying on the button's state.
    if (merging_) return;
    std::string typed = password_->text().toStdString();
    // The field is emptied at once, so a refused password has to be typed again, while keyfile_
    // stays for the next try.
    password_->setText(QString());
    confirm_->setEnabled(false);
    if (typed.empty()) return;
    setError(std::nullopt);
    QPointer<ConflictCopyMergeSheet> self(this);
    // Set before the call: if the callback ran before the call returned, setting the flag
    // afterwards would leave it on and block every further try.
    merging_ = true;
    const bool started = sync_.mergeOfferedConflictCopyWithPassword(
        std::move(typed), keyfile_, [self](std::exception_ptr error) {
            ConflictCopyMergeSheet* sheet = self.data();
            if (sheet == nullptr) return;
            sheet->merging_ = false;
            emit sheet->mergeFinished();
            // An error that isSuperseded() recognises closes the sheet without a message; other
            // errors are shown and leave it open.
            if (!error) {
                sheet->accept();
            } else if (!isSuperseded(error)) {
                sheet->setError(errorText(error));
            } else {
                sheet->reject();
            }
        });
    if (!started) merging_ = false;
}

}  // namespace pelisk
