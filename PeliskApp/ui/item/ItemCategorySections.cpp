// The category section of the item page: one card per category with the
// detail record's rows, and the elements only one category has (connection
// URI, backup codes, .env rows and the run command, seed words, Wi-Fi QR).
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "print/QRSymbol.hpp"
#include "session/ItemsService.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"
#include "ui/item/ItemDetailPage.hpp"
#include "ui/item/ItemRows.hpp"

namespace pelisk {

using namespace itempage;

namespace {

// Shifts ASCII a to z and leaves the rest alone, so the bytes of accented letters in UTF-8 pass
// through unharmed: "mysql" becomes "MYSQL", while a digit or a hyphen stays as it is.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The separator goes in front of each element but the first, so an empty list gives an empty
// string and a single element stands alone: {"ns1", "ns2"} with ", " gives "ns1, ns2".
std::string joined(const std::vector<std::string>& list, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? separator : std::string()) + list[i];
    return out;
}

// Derives from the widget's current font, so captions follow its family and size; that font has to
// be sized in points, because pointSizeF() is -1 for one sized in pixels. A bold widget font is
// set back to regular unless bold is asked for.
QFont captionFont(const QWidget* w, bool bold = false) {
    QFont f = w->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    f.setBold(bold);
    return f;
}

// A QR code of the text with a four-module quiet zone, modules of whole pixels.
QImage qrImage(const std::string& text, int targetSize) {
    // Text that cannot be encoded gives a null image, which the caller has to test for with
    // isNull().
    const auto code = QRSymbol::encode(text);
    if (!code) return {};
    const int width = code->width();
    const int quiet = 4;
    // The quiet zone counts on both sides. A symbol 21 modules wide makes 29 here; with a target
    // of 150 the scale is 150 / 29 = 5 and the image is 145 pixels square.
    const int modules = width + 2 * quiet;
    // Integer division keeps the modules equally large. The lower bound of 1 covers a symbol with
    // more modules than targetSize has pixels; the division would give 0 there, and the image then
    // comes out larger than the target.
    const int scale = std::max(1, targetSize / modules);
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so this fill is what draws the light modules and the
    // quiet zone; the loop below paints dark modules only.
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            if (code->dark(x, y))
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
        }
    }
    // Ends the painting before the image leaves the function, so that no active painter still
    // refers to it.
    p.end();
    return image;
}

}  // namespace

