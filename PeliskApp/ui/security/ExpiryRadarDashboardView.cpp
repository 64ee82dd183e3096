/*
 * Shows a scrolling list of the vault items that have an expiry date, graded by how close that
 * date is. The constructor builds the fixed header and an empty list container, registers
 * rebuild() as the item-list watcher and calls it once for the first fill. rebuild() discards the
 * previous rows, takes the session's summaries, filters and sorts them, and turns the day counts
 * from ExpiryDays into wording and colours through statusFor(). Rows hold copies of what they
 * show, so a change appears with the next rebuild().
 */
#include "ui/security/ExpiryRadarDashboardView.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "session/SessionClock.hpp"
#include "session/SessionNavigation.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/security/ExpiryDays.hpp"
#include "ui/security/SecurityCenterStyle.hpp"

namespace pelisk {
namespace {

namespace S = SecurityCenterStyle;

// The colours are names for SecurityCenterStyle to resolve, not colour values: dot goes to
// StatusDot and textColor to S::tint(). They are separate because the text can take a stronger
// colour than the dot, such as red text beside an orange dot.
struct Status {
    QString dot;
    QString textColor;
    QString text;
};

// The tests run from most to least urgent and the first match wins, so their order matters. For
// example 7 gives an orange dot with red text, 8 a yellow dot with orange text, 30 is still
// yellow, and 31 is green with the primary text colour.
Status statusFor(std::int64_t days, const QWidget* w) {
    // The sign is dropped for display: -3 is worded as 3 days overdue. The count is passed twice,
    // as a number for the plural lookup and as formatted text for the placeholder.
    if (days < 0)
        return {
            QStringLiteral("red"), QStringLiteral("red"),
            PeliskViewText::fill(PeliskViewText::lookupPlural(QStringLiteral("Quá hạn %lld ngày!"), -days, w),
                                 {S::number(-days)})};
    if (days == 0)
        return {QStringLiteral("orange"), QStringLiteral("red"),
                S::text(QStringLiteral("Hết hạn hôm nay!"), w)};
    const QString left = PeliskViewText::fill(
        PeliskViewText::lookupPlural(QStringLiteral("Còn %lld ngày"), days, w), {S::number(days)});
    if (days <= 7) return {QStringLiteral("orange"), QStringLiteral("red"), left};
    if (days <= 30) return {QStringLiteral("yellow"), QStringLiteral("orange"), left};
    return {QStringLiteral("green"), QStringLiteral("primary"), left};
}

// The 12-point status dot.
class StatusDot final : public QWidget {
public:
    StatusDot(const QString& colorName, QWidget* parent) : QWidget(parent), color_(S::color(colorName)) {
        setObjectName(QStringLiteral("expiryDot"));
        // The colour's name is kept beside the resolved colour, since color_ alone no longer tells
        // which status was chosen.
        setProperty(S::colorProperty, colorName);
        setFixedSize(12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a pen the ellipse is fill only, so no outline is drawn around it.
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_;
};

}  // namespace

// Both arguments are moved into members, so the body has to use parts_ and zone_. list_ and its
// layout must exist before the closing rebuild(), which fills them.
ExpiryRadarDashboardView::ExpiryRadarDashboardView(SecurityCenterParts parts, QWidget* parent, QTimeZone zone)
    : QWidget(parent), parts_(std::move(parts)), zone_(std::move(zone)) {
    setObjectName(QStringLiteral("expiryRadarDashboard"));
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("expiryRadarPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(S::symbol(QStringLiteral("headerSymbol"),
                                  QStringLiteral("dot.radiowaves.left.and.right"), 20,
                                  S::color(QStringLiteral("primary"), this), page));
    auto* title =
        S::label(QStringLiteral("expiryRadarTitle"), PeliskFonts::system(20, QFont::Bold), page, true);
    title->setText(S::text(
        QStringLiteral("Radar Canh hạn Hạ tầng (Hosting, VPS, Tên miền, SSL, API Token & Thẻ)"), this));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto* subtitle = S::label(QStringLiteral("expiryRadarSubtitle"), PeliskFonts::system(12.5), page, true);
    subtitle->setText(S::text(QStringLiteral("Chủ động nhắc trước hạn gia hạn để không bao giờ bị sập "
                                             "website, đứt kết nối API hay khóa dịch vụ bất ngờ."),
                              this));
    S::tint(subtitle, QStringLiteral("secondary"));
    column->addWidget(subtitle);

    list_ = new QWidget(page);
    list_->setObjectName(QStringLiteral("expiryRadarList"));
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(18);
    column->addWidget(list_);
    // The stretch takes up spare height and keeps a short list at the top of the page.
    column->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(S::verticalScroller(QStringLiteral("expiryRadarScroll"), page, this));

