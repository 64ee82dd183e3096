/*
 * Keeps the preferences in an INI file through QSettings and hands them out as typed values by
 * key. Reads and writes take the same mutex. A write first removes what the key held, stores the
 * new value, syncs it to disk and then checks the file's mode again; the constructors make that
 * check before the first write. A list lives in a group named after its key, which is how a read
 * tells it from a single value.
 */
#include "session/QSettingsStore.hpp"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pelisk {
namespace {

// The size is passed along because a string_view need not end in a zero byte.
QString qKey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Reading and writing must use the same entry name, or stored lists would read back as empty
// texts.
const QString kListEntry = QStringLiteral("v");

// The file names the vaults and their places: only its owner reads it. Its
// folder is made 0700 when we make it, the file is created 0600 before
// QSettings first writes it (its save keeps the mode of the file it
// replaces), and a wider mode found later is narrowed.
void keepPrivate(const QString& fileName) {
    if (fileName.isEmpty()) return;
    const QByteArray path = QFile::encodeName(fileName);
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    // EEXIST is the usual case; a folder that was there already keeps its mode.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return;
    // O_EXCL makes this succeed only when nothing has that name, so existing settings are never
    // touched here. A umask can only take bits away from 0600, so a new file needs no further
    // check.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    struct stat info {};
    // lstat does not follow a link, so a link is not a regular file here and is left alone. For a
    // mode of 0644, 0644 & 077 is 044, not zero, and the file becomes 0644 & 0700 = 0600.
    if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
        ::chmod(path.constData(), info.st_mode & 0700);
    }
}

}  // namespace

QSettingsStore::QSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Pelisk"), QStringLiteral("Pelisk"))) {
    keepPrivate(settings_->fileName());
}

QSettingsStore::QSettingsStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {
    keepPrivate(settings_->fileName());
}

std::optional<SettingsValue> QSettingsStore::value(std::string_view key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const QString k = qKey(key);
    // Lists are looked for first: Qt stores a list of two as k/1/v, k/2/v and k/size, so k is a
    // group. An empty list still has its size entry and reads back as an empty list, not as
    // absent.
    if (settings_->childGroups().contains(k)) {
        std::vector<std::string> list;
        const int n = settings_->beginReadArray(k);
        for (int i = 0; i < n; ++i) {
            settings_->setArrayIndex(i);
            list.push_back(settings_->value(kListEntry).toString().toStdString());
        }
        settings_->endArray();
        return list;
    }
    const QVariant v = settings_->value(k);
    if (!v.isValid()) return std::nullopt;
    // A value set by this process can still carry the type it was set with, hence the cases for
    // flags and numbers.
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return static_cast<std::int64_t>(v.toLongLong());
        case QMetaType::QString:
            // What an INI file gives back for every scalar; the typed readers
            // of SettingsStore convert from text.
            return v.toString().toStdString();
        // Another type counts as absent, such as the string list Qt makes of an unquoted "a, b" in
        // the file.
        default:
            return std::nullopt;
    }
}

void QSettingsStore::setValue(std::string_view key, SettingsValue value) {
    std::lock_guard<std::mutex> guard(mutex_);
    const QString k = qKey(key);
    // Removing a key takes its group along. Without this, a text written over a list would leave
    // the group, which value() finds first, and a shorter list would leave old entries behind.
    settings_->remove(k);
    if (auto* list = std::get_if<std::vector<std::string>>(&value)) {
        settings_->beginWriteArray(k, static_cast<int>(list->size()));
        for (std::size_t i = 0; i < list->size(); ++i) {
            settings_->setArrayIndex(static_cast<int>(i));
            settings_->setValue(kListEntry, QString::fromStdString((*list)[i]));
        }
        settings_->endArray();
    } else if (auto* text = std::get_if<std::string>(&value)) {
        settings_->setValue(k, QString::fromStdString(*text));
    } else if (auto* number = std::get_if<std::int64_t>(&value)) {
        settings_->setValue(k, static_cast<qlonglong>(*number));
    } else if (auto* flag = std::get_if<bool>(&value)) {
        settings_->setValue(k, *flag);
    }
    settings_->sync();
    // The save may have created or replaced the file, so its mode is checked after the sync.
    keepPrivate(settings_->fileName());
}

void QSettingsStore::remove(std::string_view key) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A list goes with all its entries, since QSettings removes the children of a key too.
    settings_->remove(qKey(key));
    settings_->sync();
    keepPrivate(settings_->fileName());
}

}  // namespace pelisk
