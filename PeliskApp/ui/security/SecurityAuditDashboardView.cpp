/*
 * Runs a password audit over the vault on demand and shows the findings as counts, reuse groups
 * and weak entries. runLocalAudit() starts a run in the session; its progress callback drives the
 * bar, and its completion callback stores the result and calls showResult(). showResult() rebuilds
 * the body from result_ and hasRunScan_, so both must be set before it is called. run_ holds a run
 * still in progress, and restarting, stopping or destroying the view cancels it. An error or a
 * stop leaves the earlier result on screen.
 */
#include "ui/security/SecurityAuditDashboardView.hpp"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "base/PeliskError.hpp"
#include "session/SecurityCenterService.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionNotices.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/security/SecurityCenterStyle.hpp"

namespace pelisk {
namespace {

namespace S = SecurityCenterStyle;

// fromStdString() reads the bytes as UTF-8, so titles with accented letters come through intact if
// they are stored that way.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Builds the header, scan button, progress strip and body, but leaves the button's caption and the
// body's contents to showResult(). That call comes last because it uses both scanButton_ and
// body_.
SecurityAuditDashboardView::SecurityAuditDashboardView(SecurityCenterParts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("securityAuditDashboard"));
    const S::DashboardPage dashboard =
        S::dashboardPage({QStringLiteral("securityAuditPage"), QStringLiteral("checkmark.shield.fill"),
                          QStringLiteral("auditTitle"),
                          S::text(QStringLiteral("Kiểm toán Sức khỏe Bảo mật (100% Offline)"), this),
                          QStringLiteral("auditSubtitle"),
                          S::text(QStringLiteral("Quét mật khẩu yếu, mật khẩu dùng trùng lặp giữa nhiều dịch "
                                                 "vụ và tài khoản quan trọng chưa bật 2FA."),
                                  this)},
                         this);
    // page becomes the parent of the button and the progress strip, while column and the header
    // layout decide where they stand.
    QWidget* const page = dashboard.page;
    QVBoxLayout* const column = dashboard.column;

    scanButton_ = new QPushButton(page);
    scanButton_->setObjectName(QStringLiteral("auditScanButton"));
    scanButton_->setCursor(Qt::PointingHandCursor);
    scanButton_->setFont(PeliskFonts::system(12.5, QFont::DemiBold));
    PeliskSymbols::apply(scanButton_, QStringLiteral("magnifyingglass"), 14, Qt::white);
    const QColor gold = PeliskTheme::bronzeDeep();
    // The rule is bound to the object name set above; renaming the button without changing the
    // rule would drop its colours.
    scanButton_->setStyleSheet(
        QStringLiteral("QPushButton#auditScanButton { background: rgb(%1,%2,%3); color: white;"
                       " border: none; border-radius: 6px; padding: 6px 14px; }")
            .arg(gold.red())
            .arg(gold.green())
            .arg(gold.blue()));
    connect(scanButton_, &QPushButton::clicked, this, &SecurityAuditDashboardView::runLocalAudit);
    dashboard.header->addWidget(scanButton_, 0, Qt::AlignVCenter);

    // The strip groups the text, the bar and the stop button, so that one show() or hide() covers
    // all three.
    progress_ = new QWidget(page);
    progress_->setObjectName(QStringLiteral("auditProgress"));
    auto* ph = new QHBoxLayout(progress_);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->setSpacing(10);
    progressText_ = S::label(QStringLiteral("auditProgressText"), PeliskFonts::system(11), progress_);
    S::tint(progressText_, QStringLiteral("secondary"));
    ph->addWidget(progressText_);
    progressBar_ = new QProgressBar(progress_);
    progressBar_->setObjectName(QStringLiteral("auditProgressBar"));
    // The bar's own percentage is turned off because the label beside it already gives the counts.
    progressBar_->setTextVisible(false);
    progressBar_->setMaximumHeight(8);
    ph->addWidget(progressBar_, 1);
    auto* stop =
        S::button(QStringLiteral("auditStopButton"), S::text(QStringLiteral("Dừng quét"), this), progress_);
    connect(stop, &QPushButton::clicked, this, &SecurityAuditDashboardView::stopScan);
    ph->addWidget(stop);
    // Hidden until a progress report arrives, as there is nothing to count before that.
    progress_->hide();
    column->addWidget(progress_);

