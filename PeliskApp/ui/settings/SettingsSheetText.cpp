/*
 * Turns a small markup into rich text, dims a widget's text and counts user-perceived characters.
 * The helpers keep no state between calls.
 */
#include "ui/settings/SettingsSheetText.hpp"

#include <QPalette>
#include <QTextBoundaryFinder>
#include <QWidget>

namespace pelisk {

namespace SettingsSheetText {

QString markup(const QString& text) {
    QString out;
    bool bold = false;
    bool code = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Inside code the asterisks stay literal: "`a**b`" gives "<code>a**b</code>". A single
        // trailing asterisk falls through to the escaping branch.
        if (!code && text.mid(i, 2) == QLatin1String("**")) {
            out += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
            ++i;
        } else if (text[i] == QLatin1Char('`')) {
            out += code ? QStringLiteral("</code>") : QStringLiteral("<code>");
            code = !code;
        } else if (text[i] == QLatin1Char('\n')) {
            out += QStringLiteral("<br>");
        } else {
            out += QString(text[i]).toHtmlEscaped();
        }
    }
    // Unclosed marks are closed here. Bold cannot open inside code, so code is the inner element
    // and has to close first.
    if (code) out += QStringLiteral("</code>");
    if (bold) out += QStringLiteral("</b>");
    return out;
}

void secondary(QWidget* widget) {
    QPalette pal = widget->palette();
    QColor c = pal.color(QPalette::WindowText);
    c.setAlphaF(0.62f);
    pal.setColor(QPalette::WindowText, c);
    widget->setPalette(pal);
}

int graphemeCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and returns -1 past the end, so the boundary at the text's end is the
    // last one counted.
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

}  // namespace SettingsSheetText

}  // namespace pelisk