    parts_.watchItemList(this, [this] { rebuild(); });
    rebuild();
}

void ExpiryRadarDashboardView::rebuild() {
    // The cast is unchecked and relies on the constructor giving list_ a QVBoxLayout; change the
    // two together.
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    // The code below only appends, so the old rows have to go first or items would show twice.
    S::clearLayout(layout);

    std::vector<VaultItemSummary> dated;
    for (auto& s : parts_.navigation.activeNonTrashedSummaries()) {
        // Dropping undated items here is what allows the sort and the rows to dereference
        // expiresAt without a test.
        if (s.expiresAt) dated.push_back(std::move(s));
    }
    // A stable sort leaves items with the same expiry in the order the session gave them.
    std::stable_sort(dated.begin(), dated.end(), [](const VaultItemSummary& a, const VaultItemSummary& b) {
        return *a.expiresAt < *b.expiresAt;
    });

    // The vault may still hold items here, just none with a date, so the placeholder explains how
    // to set one.
    if (dated.empty()) {
        auto* holder = new QWidget(list_);
        holder->setObjectName(QStringLiteral("expiryRadarEmptyHolder"));
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 40, 0, 0);
        v->addWidget(new S::ContentUnavailable(
            QStringLiteral("expiryRadarEmpty"), QStringLiteral("calendar.badge.checkmark"),
            S::text(QStringLiteral("Chưa có mục nào đặt Ngày hết hạn"), this),
            S::text(QStringLiteral("Bật trường \"Ngày hết hạn / Gia hạn\" trong các mục Hosting, Server, API "
                                   "Key hoặc Thẻ ngân hàng để Radar tự động theo dõi."),
                    this),
            holder));
        layout->addWidget(holder);
        return;
    }

    // Read once, so that all rows are counted from the same instant.
    const Date now = parts_.clock.now();
    for (const VaultItemSummary& item : dated) {
        // The fallback only satisfies the optional: the filter above lets through items with a
        // date, and those have a count.
        const std::int64_t days = ExpiryDays::daysUntilExpiry(item, now, zone_).value_or(0);
        const Status status = statusFor(days, this);

        auto* row = new S::RoundedPanel(QStringLiteral("expiryRow"), 12, list_);
        row->setProperty("itemID", QString::fromStdString(item.id.uuidString()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(14, 14, 14, 14);
        h->setSpacing(14);
        h->addWidget(new StatusDot(status.dot, row));
        // fromUtf8() reads up to a terminating zero here, so the symbol name must be
        // null-terminated.
        auto* symbol = new PeliskSymbolView(QString::fromUtf8(sfSymbolName(item.category).data()), 17,
                                            S::color(QStringLiteral("primary"), this), row);
        symbol->setObjectName(QStringLiteral("expiryCategorySymbol"));
        symbol->setFixedWidth(28);
        h->addWidget(symbol);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = S::label(QStringLiteral("expiryTitle"), PeliskFonts::system(14, QFont::DemiBold), row);
        title->setText(QString::fromStdString(item.title));
        texts->addWidget(title);
        auto* caption = S::label(QStringLiteral("expiryCaption"), PeliskFonts::system(11), row);
        // Without a subtitle the category stands alone, with no dangling separator.
        caption->setText(item.subtitle.empty()
                             ? QString::fromStdString(displayName(item.category))
                             : QString::fromStdString(displayName(item.category)) + QStringLiteral(" · ") +
                                   QString::fromStdString(item.subtitle));
        S::tint(caption, QStringLiteral("secondary"));
        texts->addWidget(caption);
        h->addLayout(texts, 1);

        auto* right = new QVBoxLayout;
        right->setSpacing(3);
        auto* daysText =
            S::label(QStringLiteral("expiryDaysText"), PeliskFonts::system(12.5, QFont::Bold), row);
        daysText->setText(status.text);
        daysText->setAlignment(Qt::AlignRight);
        S::tint(daysText, status.textColor);
        right->addWidget(daysText);
        auto* date = S::label(QStringLiteral("expiryDate"), PeliskFonts::system(10.5), row);
        // The calendar day depends on the zone, because one instant can fall on two dates: 20:00
        // UTC on 1 May is already 2 May at UTC+7. An invalid zone_ falls back to the system zone
        // for this text.
        const QDate day =
            QDateTime::fromMSecsSinceEpoch(item.expiresAt->millisecondsSince1970,
                                           zone_.isValid() ? zone_ : QTimeZone::systemTimeZone())
                .date();
        date->setText(locale().toString(day, QLocale::ShortFormat));
        date->setAlignment(Qt::AlignRight);
        S::tint(date, QStringLiteral("secondary"));
        right->addWidget(date);
        h->addLayout(right);

        auto* open = S::button(QStringLiteral("expiryOpenButton"), S::text(QStringLiteral("Mở"), this), row);
        // The id is copied because item belongs to a local vector that is gone when rebuild()
        // returns, while the click comes later. The handler also carries its own copy of the
        // openItem callback.
        const Uuid id = item.id;
        connect(open, &QPushButton::clicked, this, [openItem = parts_.openItem, id] { openItem(id); });
        h->addWidget(open);
        layout->addWidget(row);
    }
}

}  // namespace pelisk
