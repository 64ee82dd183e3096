#pragma once
// The workspace's fixed texts: a key of the string tables looked up in the
// widget's language, with its arguments put in place of "%lld" (a number)
// and "%@" (a text), in order. Arguments are inserted after the lookup, so a
// vault text never becomes part of a key.
#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

namespace pelisk {

namespace WorkspaceText {

QString text(const QString& key, const QWidget* widget);
QString format(const QString& key, const QWidget* widget, const QStringList& arguments);
// A text whose first argument is a count: its plural form for that count, the
// count in place of the first "%lld" and `rest` after it.
QString counted(const QString& key, const QWidget* widget, std::int64_t count, const QStringList& rest = {});
// `pattern` with its "%lld" and "%@" filled in, in order.
QString fill(const QString& pattern, const QStringList& arguments);
QString number(std::int64_t n);

// A translated sentence whose **marked** parts are bold, as rich text with
// every other character escaped, so inserted vault texts stay literal.
QString boldMarkedHtml(const QString& sentence);

}  // namespace WorkspaceText

}  // namespace pelisk
