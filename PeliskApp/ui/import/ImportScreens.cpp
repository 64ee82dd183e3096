// The wizard's radar, processing, summary and failure screens.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/ItemKinds.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/import/ApplePasswordsImportWizardSheet.hpp"
#include "ui/import/ImportViewText.hpp"
#include "ui/import/ImportWidgets.hpp"

namespace pelisk {

namespace {

using namespace importui;

const QColor kGreen = PeliskTheme::rgb(0.20, 0.68, 0.35);
const QColor kRed = PeliskTheme::rgb(0.86, 0.22, 0.20);

QPushButton* smallButton(const QString& objectName, const QString& text, const QString& symbolName,
                         QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setText(PeliskViewText::shownLiterally(text));
    if (!symbolName.isEmpty())
        PeliskSymbols::apply(b, symbolName, 13, parent->palette().color(QPalette::ButtonText));
    b->setAccessibleName(text);
    return b;
}

QString number(std::int64_t n) {
    return QString::number(n);
}

// A symbol before a text, in one row.
QWidget* labelRow(const QString& symbolName, const QString& html, const QFont& font, const QColor& color,
                  QWidget* parent, const char* objectName) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromUtf8(objectName));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbol(symbolName, font.pixelSize() > 0 ? font.pixelSize() + 1 : 13, color, row), 0,
                      Qt::AlignTop);
    QLabel* text = label(html, font, color, row, true);
    text->setObjectName(QString::fromUtf8(objectName) + QStringLiteral("Text"));
    layout->addWidget(text, 1);
    return row;
}

}  // namespace

