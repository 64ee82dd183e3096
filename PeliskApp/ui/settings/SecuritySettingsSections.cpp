// The sections inside the sheet's boxes: Touch ID, the protection switches and
// the auto-lock picker, the command-line bridge, and the decoy password.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <iterator>

#include "base/Bytes.hpp"
#include "session/SecurityCenterService.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionPreferences.hpp"
#include "session/UnlockService.hpp"
#include "ui/FileChooser.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"
#include "ui/settings/SettingsSheetText.hpp"

namespace pelisk {
namespace {

constexpr int autoLockChoices[] = {1, 3, 5, 15};
constexpr int minimumDecoyLength = 6;
const char* const decoySavedMessage = "Đã kích hoạt Hầm Mồi nhử thành công!";

// The bordered prominent look, tinted gold.
QString prominentStyle(const QString& objectName) {
    const QColor gold = PeliskTheme::bronzeGold();
    const QColor light = PeliskTheme::bronzeLight();
    return QStringLiteral(
               "QPushButton#%1 { background: rgb(%2,%3,%4); color: black; border: none;"
               " border-radius: 6px; padding: 5px 12px; }"
               "QPushButton#%1:hover { background: rgb(%5,%6,%7); }"
               "QPushButton#%1:disabled { background: rgba(%2,%3,%4,90); color: #555; }")
        .arg(objectName)
        .arg(gold.red())
        .arg(gold.green())
        .arg(gold.blue())
        .arg(light.red())
        .arg(light.green())
        .arg(light.blue());
}

QPushButton* prominent(const QString& objectName, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFont(PeliskFonts::system(12.5, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    if (!symbol.isEmpty()) PeliskSymbols::apply(button, symbol, 14, Qt::black);
    button->setStyleSheet(prominentStyle(objectName));
    return button;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QWidget* SecuritySettingsSheetView::toggleRow(QCheckBox* toggle, const QString& titleKey,
                                              const QString& descriptionKey) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    QLabel* title = textLabel(titleKey, true, row);
    title->setObjectName(toggle->objectName() + QStringLiteral("Title"));
    title->setFont(PeliskFonts::system(12.5, QFont::Medium));
    QLabel* description = textLabel(descriptionKey, true, row);
    description->setObjectName(toggle->objectName() + QStringLiteral("Description"));
    description->setFont(PeliskFonts::system(11));
    SettingsSheetText::secondary(description);
    column->addWidget(title);
    column->addWidget(description);
    layout->addLayout(column, 1);
    toggle->setParent(row);
    toggle->setCursor(Qt::PointingHandCursor);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    texts_.push_back(
        [this, toggle, titleKey] { toggle->setAccessibleName(viewText(titleKey).remove(QLatin1Char('`'))); });
    return row;
}

// ---- Touch ID ----

QWidget* SecuritySettingsSheetView::touchIDSection() {
    auto* section = new QWidget;
    auto* row = new QHBoxLayout(section);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    touchTitle_ = new QLabel(section);
    touchTitle_->setObjectName(QStringLiteral("touchIDStatusTitle"));
    touchTitle_->setTextFormat(Qt::PlainText);
    touchTitle_->setWordWrap(true);
    touchTitle_->setFont(PeliskFonts::system(12.5, QFont::DemiBold));
    titleRow->addWidget(touchTitle_, 1);

    auto* badge = new QWidget(section);
    badge->setObjectName(QStringLiteral("touchIDBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setStyleSheet(
        QStringLiteral("QWidget#touchIDBadge { background: rgba(52,199,89,41); border-radius: 9px; }"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 2, 8, 2);
    badgeRow->setSpacing(4);
    const QColor green(0x1E, 0x8E, 0x3E);
    badgeRow->addWidget(new PeliskSymbolView(QStringLiteral("checkmark.circle.fill"), 11, green, badge));
    QLabel* badgeText = textLabel(QStringLiteral("Đang bật"), false, badge);
    badgeText->setObjectName(QStringLiteral("touchIDBadgeText"));
    badgeText->setWordWrap(false);
    badgeText->setFont(PeliskFonts::system(11, QFont::Bold));
    badgeText->setStyleSheet(QStringLiteral("color: rgb(30,142,62);"));
    badgeRow->addWidget(badgeText);
    touchBadge_ = badge;
    titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    // Its text follows the state: refresh() sets it.
    auto* explanation = new QLabel(section);
    explanation->setWordWrap(true);
    explanation->setTextFormat(Qt::PlainText);
    touchExplanation_ = explanation;
    explanation->setObjectName(QStringLiteral("touchIDExplanation"));
    explanation->setFont(PeliskFonts::system(11));
    SettingsSheetText::secondary(explanation);
    column->addWidget(explanation);
    row->addLayout(column, 1);

    touchButton_ = prominent(QStringLiteral("touchIDToggleButton"), QString(), section);
    row->addWidget(touchButton_, 0, Qt::AlignVCenter);
    connect(touchButton_, &QPushButton::clicked, this, &SecuritySettingsSheetView::toggleTouchID);
    return section;
}

void SecuritySettingsSheetView::toggleTouchID() {
    if (parts_.unlock.hasTouchIDEnrolled()) {
        parts_.unlock.disableTouchIDForCurrentVault();
        refresh();
        return;
    }
    if (enrolling_) return;
    enrolling_ = true;
    QPointer<SecuritySettingsSheetView> self(this);
    parts_.unlock.enableTouchIDForCurrentVault([self](std::exception_ptr error) {
        SecuritySettingsSheetView* view = self.data();
        if (view == nullptr) return;
        view->enrolling_ = false;
        // Success is the session's notice; the status line keeps what it showed.
        if (error && !isSuperseded(error)) view->setStatus(errorText(error), true);
        view->refresh();
    });
}

// ---- protection and bridge ----

QWidget* SecuritySettingsSheetView::protectionSection() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const auto divider = [section] {
        auto* line = new QFrame(section);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
        return line;
    };

    screenGuard_ = new QCheckBox;
    screenGuard_->setObjectName(QStringLiteral("screenGuardToggle"));
    column->addWidget(
        toggleRow(screenGuard_, QStringLiteral("Chống quay lén / chụp trộm màn hình"),
                  QStringLiteral("Khi bật, Pelisk xin giữ cửa sổ của mình ngoài các bản quay/chụp màn hình. "
                                 "Trên X11 (và Wayland hiện nay) mọi chương trình vẫn đọc được nội dung "
                                 "cửa sổ: hãy dừng chia sẻ màn hình khi đang mở kho.")));
    connect(screenGuard_, &QCheckBox::toggled, this,
            [this](bool on) { parts_.preferences.setIsScreenCaptureBlocked(on); });
    column->addWidget(divider());

    auto* lockRow = new QWidget(section);
    auto* lockLayout = new QHBoxLayout(lockRow);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    auto* lockText = new QVBoxLayout;
    lockText->setSpacing(2);
    QLabel* lockTitle = textLabel(QStringLiteral("Tự động sập khóa khi rời máy"), false, lockRow);
    lockTitle->setObjectName(QStringLiteral("autoLockTitle"));
    lockTitle->setFont(PeliskFonts::system(12.5, QFont::Medium));
    QLabel* lockDescription =
        textLabel(QStringLiteral("Ngoài ra kho luôn tự khóa ngay lập tức khi bạn gập nắp máy tính "
                                 "xách tay hoặc khóa màn hình."),
                  false, lockRow);
    lockDescription->setObjectName(QStringLiteral("autoLockDescription"));
    lockDescription->setFont(PeliskFonts::system(11));
    SettingsSheetText::secondary(lockDescription);
    lockText->addWidget(lockTitle);
    lockText->addWidget(lockDescription);
    lockLayout->addLayout(lockText, 1);
    autoLock_ = new QComboBox(lockRow);
    autoLock_->setObjectName(QStringLiteral("autoLockPicker"));
    autoLock_->setFixedWidth(130);
    for (int minutes : autoLockChoices) autoLock_->addItem(QString(), minutes);
    texts_.push_back([this] {
        for (int i = 0; i < autoLock_->count(); ++i) {
            const int minutes = autoLock_->itemData(i).toInt();
            autoLock_->setItemText(i, viewText(QStringLiteral("Sau %1 phút").arg(minutes)));
        }
        autoLock_->setAccessibleName(viewText(QStringLiteral("Tự động sập khóa khi rời máy")));
    });
    lockLayout->addWidget(autoLock_, 0, Qt::AlignVCenter);
    connect(autoLock_, &QComboBox::activated, this, [this](int index) {
        const int minutes = autoLock_->itemData(index).toInt();
        if (minutes > 0) parts_.preferences.setAutoLockMinutes(minutes);
    });
    column->addWidget(lockRow);
    column->addWidget(divider());

    purgeBio_ = new QCheckBox;
    purgeBio_->setObjectName(QStringLiteral("purgeBioToggle"));
    column->addWidget(toggleRow(
        purgeBio_, QStringLiteral("Tự tắt mở khóa vân tay nếu bị nhập sai mật khẩu 3 lần liên tiếp"),
        QStringLiteral("Chống kẻ lạ mò mật khẩu trên máy của bạn.")));
    connect(purgeBio_, &QCheckBox::toggled, this,
            [this](bool on) { parts_.preferences.setPurgeTouchIDAfter3Failures(on); });
    return section;
}

QWidget* SecuritySettingsSheetView::bridgeSection() {
    cliSocket_ = new QCheckBox;
    cliSocket_->setObjectName(QStringLiteral("cliSocketToggle"));
    QWidget* row =
        toggleRow(cliSocket_, QStringLiteral("Bật công cụ dòng lệnh Terminal `pelix`"),
                  QStringLiteral("Chỉ bật nếu bạn là Developer muốn chạy `pelix run` để nạp biến .env vào "
                                 "RAM. Người dùng thông thường nên để Tắt."));
    // Whatever changed the box (a click, the keyboard, a screen reader's
    // toggle action); refresh() sets it from the session with signals blocked.
    connect(cliSocket_, &QCheckBox::toggled, this, [this](bool on) {
        parts_.preferences.setIsCLISocketEnabled(on);
        // A server that failed to start has switched the setting off again.
        refresh();
    });
    return row;
}

// ---- recovery sheets ----

QWidget* SecuritySettingsSheetView::recoverySection() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel* explanation = textLabel(
        QStringLiteral(
            "Vì Pelisk không lưu mật khẩu của bạn trên máy chủ để đảm bảo riêng tư tuyệt đối, nếu quên "
            "Master "
            "Password bạn sẽ dùng bộ 3 phiếu PDF này để mở lại kho:\n• Bạn cất 3 phiếu ở 3 nơi khác nhau "
            "(VD: "
            "tủ nhà, người thân, USB).\n• Kẻ gian lấy trộm được 1 phiếu lẻ sẽ KHÔNG đọc được bất kỳ dữ liệu "
            "nào.\n• Khi cần khôi phục, chỉ cần gom đủ 2 trong 3 phiếu là đặt lại được mật khẩu mới."),
        false, section);
    explanation->setObjectName(QStringLiteral("recoveryExplanation"));
    explanation->setFont(PeliskFonts::system(11));
    SettingsSheetText::secondary(explanation);
    column->addWidget(explanation);
    recoveryButton_ =
        prominent(QStringLiteral("recoveryExportButton"), QStringLiteral("printer.fill"), section);
    texts_.push_back([this] {
        const QString text = viewText(QStringLiteral("Xuất Bộ 3 Phiếu PDF Cứu hộ..."));
        recoveryButton_->setText(PeliskViewText::shownLiterally(text));
        recoveryButton_->setAccessibleName(text);
    });
    column->addWidget(recoveryButton_, 0, Qt::AlignLeft);
    connect(recoveryButton_, &QPushButton::clicked, this, &SecuritySettingsSheetView::exportRecoverySheets);
    return section;
}

void SecuritySettingsSheetView::exportRecoverySheets() {
    // One export at a time: a second press while the prompt or the chooser is up does nothing.
    if (exporting_) return;
    exporting_ = true;
    QPointer<SecuritySettingsSheetView> self(this);
    // An empty error: ended without a new status (cancelled, or the success already shown).
    const auto finish = [self](const std::string& error) {
        SecuritySettingsSheetView* view = self.data();
        if (view == nullptr) return;
        view->exporting_ = false;
        if (!error.empty()) view->setStatus(error, true);
        emit view->recoveryExportFinished();
    };
    parts_.securityCenter.prepareRecoverySheetCodes(
        [self, finish](SecurityCenterService::RecoveryCodesMaker makeCodes, std::exception_ptr error) {
            SecuritySettingsSheetView* view = self.data();
            if (view == nullptr) return;
            if (error) {
                finish(errorText(error));
                return;
            }
            const auto epoch = view->parts_.unlock.sessionEpoch();
            view->files_->chooseFolder(
                view->window(), view->viewText(QStringLiteral("Xuất 3 Phiếu PDF vào thư mục này")),
                [self, finish, makeCodes, epoch](std::optional<std::filesystem::path> folder) {
                    SecuritySettingsSheetView* v = self.data();
                    if (v == nullptr) return;
                    // Cancelled: nothing written, the status line as it was.
                    if (!folder) {
                        finish({});
                        return;
                    }
                    if (v->parts_.unlock.sessionEpoch() != epoch || !v->parts_.unlock.isUnlocked()) {
                        finish(errorText(std::make_exception_ptr(SessionError::superseded())));
                        return;
                    }
                    // The codes exist only from here to the end of the write, which the session's worker
                    // runs.
                    v->parts_.securityCenter.writeRecoverySheets(
                        makeCodes, *folder, v->writeSheets_,
                        [self, finish, folder](std::vector<std::filesystem::path> written,
                                               std::exception_ptr failed) {
                            SecuritySettingsSheetView* w = self.data();
                            if (w == nullptr) return;
                            if (failed) {
                                finish(errorText(failed));
                                return;
                            }
                            std::string where = folder->filename().string();
                            if (where.empty()) where = folder->parent_path().filename().string();
                            w->setStatus("Đã xuất " + std::to_string(written.size()) +
                                             " phiếu PDF cứu hộ vào " + where +
                                             "! Hãy cất mỗi phiếu ở một nơi riêng biệt.",
                                         false);
                            w->files_->revealFiles(written);
                            finish({});
                        });
                });
        });
}

// ---- decoy ----

QWidget* SecuritySettingsSheetView::decoyExplanation() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const std::pair<const char*, QString> steps[] = {
        {"1.circle.fill",
         QStringLiteral("Bình thường: Nhập **Master Password Thật** → Mở ra toàn bộ mật khẩu thật của bạn.")},
        {"2.circle.fill",
         QStringLiteral(
             "Khi bị ép kiểm tra: Nhập **Mật khẩu Mồi nhử** → App âm thầm xóa sạch khóa vân tay của kho "
             "thật và chỉ mở ra một kho phụ trống (bạn có thể lưu sẵn vài tài khoản đọc báo vô hại vào kho "
             "phụ đó).")},
        {"3.circle.fill",
         QStringLiteral(
             "Người kiểm tra nhìn vào màn hình sẽ thấy app hoạt động hoàn toàn bình thường, không thể phát "
             "hiện sự tồn tại của kho thật.")},
    };
    int n = 0;
    for (const auto& [symbol, key] : steps) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* icon =
            new PeliskSymbolView(QString::fromLatin1(symbol), 13, PeliskTheme::bronzeDeep(), section);
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel* label = textLabel(key, true, section);
        label->setObjectName(QStringLiteral("decoyStep%1").arg(++n));
        label->setFont(PeliskFonts::system(11));
        SettingsSheetText::secondary(label);
        row->addWidget(label, 1);
        column->addLayout(row);
    }
    return section;
}

QWidget* SecuritySettingsSheetView::decoyForm() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    currentPass_ =
        new PeliskLabeledSecretField(QStringLiteral("Bước 1: Nhập Master Password Thật hiện tại để xác nhận"),
                                     QStringLiteral("Master Password thật của bạn..."), section);
    currentPass_->setObjectName(QStringLiteral("decoyCurrentPasswordField"));
    newDecoyPass_ = new PeliskLabeledSecretField(
        QStringLiteral("Bước 2: Đặt Mật khẩu Mồi nhử (Tối thiểu 6 ký tự, khác mật khẩu thật)"),
        QStringLiteral("Mật khẩu phụ dùng khi khẩn cấp..."), section);
    newDecoyPass_->setObjectName(QStringLiteral("decoyNewPasswordField"));
    column->addWidget(currentPass_);
    column->addWidget(newDecoyPass_);
    connect(currentPass_, &PeliskLabeledSecretField::edited, this,
            &SecuritySettingsSheetView::refreshDecoyButton);
    connect(newDecoyPass_, &PeliskLabeledSecretField::edited, this,
            &SecuritySettingsSheetView::refreshDecoyButton);

