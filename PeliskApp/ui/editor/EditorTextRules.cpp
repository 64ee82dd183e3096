/*
 * Converts between the text an editor field shows and the values stored for it, in pairs that
 * split and join. The two list parsers share one splitter and differ in their separators: backup
 * codes also split at commas, words at white space only. The functions keep no state, and the
 * identity of existing backup codes comes from the list passed in.
 */
#include "ui/editor/EditorTextRules.hpp"

#include <QStringList>

namespace pelisk {

namespace EditorTextRules {

namespace {

// Line feeds are control characters, not space separators, so they do not count as blank here and
// stay in a tag.
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Unicode White_Space: the space separators plus tab, line feed, vertical tab,
// form feed, carriage return, next line, line and paragraph separators.
bool isWhiteSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x85 || c.category() == QChar::Separator_Space || u == 0x2028 ||
           u == 0x2029;
}

template <class Separator>
QStringList pieces(const QString& text, Separator isSeparator) {
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The end of the text acts as one more separator and is tested first, so text[size] is
        // never read. For "ab, c" with commas and spaces as separators, i = 2 yields "ab", i = 3
        // finds an empty piece and skips it, and i = 5 yields "c".
        if (i == text.size() || isSeparator(text[i])) {
            if (i > start) out << text.mid(start, i - start);
            start = i + 1;
        }
    }
    return out;
}

}  // namespace

// Blanks inside a tag survive: " my tag , ,prod" gives "my tag" and "prod".
std::vector<std::string> splitTags(const std::string& tagsText) {
    std::vector<std::string> tags;
    for (const QString& piece : QString::fromStdString(tagsText).split(u',')) {
        qsizetype from = 0, to = piece.size();
        while (from < to && isBlank(piece[from])) ++from;
        while (to > from && isBlank(piece[to - 1])) --to;
        if (to > from) tags.push_back(piece.mid(from, to - from).toStdString());
    }
    return tags;
}

std::string joinTags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& tag : tags) {
        if (!out.empty()) out += ", ";
        out += tag;
    }
    return out;
}

QString showOptional(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

std::optional<std::string> storeOptional(const QString& text) {
    // Only a text of length zero counts as absent; a single space is stored.
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

QString backupCodesText(const std::vector<pelisk::BackupCodeItem>& codes) {
    QStringList parts;
    for (const auto& c : codes) parts << QString::fromStdString(c.code);
    return parts.join(QStringLiteral("  "));
}

std::vector<pelisk::BackupCodeItem> parseBackupCodes(const QString& text,
                                                     const std::vector<pelisk::BackupCodeItem>& before) {
    std::vector<pelisk::BackupCodeItem> out;
    for (const QString& piece : pieces(text, [](QChar c) { return c == u',' || isWhiteSpace(c); })) {
        const std::string code = piece.toStdString();
        // Codes are compared exactly, case included. With A (used) and B before, the text "B,C A"
        // gives B, a new C and A still marked used, in that order; a code missing from the text is
        // dropped.
        auto kept = std::find_if(before.begin(), before.end(), [&](const auto& c) { return c.code == code; });
        if (kept != before.end()) {
            out.push_back(*kept);
        } else {
            out.push_back(pelisk::BackupCodeItem{pelisk::Uuid::random(), code, false, std::nullopt});
        }
    }
    return out;
}

QString wordListText(const std::vector<std::string>& words) {
    QStringList parts;
    for (const auto& w : words) parts << QString::fromStdString(w);
    return parts.join(u' ');
}

std::vector<std::string> parseWordList(const QString& text) {
    std::vector<std::string> out;
    for (const QString& piece : pieces(text, isWhiteSpace)) out.push_back(piece.toStdString());
    return out;
}

QString titlePlaceholder(pelisk::VaultItemCategory category) {
    using C = pelisk::VaultItemCategory;
    switch (category) {
        case C::hosting:
            return QStringLiteral("VD: Hosting khachhang.vn");
        case C::serverSSH:
            return QStringLiteral("VD: VPS Production pelisk.vn (hoặc bỏ trống tự lấy đuôi IP)");
        case C::database:
            return QStringLiteral("VD: MySQL Production");
        case C::socialMedia:
            return QStringLiteral("VD: Gmail Chính / Facebook Cá nhân");
        case C::apiEnv:
            return QStringLiteral("VD: Biến môi trường Web pelisk.vn");
        // Categories without an example of their own share this general prompt.
        default:
            return QStringLiteral("Nhập tên gợi nhớ cho mục này...");
    }
}

}  // namespace EditorTextRules

}  // namespace pelisk
