#include "ui/item/PlaintextExportGate.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/SessionErrors.hpp"
#include "session/TransferService.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/item/ItemPageServices.hpp"
#include "ui/item/ItemRows.hpp"

namespace pelisk {

using namespace itempage;

namespace {

// "**bold**" of a view text, the rest escaped.
QString emphasised(const QString& text) {
    QString out;
    const QStringList parts = text.split(QStringLiteral("**"));
    for (int i = 0; i < parts.size(); ++i) {
        const QString piece = parts[i].toHtmlEscaped();
        out += (i % 2 == 1) ? QStringLiteral("<b>") + piece + QStringLiteral("</b>") : piece;
    }
    return out;
}

}  // namespace

QString PlaintextExportGate::proposedFileName(PlaintextExportFormat format) {
    return format == PlaintextExportFormat::csv ? QStringLiteral("Pelisk_Plaintext.csv")
                                                : QStringLiteral("Pelisk_Plaintext.json");
}

PlaintextExportGate::PlaintextExportGate(TransferService& transfers, PlaintextExportFormat format,
                                         std::shared_ptr<ItemFilePicker> files, QWidget* parent)
    : QDialog(parent), transfers_(transfers), format_(format), files_(std::move(files)) {
    if (!files_) files_ = defaultItemPageServices().files;
    setObjectName(QStringLiteral("plaintextExportGate"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* symbol =
        new PeliskSymbolView(QStringLiteral("exclamationmark.lock.fill"), 22, QColor(0xe0, 0x3e, 0x36), this);
    symbol->setObjectName(QStringLiteral("exportGateSymbol"));
    header->addWidget(symbol);
    QFont headline = font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    auto* title = plainLabel({}, headline, QStringLiteral("exportGateTitle"), this);
    title_ = title;
    title->setWordWrap(true);
    header->addWidget(title, 1);
    column->addLayout(header);

    auto* warning = new QLabel(this);
    warning->setObjectName(QStringLiteral("exportGateWarning"));
    warning->setTextFormat(Qt::RichText);
    warning->setWordWrap(true);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    warning->setFont(caption);
    setTextColor(warning, secondaryColor(this));
    warning_ = warning;
    column->addWidget(warning);

    password_ =
        new PeliskLabeledSecretField(QStringLiteral("Nhập Master Password của Kho để mở chốt xuất dữ liệu"),
                                     QStringLiteral("Master Password..."), this);
    password_->setObjectName(QStringLiteral("exportGatePassword"));
    column->addWidget(password_);

    // A vault sealed with a key file needs it for the re-check too.
    auto* keyRow = new QHBoxLayout;
    keyfileLabel_ = plainLabel({}, caption, QStringLiteral("exportGateKeyfileLabel"), this);
    keyfileLabel_->setWordWrap(true);
    keyRow->addWidget(keyfileLabel_, 1);
    auto* chooseKey =
        actionButton({}, QStringLiteral("exportGateKeyfileButton"), QStringLiteral("key.fill"), this);
    chooseKey_ = chooseKey;
    QPointer<PlaintextExportGate> self(this);
    connect(chooseKey, &QPushButton::clicked, this, [this, self] {
        files_->chooseFileToOpen(this, viewText(this, QStringLiteral("Chọn tệp khóa...")),
                                 [self](std::optional<std::filesystem::path> path) {
                                     PlaintextExportGate* g = self.data();
                                     if (g != nullptr && path) g->setKeyfilePath(*path);
                                 });
    });
    keyRow->addWidget(chooseKey);
    column->addLayout(keyRow);

    error_ = plainLabel({}, caption, QStringLiteral("exportGateError"), this);
    error_->setWordWrap(true);
    setTextColor(error_, QColor(0xe0, 0x3e, 0x36));
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = actionButton({}, QStringLiteral("exportGateCancelButton"), {}, this);
    cancel_ = cancel;
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        password_->setText(QString());
        reject();
        deleteLater();
    });
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    confirm_ = actionButton({}, QStringLiteral("exportGateConfirmButton"), {}, this);
    confirm_->setAutoDefault(false);
    confirm_->setStyleSheet(
        QStringLiteral("QPushButton { background: #d03a30; color: white; border-radius: 6px; "
                       "padding: 4px 12px; } QPushButton:disabled { background: #7a4a46; color: #ccc; }"));
    confirm_->setEnabled(false);
    connect(confirm_, &QPushButton::clicked, this,
            &PlaintextExportGate::verifyMasterPasswordAndExportPlaintext);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    connect(password_, &PeliskLabeledSecretField::edited, this,
            [this] { confirm_->setEnabled(!verifying_ && !password_->text().isEmpty()); });
    // The system closing the sheet (Escape) empties the field as Cancel does.
    connect(this, &QDialog::rejected, this, [this] { password_->setText(QString()); });
    retranslate();
}

void PlaintextExportGate::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) retranslate();
}