    body_ =
        S::dashboardBody(dashboard, QStringLiteral("auditBody"), QStringLiteral("securityAuditScroll"), this);
    showResult();
}

SecurityAuditDashboardView::~SecurityAuditDashboardView() {
    // Leaving the dashboard ends its scan: the key goes and nothing comes back.
    if (run_) run_->cancel();
}

// A second press restarts the scan instead of running two side by side, since a run still held is
// cancelled first. Completion can come before runSecurityAudit() returns, so the run is stored
// only if it has not finished; otherwise run_ would keep a dead one.
void SecurityAuditDashboardView::runLocalAudit() {
    if (run_) run_->cancel();
    // The destructor cancels the run, so neither callback outlives this view.
    auto run = parts_.securityCenter.runSecurityAudit(
        [this](std::int64_t done, std::int64_t total) {
            // QProgressBar takes int, so the 64-bit counts are capped at 1 << 30, which is
            // 1,073,741,824. For 12 of 40 the range is 0 to 40 and the value 12. A total of 0
            // gives the range 0 to 0, which Qt draws as a busy indicator. The label uses the
            // uncapped numbers.
            progressBar_->setRange(0, static_cast<int>(std::min<std::int64_t>(total, 1 << 30)));
            // The range has to be set first, because QProgressBar ignores a value outside its
            // current range.
            progressBar_->setValue(static_cast<int>(std::min<std::int64_t>(done, 1 << 30)));
            progressText_->setText(S::format(QStringLiteral("Đang quét %lld / %lld mục…"), this,
                                             {S::number(done), S::number(total)}));
            // Showing the strip from here rather than from the click keeps it away while the run
            // has not reported yet. Repeated calls on a visible widget do nothing.
            progress_->show();
        },
        [this](std::optional<SecurityAuditResult> result, std::exception_ptr error) {
            // The handle is dropped and the strip hidden before the outcome is examined, so the
            // three ways out below all leave the view ready for another scan.
            run_.reset();
            progress_->hide();
            if (error) {
                // A superseded run ends quietly, while other errors go to the session's notices.
                // Either way result_ and hasRunScan_ stay untouched, so the body still matches
                // them.
                if (!isSuperseded(error)) parts_.notices.setErrorAlertMessage(userFacingMessage(error));
                return;
            }
            // An end with neither error nor result also keeps the former display.
            if (!result) return;
            result_ = std::move(*result);
            hasRunScan_ = true;
            showResult();
        });
    // The step-up may already have answered (and finished the run).
    run_ = run->isFinished() ? nullptr : run;
}

// Hides the strip itself instead of waiting for the completion callback. The body is not rebuilt:
// before the first completed scan the placeholder stays, afterwards the last result does. Without
// a run in progress the call has no further effect.
void SecurityAuditDashboardView::stopScan() {
    if (run_) run_->cancel();
    run_.reset();
    progress_->hide();
}

// Builds one tile with a large count above its title. The tile belongs to parent, and the caller
// still has to place it in a layout. The colour comes from the caller, because the tiles grade a
// count differently.
QWidget* SecurityAuditDashboardView::auditStatCard(const QString& objectName, const QString& title,
                                                   std::int64_t count, const QString& colorName,
                                                   QWidget* parent) {
    auto* tile = new S::RoundedPanel(objectName, 12, parent);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(6);
    auto* n = S::label(QStringLiteral("auditTileCount"), PeliskFonts::rounded(28, QFont::Bold), tile);
    n->setText(S::number(count));
    S::tint(n, colorName);
    v->addWidget(n);
    auto* t = S::label(QStringLiteral("auditTileTitle"), PeliskFonts::system(11), tile, true);
    t->setText(title);
    S::tint(t, QStringLiteral("secondary"));
    v->addWidget(t);
    return tile;
}

// hasRunScan_ separates "not scanned yet" from "scanned, nothing found". The first gives the
// placeholder; the second gives three green tiles showing 0 and no sections below them.
void SecurityAuditDashboardView::showResult() {
    scanButton_->setText(
        S::text(hasRunScan_ ? QStringLiteral("Quét lại Kho") : QStringLiteral("Bắt đầu Quét Bảo mật"), this));
    // Renewed together with the caption, or a screen reader would go on announcing the earlier
    // one.
    scanButton_->setAccessibleName(scanButton_->text());
    auto* layout = body_->layout();
    // What the previous call built is cleared first, since the code below only appends.
    S::clearLayout(layout);

    if (!hasRunScan_) {
        auto* holder = new QWidget(body_);
        holder->setObjectName(QStringLiteral("auditPlaceholderHolder"));
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 36, 0, 0);
        v->addWidget(new S::ContentUnavailable(
            QStringLiteral("auditPlaceholder"), QStringLiteral("lock.magnifyingglass"),
            S::text(QStringLiteral("Nhấn \"Bắt đầu Quét Bảo mật\" để kiểm tra toàn bộ kho"), this),
            S::text(QStringLiteral("Vì Pelisk sử dụng cơ chế Giải mã lười (Lazy Decryption), mật khẩu không "
                                   "được giải mã sẵn trên RAM cho tới khi bạn yêu cầu kiểm toán."),
                    this),
            holder));
        layout->addWidget(holder);
        return;
    }