// Builds the QR picture with its caption beside it. The widget comes back without a parent, for
// the caller to put in a layout; nullptr means the payload could not be encoded.
QWidget* ItemDetailPage::wifiQRBlock(const std::string& payload) {
    const QImage image = qrImage(payload, 150);
    if (image.isNull()) return nullptr;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("wifiQRBlock"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QLabel(row);
    frame->setObjectName(QStringLiteral("wifiQRImage"));
    // Fast transformation picks the nearest pixel, so the modules keep hard black and white edges
    // instead of the grey ones that smooth scaling would blend in.
    frame->setPixmap(QPixmap::fromImage(image).scaled(140, 140, Qt::KeepAspectRatio, Qt::FastTransformation));
    // 156 around a picture of at most 140 leaves 8 pixels or more of white on every side, on top
    // of the quiet zone inside the image.
    frame->setFixedSize(156, 156);
    frame->setAlignment(Qt::AlignCenter);
    // White whatever the theme, since a reader expects dark modules on a light ground.
    frame->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
    layout->addWidget(frame);
    auto* caption =
        plainLabel(viewText(this, QStringLiteral("Đưa camera điện thoại iPhone / Android quét mã QR này để "
                                                 "tự động vào mạng Wi-Fi mà không cần đọc mật khẩu.")),
                   captionFont(this), QStringLiteral("wifiQRCaption"), row);
    caption->setWordWrap(true);
    setTextColor(caption, secondaryColor(this));
    layout->addWidget(caption, 1);
    return row;
}

namespace {

// What a row shows, read from the secret (and the item's summary); the same
// reading gives Copy and "Hiện" their value.
using DetailValue = std::function<std::string(const VaultItemSecret&, const VaultItemSummary&)>;

// Turns a reader of one details type into a DetailValue. For a secret of another category the
// result is an empty string, so a row can be asked for its value without first checking the
// category. The result is a string of its own and not a reference into the secret.
template <class Details, class Read>
DetailValue fromDetails(Read read) {
    return [read](const VaultItemSecret& s, const VaultItemSummary&) -> std::string {
        const Details* d = s.details.as<Details>();
        return d ? std::string(read(*d)) : std::string();
    };
}

// Shorthand for a row that shows one member unchanged: field(&H::serverIP) deduces the details
// type from the pointer, so the table need not name it again.
template <class Details, class Field>
DetailValue field(Field Details::*member) {
    return fromDetails<Details>([member](const Details& d) { return std::string(d.*member); });
}

// Each instantiation is an ordinary function, which is why its address fits the plain function
// pointer CategoryCard::holds.
template <class Details>
bool holds(const VaultItemSecret& s) {
    return s.details.as<Details>() != nullptr;
}

// Builds the command from what is recorded: a jump host "gate", port 2222, user "deploy" and host
// "web1" give ssh, then -J with gate, -p 2222 and deploy@web1, the names passed through
// shellQuoted. Without a host a sample command is returned, so the result is not empty.
std::string sshCommand(const ServerSSHDetails& d) {
    if (d.host.empty()) return "ssh root@server";
    std::string command = "ssh";
    if (!d.jumpHost.empty()) command += " -J " + ItemDetailPage::shellQuoted(d.jumpHost);
    // 22 is the default port of ssh, so it is left out to keep the command short.
    if (d.port != 22) command += " -p " + std::to_string(d.port);
    // User and host are joined before quoting, so that the shell sees them as one argument.
    command += " " + ItemDetailPage::shellQuoted(d.username.empty() ? d.host : d.username + "@" + d.host);
    return command;
}

}  // namespace

// A row of a category's card: its caption (a view text) and value; an empty
// value leaves the row out unless it is always shown. A concealed row shows
// its mask (twelve bullets unless given) until revealed.
struct ItemDetailPage::CategoryRow {
    const char* caption;
    // Runs once while the card is built and again, through the row's Pick, when the value is
    // wanted later. It should therefore depend on its two arguments alone.
    DetailValue value;
    // Has effect while the page's reveal_ is off; with it on, the row is built with its value in
    // view.
    bool concealed = false;
    // Keeps a row in the card when its value is empty, for fields whose absence the user should
    // notice, such as the card number.
    bool always = false;
    // Worked out from the secret when the row is built. Left empty, it makes fieldRow receive an
    // empty QString as the mask.
    std::function<QString(const QWidget*, const VaultItemSecret&)> mask = {};
};

// A category's card: its title (its %@ filled from the secret when given), its
// rows, then the elements only that category has.
struct ItemDetailPage::CategoryCard {
    // The test that picks the card: specializedDetailsSection() takes the first entry whose test
    // accepts the secret.
    bool (*holds)(const VaultItemSecret&);
    const char* title;
    // An empty function means the title has no %@ to fill.
    DetailValue titleArgument;
    std::vector<CategoryRow> rows;
    // Runs after the rows. The int is the running number of the detailRow object names, passed by
    // reference so that extra rows can carry on counting from it.
    void (ItemDetailPage::*extras)(itempage::ItemCard*, const VaultItemSecret&, int&) = nullptr;
};

// The table that describes the categories. Adding one means adding an entry here, plus a member
// function for extras if plain rows are not enough.
const std::vector<ItemDetailPage::CategoryCard>& ItemDetailPage::categoryCards() {
    using H = HostingDetails;
    using S = ServerSSHDetails;
    using D = DatabaseDetails;
    using M = SocialMediaDetails;
    using A = ApiEnvDetails;
    using B = BankCardDetails;
    using C = CryptoWalletDetails;
    using I = IdentityDocDetails;
    using W = WifiDetails;
    using L = SoftwareLicenseDetails;
    // Built on the first call and kept for the life of the program. It holds captions and reader
    // functions but no value from a vault, so keeping it does not keep a secret.
    static const std::vector<CategoryCard> cards{
        {holds<H>,
         "Thông số Hosting & Quản trị Web",
         {},
         {{"Nhà cung cấp / Panel",
           fromDetails<H>([](const H& d) { return d.providerName + " (" + d.panelType + ")"; }), false, true},
          {"IP Máy chủ", field(&H::serverIP)},
          {"Nameservers", fromDetails<H>([](const H& d) { return joined(d.nameservers, ", "); })},
          {"FTP / SFTP Host", fromDetails<H>([](const H& d) {
               // The host decides whether the row appears. Without this test an empty host would
               // still give text such as ":21", and the row would not be left out.
               return d.ftpHost.empty() ? std::string() : d.ftpHost + ":" + std::to_string(d.ftpPort);
           })},
          {"FTP User", field(&H::ftpUsername)},
          {"FTP Password", field(&H::ftpPassword), true}}},
        {holds<S>,
         "Thông số Máy chủ VPS / SSH",
         {},
         {{"Host / IP đầy đủ", fromDetails<S>([](const S& d) {
               // The port is written out even when it is 22, unlike in sshCommand(), because this
               // row states the full endpoint.
               return d.host.empty() ? std::string() : d.host + ":" + std::to_string(d.port);
           })},
          {"Lệnh SSH nhanh", fromDetails<S>(sshCommand), false, true},
          {"Mật khẩu Sudo", field(&S::sudoPassword), true},
          {"Bastion / ProxyJump", field(&S::jumpHost)},
          {"SSH Private Key", field(&S::privateKeyPEM), true, false,
           [](const QWidget* page, const VaultItemSecret& s) {
               // The mask tells how long the key is without showing any of it. The empty summary
               // is enough here, because a reader made by field() ignores that argument.
               std::string key = field(&S::privateKeyPEM)(s, {});
               // Counted in code points, so a character outside the basic plane counts once and
               // not as two UTF-16 units.
               const auto length = static_cast<long long>(qs(key).toUcs4().size());
               // The string is needed for its length alone, so it is wiped before the label text
               // is made.
               secureWipe(key);
               return viewText(page, QStringLiteral("[Khóa PEM đã mã hóa — %lld ký tự]"), length);
           }}}},
        {holds<D>,
         "Kết nối Cơ sở Dữ liệu (%@)",
         fromDetails<D>([](const D& d) { return upper(std::string(rawValue(d.engine))); }),
         {{"Host : Port / DB", fromDetails<D>([](const D& d) {
               // Gives text such as "db1:5432 / shop". The separators are there even when the
               // parts are empty, so the result is not empty either.
               return d.host + ":" + std::to_string(d.port) + " / " + d.databaseName;
           }),
           false, true}},
         &ItemDetailPage::addConnectionURIRow},
        {holds<M>,
         "Mạng xã hội & Bảo vệ Khôi phục",
         {},
         {{"Nền tảng", field(&M::platform)},
          {"Email đăng ký", field(&M::registeredEmail)},
          {"Email khôi phục", field(&M::recoveryEmail)},
          {"SĐT / SIM khôi phục", field(&M::recoveryPhone)},
          {"Liên kết OAuth", field(&M::oauthProvidersNote)}},
         &ItemDetailPage::addBackupCodes},
        {holds<A>,
         "API Keys & Biến Môi trường (.env Runtime)",
         {},
         {{"Nhà cung cấp / Env",
           fromDetails<A>([](const A& d) { return d.provider + " [" + upper(d.environment) + "]"; }), false,
           true},
          {"Lệnh bơm RAM CLI",
           [](const VaultItemSecret&, const VaultItemSummary& summary) {
               // The one row that reads the summary and not the secret. A project slug that is
               // unset or blank leaves the row out, since the command would name no project.
               if (!summary.projectSlug || summary.projectSlug->empty()) return std::string();
               return "pelix run --project " + shellQuoted(*summary.projectSlug) + " -- npm run dev";
           }},
          {"Secret Key", field(&A::secretKey), true},
          {"Webhook Secret", field(&A::webhookSecret), true}},
         &ItemDetailPage::addEnvVarRows},
        {holds<B>,
         "Thẻ Ngân hàng / Thanh toán",
         {},
         {{"Ngân hàng & Chủ thẻ",
           fromDetails<B>([](const B& d) { return d.bankName + " · " + d.cardholderName; }), false, true},
          {"Số thẻ", field(&B::cardNumber), true, true},
          {"Hết hạn (MM/YY)", field(&B::expiryMonthYear), false, true},
          {"Mã CVV/CVC", field(&B::cvv), true},
          {"Mã PIN ATM", field(&B::atmPIN), true}}},
        {holds<C>,
         "Ví Tiền số & Seed Phrase",
         {},
         {{"Mạng / Ví", field(&C::networkOrWalletName), false, true},
          {"Địa chỉ Ví (Public)", field(&C::publicAddress)}},
         &ItemDetailPage::addSeedWords},
        {holds<I>,
         "Giấy tờ Định danh (%@)",
         field(&I::documentType),
         {{"Họ và tên", field(&I::fullName), false, true},
          {"Số giấy tờ", field(&I::documentNumber), false, true},
          {"Ngày & Nơi cấp", fromDetails<I>([](const I& d) {
               // The date decides: without it the row is left out, even when an issuing authority
               // is recorded.
               return d.issueDate.empty() ? std::string() : d.issueDate + " · " + d.issuingAuthority;
           })},
          {"Địa chỉ", field(&I::address)}}},
        {holds<W>,
         "Mạng Wi-Fi & Quét QR Kết nối Nhanh",
         {},
         {{"Tên Wi-Fi (SSID)", field(&W::ssid), false, true},
          {"Trang quản trị Router", field(&W::routerAdminURL)}},
         &ItemDetailPage::addWifiQR},
        {holds<L>,
         "Bản quyền Phần mềm",
         {},
         {{"Phần mềm", fromDetails<L>([](const L& d) { return d.softwareName + " " + d.version; }), false,
           true},
          {"License Key", field(&L::licenseKey), true, true},
          {"Email đăng ký", field(&L::licensedToEmail)}}},
    };
    return cards;
}

// Builds the card of the first category that accepts the secret: title, then rows, then extras.
// Returns nullptr when no entry matches, so the caller must be ready for a page without this
// section.
QWidget* ItemDetailPage::specializedDetailsSection() {
    const VaultItemSecret& secret = secret_;
    for (const CategoryCard& category : categoryCards()) {
        if (!category.holds(secret)) continue;
        const QString title = QString::fromUtf8(category.title);
        ItemCard* card = sectionCard(category.titleArgument
                                         ? viewText(this, title, qs(category.titleArgument(secret, summary_)))
                                         : viewText(this, title),
                                     QStringLiteral("categorySection"));
        // Counts the rows that are shown, not the entries of the table. If the second of three
        // rows is empty, the other two are named detailRow0 and detailRow1.
        int index = 0;
        for (const CategoryRow& row : category.rows) {
            // A copy of what may be a secret, wiped once the row holds it.
            std::string value = row.value(secret, summary_);
            if (value.empty() && !row.always) continue;
            // The Pick keeps the reader and a copy of the summary, not the value. A later copy or
            // reveal reads from the secret handed to it at that moment, so the row need not hold
            // the plain text in its closure.
            Pick pick = [read = row.value, summary = summary_](const VaultItemSecret& s) {
                return read(s, summary);
            };
            // A concealed row is masked only while the page-wide reveal is off; turning that on
            // rebuilds the page with the values in view.
            card->column()->addWidget(fieldRow(viewText(this, QString::fromUtf8(row.caption)), value,
                                               row.concealed && !reveal_, std::move(pick),
                                               QStringLiteral("detailRow%1").arg(index++),
                                               row.mask ? row.mask(this, secret) : QString()));
            secureWipe(value);
        }
        // Called once the rows are in, so the extras sit below them and index already holds the
        // next free row number.
        if (category.extras) (this->*category.extras)(card, secret, index);
        return card;
    }
    return nullptr;
}

// ---- what only one category has ----

void ItemDetailPage::addConnectionURIRow(ItemCard* card, const VaultItemSecret& secret, int&) {
    const auto* d = secret.details.as<DatabaseDetails>();
    if (d == nullptr) return;
    // Affects the label alone. The copy button below hands out the complete URI whether or not the
    // label is masked.
    const bool masked = !reveal_;
    auto* row = new QWidget(card);
    row->setObjectName(QStringLiteral("connectionURIRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = plainLabel(viewText(this, QStringLiteral("Connection URI")), captionFont(this),
                               QStringLiteral("connectionURILabel"), row);
    // A fixed width makes the URI start at the same place whatever the length of the translated
    // caption.
    caption->setFixedWidth(labelColumnWidth);
    setTextColor(caption, secondaryColor(this));
    layout->addWidget(caption);
    QFont monoCaption = PeliskFonts::monospaced(11);
    auto* uri = plainLabel(qs(d->connectionURI(secret.password, masked)), monoCaption,
                           QStringLiteral("connectionURIValue"), row);
    uri->setWordWrap(true);
    // Room for two wrapped lines: a line spacing of 14 gives 2 * 14 + 2 = 30 pixels. A longer URI
    // is cut off in the label but copied in full.
    uri->setMaximumHeight(2 * uri->fontMetrics().lineSpacing() + 2);
    layout->addWidget(uri, 1);
    auto* copy = actionButton(viewText(this, QStringLiteral("Copy URI đầy đủ")),
                              QStringLiteral("connectionURICopyButton"), {}, row);
    // The handler keeps the view and not the page, because a rebuild replaces the page while the
    // view stays.
    ItemDetailAndEditorView* view = &view_;
    // Translated now, since viewText needs the page as its widget and the handler does not hold on
    // to it.
    const std::string toast = viewText(this, QStringLiteral("Đã chép ẩn Connection URI")).toStdString();
    connect(copy, &QPushButton::clicked, view, [view, toast] {
        view->copyFromSecret(
            [](const VaultItemSecret& s) {
                // Works on the secret that copyFromSecret() supplies, not on the one the page was
                // built from; false asks for the URI with the password in it. A secret of another
                // category gives an empty string.
                const auto* db = s.details.as<DatabaseDetails>();
                return db ? db->connectionURI(s.password, false) : std::string();
            },
            15, toast);
    });
    layout->addWidget(copy);
    card->column()->addWidget(row);
}

// Lays the codes out as buttons in three columns. A click asks the view to flip the used flag and
// save the item; the button changes nothing itself, and the new look comes with the page built
// from the saved secret.
void ItemDetailPage::addBackupCodes(ItemCard* card, const VaultItemSecret& secret, int&) {
    const auto* d = secret.details.as<SocialMediaDetails>();
    if (d == nullptr || d->backupCodes.empty()) return;
    card->column()->addWidget(divider(card));
    card->column()->addWidget(
        plainLabel(viewText(this, QStringLiteral("Mã Dự phòng 2FA (Bấm vào để gạch mã đã sử dụng):")),
                   captionFont(this, true), QStringLiteral("backupCodesHeading"), card));
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const int columns = 3;
    int i = 0;
    ItemDetailAndEditorView* view = &view_;
    for (const auto& code : d->backupCodes) {
        auto* cell = new QPushButton(card);
        cell->setObjectName(QStringLiteral("backupCode%1").arg(i));
        cell->setFlat(true);
        // Not checkable, so that a click cannot show a state that has not been stored: strike-out
        // and symbol both come from isUsed in the record.
        cell->setCheckable(false);
        cell->setText(qs(code.code));
        // The code itself stays out of the accessible name.
        cell->setAccessibleName(viewText(this, QStringLiteral("%lld. %@"), i + 1, QString(5, QChar(0x2022))));
        QFont f = PeliskFonts::monospaced(11);
        f.setStrikeOut(code.isUsed);
        cell->setFont(f);
        cell->setProperty("isUsed", code.isUsed);
        applySymbol(cell, code.isUsed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                    12, code.isUsed ? PeliskTheme::bronzeGold() : secondaryColor(this));
        // HexArgb writes the alpha into the colour name. The default name format would drop it,
        // and the tint would come out as a solid background.
        cell->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 6px; border-radius: 6px; "
                           "background: %1; }")
                .arg(PeliskTheme::withAlpha(secondaryColor(this), 0.12).name(QColor::HexArgb)));
        // Copied for the handler, because the loop variable refers into a secret that may be gone
        // by the time of the click.
        const Uuid id = code.id;
        connect(cell, &QPushButton::clicked, view, [view, id] { view->toggleBackupCodeUsed(id); });
        // Row and column follow from the position: the fifth code has i = 4 and lands in row 1,
        // column 1.
        grid->addWidget(cell, i / columns, i % columns);
        ++i;
    }
    card->column()->addLayout(grid);
}