void PlaintextExportGate::retranslate() {
    const bool csv = format_ == PlaintextExportFormat::csv;
    const QString name = csv ? QStringLiteral("CSV") : QStringLiteral("JSON");
    setWindowTitle(viewText(this, QStringLiteral("Cảnh báo: Xuất Dữ liệu Văn bản Rõ (%@)"), name));
    title_->setText(windowTitle());
    warning_->setText(
        emphasised(viewText(this,
                            QStringLiteral("Tệp %@ xuất ra sẽ KHÔNG còn lớp mã hóa AES-256-GCM. Để ngăn chặn "
                                           "kẻ gian lợi dụng lúc máy đang mở "
                                           "khóa để trích xuất mật khẩu, bạn bắt buộc phải xác nhận lại "
                                           "**Master Password của Kho** (mật khẩu "
                                           "mở màn hình máy tính không thể vượt qua chốt chặn này)."),
                            csv ? QStringLiteral(".csv") : QStringLiteral(".json"))));
    // Wrapped text in a sheet of fixed width: its height follows that width.
    warning_->setMinimumHeight(warning_->heightForWidth(480 - 48));
    setKeyfilePath(keyfile_);
    const auto label = [this](QPushButton* button, const QString& text) {
        button->setText(PeliskViewText::shownLiterally(text));
        button->setAccessibleName(text);
    };
    label(chooseKey_, viewText(this, QStringLiteral("Chọn tệp khóa...")));
    label(cancel_, viewText(this, QStringLiteral("Hủy")));
    label(confirm_, viewText(this, QStringLiteral("Xác thực & Xuất %@"), name));
}

PlaintextExportGate::~PlaintextExportGate() = default;

void PlaintextExportGate::setKeyfilePath(std::optional<std::filesystem::path> path) {
    keyfile_ = std::move(path);
    keyfileLabel_->setText(keyfile_
                               ? qs(keyfile_->filename().string())
                               : viewText(this, QStringLiteral("Tệp khóa của Kho (nếu Kho dùng tệp khóa)")));
}

void PlaintextExportGate::setError(std::optional<std::string> text) {
    exportAuthError_ = std::move(text);
    // The session's text is the key; the gate shows it in its own language.
    error_->setText(exportAuthError_ ? PeliskViewText::lookupMessage(qs(*exportAuthError_), this)
                                     : QString());
    error_->setVisible(exportAuthError_.has_value());
}

void PlaintextExportGate::verifyMasterPasswordAndExportPlaintext() {
    if (verifying_) return;
    setError(std::nullopt);
    std::string typed = password_->text().toStdString();
    password_->setText(QString());
    confirm_->setEnabled(false);
    if (typed.empty()) return;
    QPointer<PlaintextExportGate> self(this);
    verifying_ = true;
    // The session re-checks the password (and key file) on its worker and asks for step-up.
    const bool started =
        transfers_.approvePlaintextExport(std::move(typed), keyfile_, [self](std::exception_ptr error) {
            PlaintextExportGate* g = self.data();
            if (g == nullptr) return;
            g->verifying_ = false;
            if (error) {
                if (!isSuperseded(error)) g->setError(errorText(error));
                return;
            }
            g->approved();
        });
    if (!started) verifying_ = false;
}

void PlaintextExportGate::approved() {
    const auto epoch = transfers_.sessionEpoch();
    // The sheet closes before the save chooser shows; the gate itself lives
    // on until the chooser answers.
    hide();
    setResult(QDialog::Accepted);
    QPointer<PlaintextExportGate> self(this);
    files_->chooseFileToSave(parentWidget(), {}, proposedFileName(format_),
                             [self, epoch](std::optional<std::filesystem::path> path) {
                                 PlaintextExportGate* g = self.data();
                                 if (g == nullptr) return;
                                 if (path) {
                                     g->writeExport(*path, epoch);
                                 } else {
                                     g->deleteLater();
                                 }
                             });
}

void PlaintextExportGate::writeExport(const std::filesystem::path& target, std::uint64_t approvedEpoch) {
    QPointer<PlaintextExportGate> self(this);
    // Written and reported by the session; the gate only waits for the end.
    transfers_.exportPlaintext(format_, target, approvedEpoch, [self](std::exception_ptr) {
        if (PlaintextExportGate* g = self.data()) {
            emit g->exportFinished();
            g->deleteLater();
        }
    });
}

}  // namespace pelisk
