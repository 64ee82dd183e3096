#include "ui/SecretText.hpp"

#include <QByteArray>

#include "native/plx_native.h"

namespace pelisk {

namespace {

void wipeBytes(std::string& bytes) {
    if (!bytes.empty()) plx_secure_zero(bytes.data(), bytes.size());
}

}  // namespace

void wipeString(QString& text) {
    if (text.data_ptr().isMutable() && text.isDetached() && !text.isEmpty())
        plx_secure_zero(const_cast<QChar*>(text.constData()),
                        static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text = QString();
}

void assignUtf8(std::string& target, const QString& text) {
    QByteArray utf8 = text.toUtf8();
    wipeBytes(target);
    // Assigning into a buffer too small for the new text frees it: already wiped.
    target.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (!utf8.isEmpty()) plx_secure_zero(utf8.data(), static_cast<std::size_t>(utf8.size()));
}

void assignOptionalUtf8(std::optional<std::string>& target, const QString& text) {
    if (text.isEmpty()) {
        if (target) wipeBytes(*target);
        target.reset();
        return;
    }
    if (!target) target.emplace();
    assignUtf8(*target, text);
}

}  // namespace pelisk
