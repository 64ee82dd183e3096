#include "ui/workspace/WorkspaceToolbar.hpp"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "i18n/AppLanguage.hpp"
#include "model/ItemKinds.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionPreferences.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/workspace/WorkspaceText.hpp"

namespace pelisk {

using pelisk::AppLanguage;
using pelisk::VaultItemCategory;

namespace {

QString fromView(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

WorkspaceToolbar::WorkspaceToolbar(SessionNavigation& navigation, SessionPreferences& preferences,
                                   Commands commands, QWidget* parent)
    : QToolBar(parent), navigation_(navigation), preferences_(preferences), commands_(std::move(commands)) {
    setObjectName(QStringLiteral("workspaceToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(15, 15));

    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    newItem_ = button(QStringLiteral("newItemButton"), QStringLiteral("plus.circle.fill"));
    PeliskSymbols::apply(newItem_, QStringLiteral("plus.circle.fill"), 15, PeliskTheme::bronzeGold());
    newItem_->setFont(PeliskFonts::system(12, QFont::DemiBold));
    newItemMenu_ = new QMenu(newItem_);
    newItemMenu_->setObjectName(QStringLiteral("newItemMenu"));
    for (const VaultItemCategory c : pelisk::allCases<VaultItemCategory>()) {
        QAction* action = newItemMenu_->addAction(QString());
        action->setObjectName(QStringLiteral("newItem_") + fromView(pelisk::rawValue(c)));
        action->setProperty(PeliskSymbols::symbolProperty, fromView(pelisk::sfSymbolName(c)));
        connect(action, &QAction::triggered, this, [this, c] {
            if (commands_.beginNewItemDraft) commands_.beginNewItemDraft(c);
        });
    }
    connect(newItem_, &QToolButton::clicked, this, [this] {
        const auto c = navigation_.activeSidebarCategory();
        if (c && commands_.beginNewItemDraft) commands_.beginNewItemDraft(*c);
    });

    quickAutoType_ = button(QStringLiteral("quickAutoTypeButton"), QStringLiteral("bolt.shield.fill"));
    connect(quickAutoType_, &QToolButton::clicked, this, [this] {
        if (commands_.openQuickSpotlight) commands_.openQuickSpotlight();
    });

    importExport_ =
        button(QStringLiteral("importExportButton"), QStringLiteral("arrow.up.arrow.down.square"));
    importExportMenu_ = new QMenu(importExport_);
    importExportMenu_->setObjectName(QStringLiteral("importExportMenu"));
    auto entry = [this](const char* name, std::function<void()> run) {
        QAction* action = importExportMenu_->addAction(QString());
        action->setObjectName(QString::fromUtf8(name));
        connect(action, &QAction::triggered, this, [run = std::move(run)] {
            if (run) run();
        });
    };
    entry("importWizardAction", [this] {
        if (commands_.showImportWizard) commands_.showImportWizard();
    });
    entry("mergeVaultAction", [this] {
        if (commands_.mergeFromExternalVault) commands_.mergeFromExternalVault();
    });
    importExportMenu_->addSeparator();
    entry("encryptedBackupAction", [this] {
        if (commands_.exportEncryptedVaultCopy) commands_.exportEncryptedVaultCopy();
    });
    importExportMenu_->addSeparator();
    entry("plaintextJSONExportAction", [this] {
        if (commands_.openPlaintextExportGate) commands_.openPlaintextExportGate(false);
    });
    entry("plaintextCSVExportAction", [this] {
        if (commands_.openPlaintextExportGate) commands_.openPlaintextExportGate(true);
    });
    importExport_->setMenu(importExportMenu_);
    importExport_->setPopupMode(QToolButton::InstantPopup);

    language_ = button(QStringLiteral("languageButton"), QStringLiteral("globe"));
    language_->setFont(PeliskFonts::system(12, QFont::DemiBold));
    languageMenu_ = new QMenu(language_);
    languageMenu_->setObjectName(QStringLiteral("languageMenu"));
    for (const AppLanguage lang : AppLanguage::allCases()) {
        QAction* action = languageMenu_->addAction(QString::fromStdString(lang.pickerTitle()));
        action->setObjectName(QStringLiteral("language_") + fromView(lang.rawValue()));
        connect(action, &QAction::triggered, this, [this, lang] { preferences_.setAppLanguage(lang); });
    }
    language_->setMenu(languageMenu_);
    language_->setPopupMode(QToolButton::InstantPopup);

    settings_ = button(QStringLiteral("settingsButton"), QStringLiteral("gearshape.2.fill"));
    connect(settings_, &QToolButton::clicked, this, [this] {
        if (commands_.openSettings) commands_.openSettings();
    });

    lock_ = button(QStringLiteral("lockButton"), QStringLiteral("lock.fill"));
    connect(lock_, &QToolButton::clicked, this, [this] {
        if (commands_.lockNow) commands_.lockNow(std::string(lockReason));
    });
    refresh();
}

QToolButton* WorkspaceToolbar::button(const QString& name, const QString& symbol) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setFont(PeliskFonts::system(12, QFont::Medium));
    PeliskSymbols::apply(b, symbol, 15, palette().color(QPalette::ButtonText));
    addWidget(b);
    return b;
}

void WorkspaceToolbar::refresh() {
    auto t = [this](const char* key) { return WorkspaceText::text(QString::fromUtf8(key), this); };
    // A category's name may hold "&": shown as it is, not as a shortcut mark.
    auto set = [](QToolButton* b, const QString& text, const QString& help) {
        b->setText(PeliskViewText::shownLiterally(text));
        b->setToolTip(help);
        b->setAccessibleName(text);
    };

    if (const auto c = navigation_.activeSidebarCategory()) {
        const QString name = QString::fromStdString(pelisk::displayName(*c));
        newItem_->setMenu(nullptr);
        newItem_->setPopupMode(QToolButton::DelayedPopup);
        set(newItem_, WorkspaceText::format(QStringLiteral("Thêm %@"), this, {name}),
            WorkspaceText::format(QStringLiteral("Thêm ngay mục %@ mới (Ctrl+N)"), this, {name}));
    } else {
        newItem_->setMenu(newItemMenu_);
        newItem_->setPopupMode(QToolButton::InstantPopup);
        set(newItem_, t("Thêm mục mới"), QString());
    }
    const auto categories = pelisk::allCases<VaultItemCategory>();
    const auto newActions = newItemMenu_->actions();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        QAction* a = newActions[static_cast<qsizetype>(i)];
        a->setText(
            PeliskViewText::shownLiterally(QString::fromStdString(pelisk::displayName(categories[i]))));
        if (a->icon().isNull())
            a->setIcon(PeliskSymbols::icon(fromView(pelisk::sfSymbolName(categories[i])), 14,
                                           PeliskTheme::bronzeGold()));
    }

    set(quickAutoType_, t("Tự gõ nhanh"), t("Mở bảng tự gõ mật khẩu không qua Clipboard (Ctrl+Shift+\\)"));
    set(importExport_, t("Nhập / Xuất"), QString());
    const char* entries[] = {
        "Tự động nhập & phân loại từ trình duyệt / trình quản lý mật khẩu...",
        "Gộp đồng bộ từ tệp .pxvault khác (thư mục đồng bộ / USB)...",
        nullptr,
        "Sao lưu Kho Mã hóa .pxvault (Khuyên dùng — AES-256-GCM, 0% lộ chữ rõ)...",
        nullptr,
        "Xuất JSON không mã hóa (Yêu cầu nhập lại Master Password)...",
        "Xuất CSV cho trình duyệt / trình quản lý mật khẩu khác (Yêu cầu nhập lại Master Password)...",
    };
    const auto ioActions = importExportMenu_->actions();
    for (qsizetype i = 0; i < ioActions.size() && i < 7; ++i) {
        if (entries[i]) ioActions[i]->setText(PeliskViewText::shownLiterally(t(entries[i])));
    }

    const AppLanguage current = preferences_.appLanguage();
    set(language_, QString::fromStdString(current.shortCode()), t("Ngôn ngữ hiển thị (7 ngôn ngữ)"));
    const auto langActions = languageMenu_->actions();
    for (qsizetype i = 0; i < langActions.size(); ++i) {
        const bool checked = AppLanguage::allCases()[static_cast<std::size_t>(i)] == current;
        QAction* a = langActions[i];
        const QString symbol = checked ? QStringLiteral("checkmark") : QString();
        if (a->property(PeliskSymbols::symbolProperty).toString() != symbol) {
            a->setIcon(checked ? PeliskSymbols::icon(symbol, 14, palette().color(QPalette::Text)) : QIcon());
            a->setProperty(PeliskSymbols::symbolProperty, symbol);
        }
    }

    set(settings_, t("Cài đặt"), t("Cài đặt Bảo mật, Hầm Mồi nhử"));
    set(lock_, t("Khóa ngay"), QString());
}

}  // namespace pelisk