QWidget* ApplePasswordsImportWizardSheet::listeningRadarView(const QString& sourceName, const QString& hint) {
    const QColor gold = PeliskTheme::bronzeGold();
    QFrame* view = card("importRadarScreen", controlBackground(this), 14, PeliskTheme::withAlpha(gold, 0.35),
                        1, false, this);
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(20, 26, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(new RadarRingView(view), 0, Qt::AlignHCenter);

    QLabel* title = label(
        ImportViewText::format(QStringLiteral("Radar 0.2s đang canh dữ liệu từ %@..."), this, {sourceName}),
        PeliskFonts::system(13, QFont::DemiBold), palette().color(QPalette::WindowText), view);
    title->setObjectName(QStringLiteral("importRadarTitle"));
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title);
    QLabel* hintLabel =
        label(ImportViewText::markedHtml(hint), PeliskFonts::system(12), secondaryText(this), view, true);
    hintLabel->setObjectName(QStringLiteral("importRadarHint"));
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setContentsMargins(16, 0, 16, 0);
    stack->addWidget(hintLabel);

    QFrame* strip = card("importFeatureStrip", PeliskTheme::withAlpha(gold, 0.10), 13, {}, 0, false, view);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(14, 8, 14, 8);
    stripRow->setSpacing(16);
    const std::pair<const char*, const char*> features[] = {
        {"sparkles", "Tự phân vào 12 danh mục"},
        {"point.3.connected.trianglepath.dotted", "Tự nối Bản đồ Tài khoản"},
        {"flame.fill", "Tự hủy sạch file tạm"},
    };
    for (const auto& [sym, key] : features) {
        QWidget* feature =
            labelRow(QString::fromUtf8(sym),
                     QString(ImportViewText::text(QString::fromUtf8(key), this)).toHtmlEscaped(),
                     PeliskFonts::system(11, QFont::Medium), gold, strip, "importFeature");
        for (auto* text : feature->findChildren<QLabel*>()) text->setWordWrap(false);
        stripRow->addWidget(feature);
    }
    stack->addWidget(strip, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    if (activeSource_) {
        const ExternalCredentialSource source = *activeSource_;
        QPushButton* again = smallButton(QStringLiteral("importRetriggerButton"),
                                         ImportViewText::format(QStringLiteral("Kích hoạt lại %@"), this,
                                                                {QString::fromStdString(source.name)}),
                                         QStringLiteral("arrow.clockwise"), view);
        connect(again, &QPushButton::clicked, this,
                [this, source] { coordinator_->startAutomatedBridge(source); });
        buttons->addWidget(again);
    }
    QPushButton* pick = smallButton(QStringLiteral("importRadarPickButton"),
                                    ImportViewText::text(QStringLiteral("Hoặc tự trỏ tệp..."), this),
                                    QStringLiteral("folder"), view);
    connect(pick, &QPushButton::clicked, this, &ApplePasswordsImportWizardSheet::pickExistingFileManually);
    buttons->addWidget(pick);
    QPushButton* change =
        smallButton(QStringLiteral("importChangeSourceButton"),
                    ImportViewText::text(QStringLiteral("Đổi nguồn khác"), this), QString(), view);
    connect(change, &QPushButton::clicked, this, [this] { coordinator_->resetToIdle(); });
    buttons->addWidget(change);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    return view;
}

QWidget* ApplePasswordsImportWizardSheet::processingView(const QString& fileName) {
    QFrame* view = card("importProcessingScreen", controlBackground(this), 14, {}, 0, false, this);
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(14);
    auto* bar = new QProgressBar(view);
    bar->setObjectName(QStringLiteral("importProgress"));
    bar->setAccessibleName(ImportViewText::text(QStringLiteral("Tiến độ nhập"), this));
    bar->setTextVisible(false);
    bar->setRange(0, 0);
    bar->setFixedWidth(280);
    const auto showProgress = [this, bar] {
        const auto total = coordinator_->progressTotal();
        if (total <= 0) {
            bar->setRange(0, 0);
            return;
        }
        bar->setRange(0, static_cast<int>(std::min<std::int64_t>(total, 1 << 30)));
        bar->setValue(static_cast<int>(std::min(coordinator_->progressDone(), total)));
    };
    showProgress();
    connect(coordinator_.get(), &AutoImportCoordinator::progressChanged, bar, showProgress);
    stack->addWidget(bar, 0, Qt::AlignHCenter);
    QLabel* line = label(
        ImportViewText::markedHtml(ImportViewText::format(
            QStringLiteral("Đang phân loại thông minh & mã hóa AES-256-GCM từ `%@`..."), this, {fileName})),
        PeliskFonts::system(12.5, QFont::DemiBold), palette().color(QPalette::WindowText), view, true);
    line->setObjectName(QStringLiteral("importProcessingText"));
    line->setAlignment(Qt::AlignCenter);
    stack->addWidget(line);
    QLabel* caption = label(
        ImportViewText::text(QStringLiteral("Đang trích xuất IP/Port, nối Bản đồ Liên kết Tài khoản và hủy "
                                            "sạch file tạm ngoài ổ cứng."),
                             this),
        PeliskFonts::system(11), secondaryText(this), view);
    caption->setAlignment(Qt::AlignCenter);
    stack->addWidget(caption);
    return view;
}

QWidget* ApplePasswordsImportWizardSheet::completedSummaryView(const SmartImportReport& report) {
    const QColor gold = PeliskTheme::bronzeGold();
    QFrame* view = card("importSummaryScreen", controlBackground(this), 14,
                        PeliskTheme::withAlpha(kGreen, 0.32), 1, false, this);
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(symbol(QStringLiteral("checkmark.seal.fill"), 28, kGreen, view), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(
        label(ImportViewText::text(QStringLiteral("Hoàn tất Tự động Phân loại & Mã hóa Két!"), this),
              PeliskFonts::system(13, QFont::DemiBold), palette().color(QPalette::WindowText), view));
    const QString headline =
        report.insertedNewCount != 0 || report.updatedExistingCount != 0
            ? ImportViewText::format(
                  QStringLiteral("Đã xử lý tổng cộng %lld mục bằng bộ nhận diện Heuristic ngoại tuyến."),
                  this, {number(report.totalProcessed)})
            : ImportViewText::format(
                  QStringLiteral("Toàn bộ %lld mục trong tệp đều đã có sẵn bản mới nhất trong két Pelisk."),
                  this, {number(report.skippedDuplicateCount)});
    QLabel* headlineLabel = label(headline, PeliskFonts::system(11), secondaryText(this), view);
    headlineLabel->setObjectName(QStringLiteral("importSummaryHeadline"));
    texts->addWidget(headlineLabel);
    header->addLayout(texts, 1);
    stack->addLayout(header);

    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(10);
    const std::tuple<std::int64_t, const char*, QColor, const char*> pills[] = {
        {report.insertedNewCount, "Mục mới thêm", kGreen, "importTileNew"},
        {report.updatedExistingCount, "Cập nhật (lưu Lịch sử)", gold, "importTileUpdated"},
        {report.skippedDuplicateCount, "Trùng lặp đã bỏ qua", secondaryText(this), "importTileSkipped"},
    };
    for (const auto& [value, key, colour, name] : pills) {
        QFrame* tile = card(name, windowBackground(this, 0.6), 10, {}, 0, false, view);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(2);
        QLabel* v = label(number(value), PeliskFonts::rounded(18, QFont::Bold), colour, tile);
        v->setObjectName(QStringLiteral("importTileValue"));
        column->addWidget(v);
        QLabel* l = label(ImportViewText::text(QString::fromUtf8(key), this), PeliskFonts::system(10.5),
                          secondaryText(this), tile);
        l->setObjectName(QStringLiteral("importTileLabel"));
        l->setWordWrap(false);
        column->addWidget(l);
        tiles->addWidget(tile, 1);
    }
    stack->addLayout(tiles);

    if (!report.categoryBreakdown.empty()) {
        auto* block = new QWidget(view);
        block->setObjectName(QStringLiteral("importCategoryBlock"));
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(label(
            ImportViewText::text(QStringLiteral("TỰ ĐỘNG PHÂN LOẠI VÀO CÁC DANH MỤC CHUYÊN BIỆT"), this),
            PeliskFonts::system(10.5, QFont::Bold), secondaryText(this), block));
        auto* grid = new QGridLayout();
        grid->setVerticalSpacing(8);
        for (std::size_t i = 0; i < report.categoryBreakdown.size(); ++i) {
            const CategoryCountItem& c = report.categoryBreakdown[i];
            QFrame* cell = card("importCategoryCell", windowBackground(this, 0.65), 9, {}, 0, false, block);
            cell->setProperty("category", QString::fromUtf8(c.id().data(), static_cast<int>(c.id().size())));
            auto* row = new QHBoxLayout(cell);
            row->setContentsMargins(10, 7, 10, 7);
            row->setSpacing(7);
            const std::string_view sym = sfSymbolName(c.category);
            row->addWidget(
                symbol(QString::fromUtf8(sym.data(), static_cast<int>(sym.size())), 12, gold, cell));
            QLabel* name =
                label(QString::fromStdString(displayName(c.category)),
                      PeliskFonts::system(11.5, QFont::Medium), palette().color(QPalette::WindowText), cell);
            name->setWordWrap(false);
            row->addWidget(name, 1);
            row->addSpacing(2);
            QLabel* count = label(number(c.count), PeliskFonts::monospaced(11.5, QFont::Bold), gold, cell);
            count->setObjectName(QStringLiteral("importCategoryCount"));
            count->setWordWrap(false);
            count->setStyleSheet(
                QStringLiteral("QLabel#importCategoryCount { background: %1; border-radius: 7px; "
                               "padding: 1px 6px; }")
                    .arg(css(PeliskTheme::withAlpha(gold, 0.18))));
            row->addWidget(count);
            grid->addWidget(cell, static_cast<int>(i / 3), static_cast<int>(i % 3));
        }
        for (int col = 0; col < 3; ++col) grid->setColumnStretch(col, 1);
        column->addLayout(grid);
        stack->addWidget(block);
    }

    auto* notices = new QVBoxLayout();
    notices->setSpacing(6);
    notices->setContentsMargins(0, 2, 0, 0);
    const QFont caption = PeliskFonts::system(11);
    if (report.autoLinkedDependenciesCount >= 1) {
        notices->addWidget(labelRow(QStringLiteral("point.3.connected.trianglepath.dotted"),
                                    ImportViewText::markedHtml(ImportViewText::format(
                                        QStringLiteral("Đã tự động nối **%lld dây liên kết** vào Bản đồ Tài "
                                                       "khoản (Email gốc Gmail/Apple ID & IP Server)."),
                                        this, {number(report.autoLinkedDependenciesCount)})),
                                    caption, gold, view, "importNoticeLinks"));
    }
    if (report.stepUpProtectedCount >= 1) {
        notices->addWidget(labelRow(QStringLiteral("touchid"),
                                    ImportViewText::markedHtml(ImportViewText::format(
                                        QStringLiteral("Đã tự động bật **Khóa vân tay 2 lớp** cho **%lld tài "
                                                       "sản nhạy cảm** (Ví Crypto, Thẻ/Ngân hàng, "
                                                       "Root SSH, Production Key)."),
                                        this, {number(report.stepUpProtectedCount)})),
                                    caption, gold, view, "importNoticeStepUp"));
    }
    if (report.sourceFileShredded) {
        notices->addWidget(labelRow(QStringLiteral("lock.shield.fill"),
                                    ImportViewText::markedHtml(ImportViewText::text(
                                        QStringLiteral("Đã ghi đè ngẫu nhiên và xóa file tạm ngoài ổ cứng — "
                                                       "trên ổ SSD và hệ thống tệp sao-chép-khi-ghi, "
                                                       "việc ghi đè chỉ là nỗ lực tốt nhất."),
                                        this)),
                                    caption, kGreen, view, "importNoticeShredded"));
    }
    stack->addLayout(notices);
    return view;
}

QWidget* ApplePasswordsImportWizardSheet::failedView(const QString& errorMessage) {
    QFrame* view = card("importFailureScreen", PeliskTheme::withAlpha(kRed, 0.08), 12, {}, 0, false, this);
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    stack->addWidget(
        labelRow(QStringLiteral("exclamationmark.triangle.fill"),
                 ImportViewText::text(QStringLiteral("Không thể đọc dữ liệu nhập"), this).toHtmlEscaped(),
                 PeliskFonts::system(13, QFont::DemiBold), kRed, view, "importFailureTitle"));
    QLabel* message = label(errorMessage, PeliskFonts::system(11), secondaryText(this), view);
    message->setObjectName(QStringLiteral("importFailureMessage"));
    stack->addWidget(message);
    QPushButton* retry = smallButton(QStringLiteral("importRetryButton"),
                                     ImportViewText::text(QStringLiteral("Thử lại"), this), QString(), view);
    connect(retry, &QPushButton::clicked, this, [this] { coordinator_->resetToIdle(); });
    stack->addWidget(retry, 0, Qt::AlignLeft);
    return view;
}

}  // namespace pelisk
