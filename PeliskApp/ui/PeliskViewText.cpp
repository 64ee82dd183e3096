#include "ui/PeliskViewText.hpp"

#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "i18n/AppLanguage.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "i18n/StringTable.hpp"

namespace PeliskViewText {
namespace {

std::mutex lock;

std::set<QString>& missing() {
    static std::set<QString> keys;
    return keys;
}

}  // namespace

QString lookup(const QString& key, const QLocale& locale) {
    const auto language = pelisk::AppLanguage::match(locale.name().toStdString());
    if (!language || *language == pelisk::AppLanguage(pelisk::AppLanguage::Case::vi)) return key;

    // Tables are read once per language and kept: they are small and fixed.
    static std::map<std::string, std::shared_ptr<const pelisk::StringTable>, std::less<>> tables;
    std::shared_ptr<const pelisk::StringTable> table;
    {
        std::lock_guard guard(lock);
        const std::string raw(language->rawValue());
        auto it = tables.find(raw);
        if (it == tables.end()) {
            const auto file = pelisk::PLXLocalizer::defaultStringsDirectory() / (raw + ".json");
            it = tables.emplace(raw, pelisk::StringTable::load(file)).first;
        }
        table = it->second;
    }
    if (!table) return key;
    const std::string source = key.normalized(QString::NormalizationForm_C).toStdString();
    const std::string* found = table->find(source);
    // A key of plain ASCII (a brand or technical term, or a text a caller already
    // translated) reads the same without an entry, so only the others count.
    const bool asciiOnly = std::all_of(source.begin(), source.end(), [](char c) { return (c & 0x80) == 0; });
    if (!found && !asciiOnly) {
        std::lock_guard guard(lock);
        missing().insert(QString::fromStdString(std::string(language->rawValue())) + QStringLiteral(": ") +
                         key);
    }
    return found ? QString::fromStdString(*found) : key;
}

QStringList missingKeys() {
    std::lock_guard guard(lock);
    return QStringList(missing().begin(), missing().end());
}

QString lookup(const QString& key, const QWidget* widget) {
    return lookup(key, widget ? widget->locale() : QLocale());
}

}  // namespace PeliskViewText
