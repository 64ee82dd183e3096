#include "interchange/CsvImport.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "base/Bytes.hpp"
#include "base/Date.hpp"
#include "base/ParallelFor.hpp"
#include "base/Uuid.hpp"
#include "display/ItemDisplayFormatter.hpp"
#include "interchange/CsvReader.hpp"
#include "interchange/VaultImportError.hpp"
#include "model/VaultItemWipe.hpp"
#include "text/Unicode.hpp"
#include "text/Url.hpp"

namespace pelisk::interchange_detail {
namespace {

// Header names of each column role, the earlier alias winning wherever the
// columns stand. Compared with header cells that are trimmed and lower-cased.
using Aliases = std::vector<std::string_view>;
const Aliases kTitle = {"title", "name", "service", "tiêu đề", "tên"};
const Aliases kURL = {"url", "website", "login_uri", "origin", "trang web", "địa chỉ"};
const Aliases kUsername = {"username", "user name",      "login_username", "user",
                           "account",  "tên người dùng", "tài khoản"};
const Aliases kPassword = {"password", "login_password", "pass", "mật khẩu"};
const Aliases kNotes = {"notes", "note", "comments", "extra", "ghi chú"};
const Aliases kOTP = {"otpauth", "totp", "login_totp", "one-time password", "mã xác thực"};
const Aliases kFolder = {"folder", "grouping", "group", "thư mục"};
const Aliases kTags = {"tags", "tag"};
const Aliases kFavorite = {"favorite", "fav"};

constexpr std::string_view kFallbackTitle = "Tài khoản đã nhập";

std::string normalizedHeaderCell(std::string_view cell) {
    std::string withoutMarks;
    withoutMarks.reserve(cell.size());
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < cell.size();) {
        if (cell.substr(i, byteOrderMark.size()) == byteOrderMark) {
            i += byteOrderMark.size();
        } else {
            withoutMarks.push_back(cell[i++]);
        }
    }
    return text::lowercase(text::trimWhitespaceAndNewlines(withoutMarks));
}

std::optional<std::size_t> columnOf(const std::vector<std::string>& header, const Aliases& aliases) {
    for (std::string_view alias : aliases) {
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (text::canonicallyEquivalent(header[i], alias)) return i;
        }
    }
    return std::nullopt;
}

std::vector<std::string> splitTags(std::string_view value) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t end = value.find_first_of(",;", start);
        const std::string piece = text::trimWhitespace(
            value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty()) tags.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return tags;
}

bool isFavoriteValue(std::string_view value) {
    const std::string lowered = text::lowercase(value);
    return lowered == "1" || lowered == "true" || lowered == "yes";
}

// Whether a secret cell holds more than white space; the trimmed copy is wiped.
bool hasContent(const std::string& secret) {
    std::string trimmed = text::trimWhitespaceAndNewlines(secret);
    const bool content = !trimmed.empty();
    secureWipe(trimmed);
    return content;
}

std::string titleFor(const std::string& title, const std::string& url, const std::string& username) {
    if (!title.empty()) return title;
    if (const auto parts = text::Url::parse(url); parts && parts->host && !parts->host->empty())
        return *parts->host;
    if (!url.empty()) return url;
    if (!username.empty()) return username;
    return std::string(kFallbackTitle);
}

// KeePassXC writes each entry's group as a path from its root group
// ("Root/Work"); the root is the database, not a folder of its own.
bool groupsStartAtTheRoot(const std::vector<std::string>& header) {
    const auto has = [&](std::string_view name) {
        return std::find(header.begin(), header.end(), name) != header.end();
    };
    return has("group") && has("title") && has("icon") && has("last modified") && has("created");
}

std::string withoutRootGroup(const std::string& path) {
    const std::size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : text::trimWhitespace(path.substr(slash + 1));
}

}  // namespace

bool headerNamesAnExport(std::string_view csvText) {
    std::size_t start = 0;
    while (start < csvText.size() && (csvText[start] == '\n' || csvText[start] == '\r')) ++start;
    const std::size_t end = csvText.find_first_of("\r\n", start);
    std::vector<CsvRow> rows;
    try {
        rows = parseCsvRows(csvText.substr(start, end == std::string_view::npos ? end : end - start));
    } catch (const VaultImportError&) {
        return false;
    }
    if (rows.empty()) return false;
    std::vector<std::string> header;
    for (const std::string& cell : rows[0]) header.push_back(normalizedHeaderCell(cell));
    return columnOf(header, kTitle) || columnOf(header, kURL) || columnOf(header, kUsername);
}