    // A vault opened with a key file needs it again to confirm the real password.
    auto* keyRow = new QHBoxLayout;
    keyfileButton_ = new QPushButton(section);
    keyfileButton_->setObjectName(QStringLiteral("decoyKeyfileButton"));
    PeliskSymbols::apply(keyfileButton_, QStringLiteral("key.fill"), 12, PeliskTheme::bronzeDeep());
    texts_.push_back([this] {
        const QString text = viewText(QStringLiteral("Chọn tệp khóa của Kho..."));
        keyfileButton_->setText(PeliskViewText::shownLiterally(text));
        keyfileButton_->setAccessibleName(text);
    });
    keyfileName_ = new QLabel(section);
    keyfileName_->setObjectName(QStringLiteral("decoyKeyfileName"));
    keyfileName_->setTextFormat(Qt::PlainText);
    keyfileName_->setFont(PeliskFonts::system(11));
    SettingsSheetText::secondary(keyfileName_);
    texts_.push_back([this] {
        keyfileName_->setText(decoyKeyfile_ ? qs(decoyKeyfile_->filename().string())
                                            : viewText(QStringLiteral("Chỉ cần khi Kho dùng tệp khóa")));
    });
    keyRow->addWidget(keyfileButton_);
    keyRow->addWidget(keyfileName_, 1);
    column->addLayout(keyRow);
    connect(keyfileButton_, &QPushButton::clicked, this, [this] {
        QPointer<SecuritySettingsSheetView> self(this);
        files_->chooseFileToOpen(window(), QString(), [self](std::optional<std::filesystem::path> path) {
            SecuritySettingsSheetView* view = self.data();
            if (view == nullptr || !path) return;
            view->decoyKeyfile_ = std::move(path);
            view->retranslate();
        });
    });