    auto* tiles = new QWidget(body_);
    tiles->setObjectName(QStringLiteral("auditTiles"));
    auto* th = new QHBoxLayout(tiles);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(14);
    // Zero is green whatever the tile, and one or more takes the tile's own colour: 0 weak
    // passwords show green, 1 shows red.
    const auto colorFor = [](std::size_t n, const char* above) {
        return n > 0 ? QString::fromLatin1(above) : QStringLiteral("green");
    };
    th->addWidget(auditStatCard(QStringLiteral("auditWeakTile"),
                                S::text(QStringLiteral("Mật khẩu yếu"), this),
                                static_cast<std::int64_t>(result_.weakItems.size()),
                                colorFor(result_.weakItems.size(), "red"), tiles));
    // This counts groups, not accounts: one group of three and one of two give 2.
    th->addWidget(auditStatCard(QStringLiteral("auditReusedTile"),
                                S::text(QStringLiteral("Nhóm dùng trùng pass"), this),
                                static_cast<std::int64_t>(result_.reusedGroups.size()),
                                colorFor(result_.reusedGroups.size(), "orange"), tiles));
    // These items are only counted here; the sections below list the reused and the weak entries.
    th->addWidget(auditStatCard(QStringLiteral("auditMissing2FATile"),
                                S::text(QStringLiteral("Chưa lưu mã 2FA"), this),
                                static_cast<std::int64_t>(result_.missing2FAItems.size()),
                                colorFor(result_.missing2FAItems.size(), "yellow"), tiles));
    layout->addWidget(tiles);

    // The section is left out when there are no groups, so its warning does not stand above an
    // empty list.
    if (!result_.reusedGroups.empty()) {
        auto* section = new QWidget(body_);
        section->setObjectName(QStringLiteral("reusedSection"));
        auto* v = new QVBoxLayout(section);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        auto* heading = S::label(QStringLiteral("reusedHeading"), PeliskFonts::system(14, QFont::DemiBold),
                                 section, true);
        heading->setText(
            S::text(QStringLiteral("Cảnh báo Mật khẩu Dùng Trùng Lặp (Nguy cơ lộ dây chuyền)"), this));
        v->addWidget(heading);
        for (const auto& group : result_.reusedGroups) {
            auto* row = new S::RoundedPanel(QStringLiteral("reusedGroupRow"), 10, section);
            row->setFill(PeliskTheme::withAlpha(S::color(QStringLiteral("orange")), 0.10));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(12, 12, 12, 12);
            h->addWidget(S::symbol(QStringLiteral("reusedGroupSymbol"),
                                   QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"), 15,
                                   S::color(QStringLiteral("orange")), row));
            // The titles are collected first and then joined, so the separator stands just between
            // them: Mail and Shop give "Mail  ·  Shop", with nothing dangling at the end.
            QStringList titles;
            for (const auto& s : group) titles << qs(s.title);
            auto* names = S::label(QStringLiteral("reusedGroupTitles"), PeliskFonts::system(12.5), row, true);
            names->setText(titles.join(QStringLiteral("  \u00B7  ")));
            h->addWidget(names, 1);
            auto* count = S::label(QStringLiteral("reusedGroupCount"), PeliskFonts::system(11), row);
            // Here the accounts within the group are counted, so a group of three shows 3 although
            // it adds 1 to the tile above.
            count->setText(S::format(QStringLiteral("%lld tài khoản chung pass"), this,
                                     {S::number(static_cast<std::int64_t>(group.size()))}));
            S::tint(count, QStringLiteral("orange"));
            h->addWidget(count);
            v->addWidget(row);
        }
        layout->addWidget(section);
    }

    if (!result_.weakItems.empty()) {
        auto* section = new QWidget(body_);
        section->setObjectName(QStringLiteral("weakSection"));
        auto* v = new QVBoxLayout(section);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        auto* heading =
            S::label(QStringLiteral("weakHeading"), PeliskFonts::system(14, QFont::DemiBold), section, true);
        heading->setText(S::text(QStringLiteral("Mật khẩu Yếu Cần Đổi Ngay"), this));
        v->addWidget(heading);
        // The rows follow the order in which the audit returned its findings; nothing is sorted
        // here.
        for (const auto& finding : result_.weakItems) {
            auto* row = new S::RoundedPanel(QStringLiteral("weakPasswordRow"), 10, section);
            row->setProperty("itemID", qs(finding.item.id.uuidString()));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(10, 10, 10, 10);
            auto* t = S::label(QStringLiteral("weakTitle"), PeliskFonts::system(13, QFont::DemiBold), row);
            t->setText(qs(finding.item.title));
            h->addWidget(t);
            auto* bits = S::label(QStringLiteral("weakEntropy"), PeliskFonts::system(11), row);
            // The fraction is cut off, not rounded, so the figure does not overstate the estimate:
            // 35.9 bits are shown as 35.
            bits->setText(S::format(
                QStringLiteral("(%lld bits)"), this,
                {S::number(static_cast<std::int64_t>(std::trunc(finding.assessment.entropyBits)))}));
            S::tint(bits, QStringLiteral("red"));
            h->addWidget(bits);
            // The stretch keeps the title and the bits together on the left and pushes the button
            // to the right edge.
            h->addStretch(1);
            auto* change =
                S::button(QStringLiteral("weakChangeButton"), S::text(QStringLiteral("Đổi ngay"), this), row);
            // Copied because the finding lives in result_, which the next completed scan replaces;
            // a reference held by the click handler could then dangle.
            const Uuid id = finding.item.id;
            connect(change, &QPushButton::clicked, this, [openItem = parts_.openItem, id] { openItem(id); });
            h->addWidget(change);
            v->addWidget(row);
        }
        layout->addWidget(section);
    }
}

}  // namespace pelisk