// Adds one row per variable and continues the numbering of the card's own rows: after three shown
// rows the first variable becomes detailRow3. Unlike the table's rows, a variable with an empty
// value keeps its row.
void ItemDetailPage::addEnvVarRows(ItemCard* card, const VaultItemSecret& secret, int& index) {
    const auto* d = secret.details.as<ApiEnvDetails>();
    const bool masked = !reveal_;
    if (d == nullptr || d->envVars.empty()) return;
    card->column()->addWidget(divider(card));
    for (const auto& var : d->envVars) {
        const Uuid id = var.id;
        // Finds the variable by id when the value is wanted, so a changed order or a new value
        // still gives the right one. A variable that has since been removed gives an empty string.
        Pick pick = [id](const VaultItemSecret& s) {
            if (const auto* api = s.details.as<ApiEnvDetails>())
                for (const auto& v : api->envVars)
                    if (v.id == id) return v.value;
            return std::string();
        };
        // The key is the user's own text and is shown without translation. Only variables marked
        // isSecret are concealed; the others stay readable with the reveal off.
        card->column()->addWidget(fieldRow(qs(var.key), var.value, var.isSecret && masked, std::move(pick),
                                           QStringLiteral("detailRow%1").arg(index++)));
    }
}

// Shows the words in a numbered grid under a heading with the reveal and copy buttons. The reveal
// here rewrites the existing labels and does not rebuild the page.
void ItemDetailPage::addSeedWords(ItemCard* card, const VaultItemSecret& secret, int&) {
    const auto* d = secret.details.as<CryptoWalletDetails>();
    if (d == nullptr || d->seedWords.empty()) return;
    auto* heading = new QHBoxLayout;
    heading->addWidget(plainLabel(viewText(this, QStringLiteral("Cụm từ Khôi phục (%lld từ):"),
                                           static_cast<long long>(d->seedWords.size())),
                                  captionFont(this, true), QStringLiteral("seedHeading"), card));
    heading->addStretch(1);
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const int columns = 4;
    // The reveal handler keeps these cells. QPointer turns null when a label is destroyed, and the
    // handler checks each before writing to it.
    QList<QPointer<QLabel>> cells;
    // The same five bullets for every word, so the mask does not tell how long a word is.
    const QString hidden(5, QChar(0x2022));
    for (std::size_t i = 0; i < d->seedWords.size(); ++i) {
        // With the reveal off the words do not enter the labels at all; they are fetched when the
        // user asks for them.
        const QString word = reveal_ ? qs(d->seedWords[i]) : hidden;
        auto* cell =
            plainLabel(viewText(this, QStringLiteral("%lld. %@"), static_cast<long long>(i + 1), word),
                       PeliskFonts::monospaced(11), QStringLiteral("seedWord%1").arg(i), card);
        cell->setStyleSheet(
            QStringLiteral("QLabel { padding: 6px; border-radius: 6px; background: %1; }")
                .arg(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.12).name(QColor::HexArgb)));
        // Four to a row, read from left to right: the sixth word has i = 5 and sits in row 1,
        // column 1, shown as number 6.
        grid->addWidget(cell, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        cells.append(cell);
    }
    const Uuid id = summary_.id;
    ItemsService* items = &view_.items();
    QWidget* self = this;
    // When the page was built revealed, the words are already in the cells and a toggle would have
    // nothing to do.
    if (!reveal_) {
        heading->addWidget(revealToggle(
            QStringLiteral("seedWordsReveal"),
            [items, id, cells, hidden, self](bool on) {
                // Showing the words asks the service for the current secret at that moment, and
                // the pointer is used within this call only. Hiding needs no secret, so it also
                // works when none can be had.
                const VaultItemSecret* s = on ? items->decryptedCurrentSecret(id) : nullptr;
                const auto* wallet = s ? s->details.as<CryptoWalletDetails>() : nullptr;
                // Without a secret to show, the cells keep their bullets; going on would only
                // write the same bullets again.
                if (on && !wallet) return;
                for (qsizetype i = 0; i < cells.size(); ++i) {
                    if (!cells[i]) continue;
                    // The grid has as many cells as there were words at build time. If the list is
                    // shorter by now, the cells left over show bullets and nothing is read past
                    // its end.
                    const bool has = wallet && static_cast<std::size_t>(i) < wallet->seedWords.size();
                    const QString word = has ? qs(wallet->seedWords[static_cast<std::size_t>(i)]) : hidden;
                    cells[i]->setText(
                        viewText(self, QStringLiteral("%lld. %@"), static_cast<long long>(i + 1), word));
                }
            },
            false, card));
    }
    auto* copy =
        actionButton(viewText(this, QStringLiteral("Copy")), QStringLiteral("seedWordsCopy"), {}, card);
    copy->setAccessibleName(viewText(this, QStringLiteral("Copy")) + QLatin1Char(' ') +
                            viewText(this, QStringLiteral("Cụm từ Khôi phục")));
    ItemDetailAndEditorView* view = &view_;
    // The inner text fills the %@ of the outer one, so both are translated before the result is
    // stored for the handler.
    const std::string toast = viewText(this, QStringLiteral("Đã chép ẩn \"%@\" (tự xóa sau 15s)"),
                                       viewText(this, QStringLiteral("Cụm từ Khôi phục")))
                                  .toStdString();
    connect(copy, &QPushButton::clicked, view, [view, toast] {
        view->copyFromSecret(
            [](const VaultItemSecret& s) {
                const auto* wallet = s.details.as<CryptoWalletDetails>();
                // One space between the words, in stored order and without the numbers shown in
                // the grid.
                return wallet ? joined(wallet->seedWords, " ") : std::string();
            },
            15, toast);
    });
    heading->addWidget(copy);
    // The heading goes in before the grid and so stands above it; it is added this late because
    // its buttons had to be made first.
    card->column()->addLayout(heading);
    card->column()->addLayout(grid);
}

