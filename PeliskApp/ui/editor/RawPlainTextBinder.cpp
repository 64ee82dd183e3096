#include "ui/editor/RawPlainTextBinder.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "ui/SecretText.hpp"

namespace pelisk {

RawPlainTextBinder::RawPlainTextBinder(QPlainTextEdit* edit) : QObject(edit), edit_(edit) {
    shown_ = documentText(edit_);
    raw_ = shown_;
    connect(edit_, &QPlainTextEdit::textChanged, this, &RawPlainTextBinder::documentChanged);
}

QString RawPlainTextBinder::displayForm(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'\r') {
            if (i + 1 < raw.size() && raw[i + 1] == u'\n') ++i;
            out += u'\n';
        } else if (c == QChar::ParagraphSeparator) {
            out += u'\n';
        } else {
            out += c;
        }
    }
    return out;
}

QString RawPlainTextBinder::documentText(const QPlainTextEdit* edit) {
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// The text may be a secret note: every copy made here is overwritten before
// it is freed, and so is the text replaced.
RawPlainTextBinder::~RawPlainTextBinder() {
    pelisk::wipeString(raw_);
    pelisk::wipeString(shown_);
}

void RawPlainTextBinder::setRaw(const QString& raw) {
    raw_ = raw;
    QString shown = displayForm(raw);
    const pelisk::WipeOnExit wipeShown(shown);
    QString before = documentText(edit_);
    const pelisk::WipeOnExit wipeBefore(before);
    if (shown != before) {
        setting_ = true;
        edit_->setPlainText(shown);
        setting_ = false;
    }
    QString now = documentText(edit_);
    pelisk::wipeString(shown_);
    shown_ = std::move(now);
}

// Index in raw_ of the display character at displayIndex (CRLF is one).
qsizetype RawPlainTextBinder::rawIndex(qsizetype displayIndex) const {
    qsizetype i = 0;
    for (qsizetype d = 0; d < displayIndex && i < raw_.size(); ++d) {
        i += (raw_[i] == u'\r' && i + 1 < raw_.size() && raw_[i + 1] == u'\n') ? 2 : 1;
    }
    return i;
}

void RawPlainTextBinder::documentChanged() {
    if (setting_) return;
    QString now = documentText(edit_);
    if (now == shown_) return pelisk::wipeString(now);
    // The edited span: what lies between the common start and the common end.
    const qsizetype limit = std::min(now.size(), shown_.size());
    qsizetype prefix = 0;
    while (prefix < limit && now[prefix] == shown_[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < limit - prefix && now[now.size() - 1 - suffix] == shown_[shown_.size() - 1 - suffix])
        ++suffix;
    QString inserted = now.mid(prefix, now.size() - suffix - prefix);
    const pelisk::WipeOnExit wipeInserted(inserted);
    // A paste loses its carriage returns in the document; take the pasted text
    // itself. Only an insertion of several characters with a line break can be
    // such a paste, so typing never asks the clipboard.
    if (inserted.size() > 1 && inserted.contains(u'\n')) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            for (auto mode : {QClipboard::Clipboard, QClipboard::Selection}) {
                if (mode == QClipboard::Selection && !clipboard->supportsSelection()) continue;
                const QString source = clipboard->text(mode);
                if (source.contains(u'\r') && displayForm(source) == inserted) {
                    inserted = source;
                    break;
                }
            }
        }
    }
    const qsizetype from = rawIndex(prefix);
    const qsizetype to = rawIndex(shown_.size() - suffix);
    QString next = raw_.left(from) + inserted + raw_.mid(to);
    // raw_ and shown_ may share one buffer: the second wipes it.
    pelisk::wipeString(raw_);
    pelisk::wipeString(shown_);
    raw_ = std::move(next);
    shown_ = std::move(now);
    emit rawEdited();
}

}  // namespace pelisk
