#pragma once
// Fixed texts of the import wizard: keys of the string tables looked up in
// the widget's language, values put in place of "%@" and "%lld" after the
// lookup, and the marks of a key (**bold**, *italic*, `code`) made into rich
// text with everything else escaped, so an inserted file or source name stays
// literal.
#include <QString>
#include <QStringList>

class QWidget;

namespace pelisk {

namespace ImportViewText {

QString text(const QString& key, const QWidget* widget);
QString format(const QString& key, const QWidget* widget, const QStringList& values);
// A looked-up (and filled) text with its marks rendered.
QString markedHtml(const QString& shown);

}  // namespace ImportViewText

}  // namespace pelisk