    auto* saveRow = new QHBoxLayout;
    saveDecoy_ =
        prominent(QStringLiteral("decoySaveButton"), QStringLiteral("checkmark.shield.fill"), section);
    texts_.push_back([this] {
        const QString text = viewText(QStringLiteral("Lưu Mật khẩu Mồi nhử"));
        saveDecoy_->setText(PeliskViewText::shownLiterally(text));
        saveDecoy_->setAccessibleName(text);
    });
    decoyBusy_ =
        textLabel(QStringLiteral("Đang xác nhận mật khẩu và tạo khóa cho Hầm Mồi nhử..."), false, section);
    decoyBusy_->setObjectName(QStringLiteral("decoyBusyLabel"));
    decoyBusy_->setFont(PeliskFonts::system(11));
    SettingsSheetText::secondary(decoyBusy_);
    decoyBusy_->setVisible(false);
    saveRow->addWidget(saveDecoy_);
    saveRow->addWidget(decoyBusy_, 1);
    column->addLayout(saveRow);
    connect(saveDecoy_, &QPushButton::clicked, this, &SecuritySettingsSheetView::saveDecoyPassword);
    return section;
}

void SecuritySettingsSheetView::refreshDecoyButton() {
    const bool filled = !currentPass_->text().isEmpty() &&
                        SettingsSheetText::graphemeCount(newDecoyPass_->text()) >= minimumDecoyLength;
    saveDecoy_->setEnabled(filled && !savingDecoy_);
    decoyBusy_->setVisible(savingDecoy_);
    currentPass_->setEnabled(!savingDecoy_);
    newDecoyPass_->setEnabled(!savingDecoy_);
    keyfileButton_->setEnabled(!savingDecoy_);
}

void SecuritySettingsSheetView::saveDecoyPassword() {
    // Ignored while a save is running or before the form is filled.
    if (savingDecoy_ || !saveDecoy_->isEnabled()) return;
    savingDecoy_ = true;
    refreshDecoyButton();
    QPointer<SecuritySettingsSheetView> self(this);
    std::string decoy = newDecoyPass_->text().toStdString();
    std::string current = currentPass_->text().toStdString();
    const bool started = parts_.securityCenter.configureDecoyPassword(
        decoy, current, decoyKeyfile_, [self](std::exception_ptr error) {
            SecuritySettingsSheetView* view = self.data();
            if (view == nullptr) return;
            view->savingDecoy_ = false;
            if (error) {
                // The fields keep what was typed.
                view->setStatus(errorText(error), true);
            } else {
                view->currentPass_->setText(QString());
                view->newDecoyPass_->setText(QString());
                view->setStatus(decoySavedMessage, false);
            }
            view->refreshDecoyButton();
            emit view->decoySaveFinished();
        });
    secureWipe(decoy);
    secureWipe(current);
    if (!started && self) {
        // Another derivation runs; the press is ignored.
        savingDecoy_ = false;
        refreshDecoyButton();
    }
}

// ---- refresh ----

void SecuritySettingsSheetView::refresh() {
    const bool enrolled = parts_.unlock.hasTouchIDEnrolled();
    // A machine without a usable reader is told so, not asked for a finger.
    const bool noReader = !enrolled && !parts_.touchID.isBiometricsAvailable();
    touchTitle_->setText(
        viewText(enrolled ? QStringLiteral("Đang bật mở nhanh bằng chip bảo mật TPM")
                 : noReader ? QStringLiteral("Không tìm thấy đầu đọc vân tay dùng được trên máy tính này")
                            : QStringLiteral("Chưa bật vân tay cho kho này")));
    touchExplanation_->setText(viewText(
        noReader
            ? QStringLiteral(
                  "Cần một đầu đọc vân tay có vân tay đã đăng ký (fprintd) và chip bảo mật TPM 2.0.")
            : QStringLiteral("Chìa khóa được cất trong chip bảo mật của máy tính. Nếu có người lén thêm vân "
                             "tay mới vào máy, khóa này tự động hủy ngay.")));
    touchButton_->setEnabled(!noReader);
    touchBadge_->setVisible(enrolled);
    const QString buttonText =
        viewText(enrolled ? QStringLiteral("Tắt vân tay") : QStringLiteral("Bật vân tay"));
    touchButton_->setText(PeliskViewText::shownLiterally(buttonText));
    touchButton_->setAccessibleName(buttonText);
    touchButton_->setProperty("destructive", enrolled);
    // Off: the gold prominent button; on: a plain button in the destructive red.
    if (enrolled != touchButton_->property("destructiveStyle").toBool()) {
        touchButton_->setProperty("destructiveStyle", enrolled);
        if (enrolled) {
            touchButton_->setStyleSheet(
                QStringLiteral("QPushButton#touchIDToggleButton { color: rgb(215,38,30); }"));
        } else {
            touchButton_->setStyleSheet(prominentStyle(touchButton_->objectName()));
        }
    }

    const QSignalBlocker b1(screenGuard_), b2(purgeBio_), b3(cliSocket_), b4(autoLock_);
    screenGuard_->setChecked(parts_.preferences.isScreenCaptureBlocked());
    purgeBio_->setChecked(parts_.preferences.purgeTouchIDAfter3Failures());
    cliSocket_->setChecked(parts_.preferences.isCLISocketEnabled());

    // A stored delay outside the choices is shown as it is, as one more entry,
    // until the user picks another.
    const int minutes = parts_.preferences.autoLockMinutes();
    constexpr int choiceCount = static_cast<int>(std::size(autoLockChoices));
    while (autoLock_->count() > choiceCount) autoLock_->removeItem(choiceCount);
    int index = autoLock_->findData(minutes);
    if (index < 0) {
        autoLock_->addItem(viewText(QStringLiteral("Sau %lld phút"))
                               .replace(QStringLiteral("%lld"), locale().toString(minutes)),
                           minutes);
        index = autoLock_->count() - 1;
    }
    autoLock_->setCurrentIndex(index);
    refreshDecoyButton();
}

}  // namespace pelisk