std::vector<FullVaultItem> decodeCsv(std::string_view csvText) {
    std::vector<CsvRow> rows = parseCsvRows(csvText);
    struct Wipe {
        std::vector<CsvRow>& rows;
        ~Wipe() {
            for (CsvRow& row : rows)
                for (std::string& cell : row) secureWipe(cell);
        }
    } wipeRows{rows};

    if (rows.size() < 2) throw VaultImportError::unrecognizedFormat();

    std::vector<std::string> header;
    header.reserve(rows[0].size());
    for (const std::string& cell : rows[0]) header.push_back(normalizedHeaderCell(cell));

    const auto titleColumn = columnOf(header, kTitle);
    const auto urlColumn = columnOf(header, kURL);
    const auto usernameColumn = columnOf(header, kUsername);
    if (!titleColumn && !urlColumn && !usernameColumn) throw VaultImportError::unrecognizedFormat();
    const auto passwordColumn = columnOf(header, kPassword);
    const auto notesColumn = columnOf(header, kNotes);
    const auto otpColumn = columnOf(header, kOTP);
    const auto folderColumn = columnOf(header, kFolder);
    const auto tagsColumn = columnOf(header, kTags);
    const auto favoriteColumn = columnOf(header, kFavorite);
    const bool rootedGroups = folderColumn && groupsStartAtTheRoot(header);

    // Rows become items on several threads, each into its own place.
    std::vector<std::optional<FullVaultItem>> converted(rows.size());
    const auto convertRow = [&](std::size_t r) {
        const CsvRow& row = rows[r];
        // Secrets and notes are kept exactly as written (a password may begin
        // or end with spaces); every other cell is trimmed.
        const auto raw = [&](std::optional<std::size_t> column) -> std::string {
            return column && *column < row.size() ? row[*column] : std::string();
        };
        const auto trimmed = [&](std::optional<std::size_t> column) {
            return text::trimWhitespaceAndNewlines(raw(column));
        };

        const std::string username = trimmed(usernameColumn);
        std::string password = raw(passwordColumn);
        std::string otp = raw(otpColumn);
        std::string notes = raw(notesColumn);
        // White space alone is no credential: such a row is still one without.
        const bool hasOTP = hasContent(otp);
        const bool hasCredential = !username.empty() || hasContent(password) || hasOTP || hasContent(notes);
        if (!hasCredential) {
            secureWipe(password);
            secureWipe(otp);
            secureWipe(notes);
            return;
        }

        const std::string url = trimmed(urlColumn);
        const std::string folder =
            rootedGroups ? withoutRootGroup(trimmed(folderColumn)) : trimmed(folderColumn);
        const std::string title = titleFor(trimmed(titleColumn), url, username);
        const bool isWifi = text::lowercase(url).starts_with("wifi:");

        VaultItemSummary summary;
        summary.id = Uuid::random();
        summary.category = isWifi ? VaultItemCategory::wifi : VaultItemCategory::login;
        summary.title = title;
        summary.subtitle = username;
        if (!isWifi && !url.empty()) summary.primaryURL = url;
        if (!folder.empty()) summary.folder = folder;
        summary.tags = splitTags(trimmed(tagsColumn));
        summary.isFavorite = isFavoriteValue(trimmed(favoriteColumn));
        summary.renewalReminderDays = 14;
        summary.revision = 1;
        summary.createdAt = Date::now();
        summary.updatedAt = summary.createdAt;

        VaultItemSecret secret;
        secret.password = std::move(password);
        if (hasOTP) secret.totpSecret = std::move(otp);
        secret.notes = std::move(notes);
        if (isWifi) {
            WifiDetails wifi;
            wifi.ssid = title;
            wifi.securityType = "WPA";
            secret.details = std::move(wifi);
        } else {
            LoginDetails login;
            login.username = username;
            secret.details = std::move(login);
        }

        summary = ItemDisplayFormatter::normalizedSummary(summary, secret);
        FullVaultItem& item = converted[r].emplace();
        item.summary = std::move(summary);
        item.secret = std::move(secret);
        // Moved short texts leave their bytes behind.
        storewipe::wipe(secret);
        secureWipe(password);
        secureWipe(otp);
        secureWipe(notes);
    };
    parallelFor(rows.size() - 1, 256, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin + 1; r < end + 1; ++r) convertRow(r);
    });
    std::vector<FullVaultItem> items;
    items.reserve(static_cast<std::size_t>(std::count_if(converted.begin(), converted.end(),
                                                         [](const auto& item) { return item.has_value(); })));
    for (std::optional<FullVaultItem>& item : converted) {
        if (!item) continue;
        items.push_back(std::move(*item));
        // A moved short text leaves its bytes behind.
        storewipe::wipe(item->secret);
    }
    return items;
}

}  // namespace pelisk::interchange_detail