// Adds the QR code that joins the network. Without a network name there is nothing to join, so the
// card stays as it is.
void ItemDetailPage::addWifiQR(ItemCard* card, const VaultItemSecret& secret, int&) {
    const auto* d = secret.details.as<WifiDetails>();
    if (d == nullptr || d->ssid.empty()) return;
    std::string payload = d->wifiQRCodePayload(secret.password);
    // A payload that cannot be encoded leaves the block out, and the rows above it remain.
    if (QWidget* qr = wifiQRBlock(payload)) card->column()->addWidget(qr);
    // The payload was made with the password. The block keeps only the picture, so the text can be
    // wiped here whether or not a block was made.
    secureWipe(payload);
}

// ---- attachments ----

QWidget* ItemDetailPage::attachmentTransferRow(QWidget* parent) {
    // Makes the progress line and keeps its widgets in members, because showAttachmentTransfer()
    // updates them in place for as long as the page lives.
    transferRow_ = new QWidget(parent);
    transferRow_->setObjectName(QStringLiteral("attachmentProgressRow"));
    auto* layout = new QVBoxLayout(transferRow_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* line = new QHBoxLayout;
    transferText_ = plainLabel({}, captionFont(this), QStringLiteral("attachmentProgressText"), transferRow_);
    transferText_->setWordWrap(true);
    line->addWidget(transferText_, 1);
    transferAmount_ =
        plainLabel({}, captionFont(this), QStringLiteral("attachmentProgressAmount"), transferRow_);
    setTextColor(transferAmount_, secondaryColor(this));
    line->addWidget(transferAmount_);
    layout->addLayout(line);
    transferBar_ = new QProgressBar(transferRow_);
    transferBar_->setObjectName(QStringLiteral("attachmentProgress"));
    // A fixed number of steps instead of bytes, since QProgressBar counts in int and the sizes are
    // 64-bit.
    transferBar_->setRange(0, kTransferSteps);
    transferBar_->setTextVisible(false);
    transferBar_->setMaximumHeight(6);
    layout->addWidget(transferBar_);
    // Comes last, as it writes to the text, amount and bar made above. It also lets a page rebuilt
    // in the middle of a transfer pick up the progress reached so far.
    showAttachmentTransfer(view_.attachmentTransfer());
    return transferRow_;
}

void ItemDetailPage::showAttachmentTransfer(
    const std::optional<ItemDetailAndEditorView::AttachmentTransfer>& transfer) {
    // A page whose attachment section has not been built has no line to update.
    if (transferRow_ == nullptr) return;
    // The view holds one transfer, which may belong to an item other than the one shown; its
    // progress must not appear on this page.
    if (!transfer || transfer->itemID != summary_.id) {
        transferRow_->hide();
        return;
    }
    using Direction = ItemDetailAndEditorView::AttachmentTransfer::Direction;
    const QString text =
        viewText(this,
                 transfer->direction == Direction::adding ? QStringLiteral("Đang mã hóa tệp đính kèm %@…")
                                                          : QStringLiteral("Đang giải mã tệp ra %@…"),
                 qs(transfer->fileName));
    transferText_->setText(text);
    transferBar_->setAccessibleName(text);
    // A total of 0 means the size is not known yet, as when a transfer has just been announced.
    // The bar then stays at zero with no amount, and the division below is avoided.
    if (transfer->total > 0) {
        // Keeps a count outside the expected range from pushing the bar past its end: 120 of 100
        // is shown as 100 of 100.
        const std::int64_t done = std::clamp<std::int64_t>(transfer->done, 0, transfer->total);
        // Multiplies before dividing, as done / total alone would be 0 until the very end. 30 of
        // 120 gives a quarter of kTransferSteps, and the clamp above keeps the result small enough
        // for int.
        transferBar_->setValue(static_cast<int>(done * kTransferSteps / transfer->total));
        // SI sizes with one decimal, in the widget's locale: 1500000 bytes read as 1.5 MB where
        // the locale uses a point.
        transferAmount_->setText(locale().formattedDataSize(done, 1, QLocale::DataSizeSIFormat) +
                                 QStringLiteral(" / ") +
                                 locale().formattedDataSize(transfer->total, 1, QLocale::DataSizeSIFormat));
    } else {
        transferBar_->setValue(0);
        transferAmount_->clear();
    }
    transferRow_->show();
}

// Builds the attachments card: header, progress line, then either a hint or one row per file. The
// card is returned without a parent.
QWidget* ItemDetailPage::attachmentsSection() {
    auto* card = new ItemCard(QStringLiteral("attachmentsCard"), 10);
    auto* header = new QHBoxLayout;
    QFont headline = font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    auto* title = plainLabel(viewText(this, QStringLiteral("Tệp Đính kèm Mã hóa (.pem, .crt, ảnh CCCD...)")),
                             headline, QStringLiteral("attachmentsTitle"), card);
    title->setWordWrap(true);
    header->addWidget(title, 1);
    ItemDetailAndEditorView* view = &view_;
    // An item in the trash takes no new files, but the rows below still offer saving and removing
    // the ones it has.
    if (!summary_.isTrashed) {
        auto* attach = actionButton(viewText(this, QStringLiteral("Đính kèm tệp...")),
                                    QStringLiteral("attachFileButton"),
                                    QStringLiteral("paperclip.badge.ellipsis"), card);
        connect(attach, &QPushButton::clicked, view, &ItemDetailAndEditorView::pickAndAttachFile);
        header->addWidget(attach);
    }
    card->column()->addLayout(header);
    // Added before the check for an empty list, because the first file of an item needs the line
    // as much as a later one.
    card->column()->addWidget(attachmentTransferRow(card));
    if (summary_.attachments.empty()) {
        auto* empty = plainLabel(
            viewText(this, QStringLiteral("Chưa có tệp đính kèm. Mọi tệp thêm vào đây đều được băm nhỏ "
                                          "64KB và khóa AES-256-GCM bên trong .pxvault.")),
            captionFont(this), QStringLiteral("attachmentsEmpty"), card);
        empty->setWordWrap(true);
        setTextColor(empty, secondaryColor(this));
        card->column()->addWidget(empty);
        return card;
    }
    int i = 0;
    for (const auto& meta : summary_.attachments) {
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("attachmentRow%1").arg(i));
        row->setAttribute(Qt::WA_StyledBackground);
        // The rule names this one object, so the tint and the rounding do not spread to the labels
        // and buttons inside the row. The first arg() fills %1 with the number, the second fills
        // %2 with the colour.
        row->setStyleSheet(
            QStringLiteral("#attachmentRow%1 { background: %2; border-radius: 8px; }")
                .arg(i)
                .arg(PeliskTheme::withAlpha(secondaryColor(this), 0.08).name(QColor::HexArgb)));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(
            new PeliskSymbolView(QStringLiteral("lock.doc.fill"), 14, PeliskTheme::bronzeGold(), row));
        QFont medium = font();
        medium.setWeight(QFont::Medium);
        layout->addWidget(
            plainLabel(qs(meta.fileName), medium, QStringLiteral("attachmentName%1").arg(i), row));
        auto* size =
            plainLabel(viewText(this, QStringLiteral("(%@)"),
                                locale().formattedDataSize(meta.byteSize, 1, QLocale::DataSizeSIFormat)),
                       captionFont(this), QStringLiteral("attachmentSize%1").arg(i), row);
        setTextColor(size, secondaryColor(this));
        layout->addWidget(size);
        layout->addStretch(1);
        auto* save = actionButton(viewText(this, QStringLiteral("Giải mã & Lưu ra...")),
                                  QStringLiteral("attachmentSave%1").arg(i), {}, row);
        // The handler gets its own copy of meta, since the list it comes from belongs to a page
        // that may be replaced.
        connect(save, &QPushButton::clicked, view, [view, meta] { view->exportAttachment(meta); });
        layout->addWidget(save);
        auto* remove = actionButton(viewText(this, QStringLiteral("Xóa")),
                                    QStringLiteral("attachmentRemove%1").arg(i), {}, row);
        setTextColor(remove, QColor(0xe0, 0x3e, 0x36));
        connect(remove, &QPushButton::clicked, view, [view, meta] { view->removeAttachment(meta); });
        layout->addWidget(remove);
        card->column()->addWidget(row);
        // Counts along with the loop so that the object names of the rows and their parts stay
        // distinct.
        ++i;
    }
    return card;
}

}  // namespace pelisk
