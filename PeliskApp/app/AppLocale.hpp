#pragma once
// The Qt locale of the program's language setting ("en", "vi", "ja", ...).
#include <QLocale>
#include <QString>

#include "i18n/AppLanguage.hpp"

namespace pelisk {

inline QLocale localeOf(const AppLanguage& language) {
    const auto raw = language.rawValue();
    return QLocale(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
}

}  // namespace pelisk
