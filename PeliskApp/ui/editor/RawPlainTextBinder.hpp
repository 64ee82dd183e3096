#pragma once
// Byte-exact text of a QPlainTextEdit. The document turns a carriage return
// with line feed, or a lone carriage return, into a paragraph break, and
// toPlainText() also turns no-break spaces into spaces. The binder keeps the
// stored text itself, shows it with every such break as a line feed, and
// applies each edit of the document to the stored text: what lies outside the
// edit is kept as it was (CRLF included), and text pasted from the clipboard
// or the selection goes in exactly as it was there.
#include <QObject>
#include <QString>

class QPlainTextEdit;

namespace pelisk {

class RawPlainTextBinder final : public QObject {
    Q_OBJECT

public:
    explicit RawPlainTextBinder(QPlainTextEdit* edit);
    ~RawPlainTextBinder() override;

    const QString& raw() const { return raw_; }
    // Replaces the stored text and shows it; emits nothing.
    void setRaw(const QString& raw);

    // Line breaks of any kind as line feeds: what the document shows.
    static QString displayForm(const QString& raw);
    // The document's own characters, paragraph breaks as line feeds.
    static QString documentText(const QPlainTextEdit* edit);

signals:
    // The user changed the text; read it with raw().
    void rawEdited();

private:
    void documentChanged();
    qsizetype rawIndex(qsizetype displayIndex) const;

    QPlainTextEdit* edit_;
    QString raw_;
    QString shown_;
    bool setting_ = false;
};

}  // namespace pelisk
