#pragma once
// ClipboardBackend on QClipboard's CLIPBOARD selection (never PRIMARY, which
// any selection of text would overwrite and any middle click would paste).
// A copy offers text/plain, "x-kde-passwordManagerHint: secret" (clipboard
// managers keep no history of it) and the three marker types with empty data.
// The text is converted from the secret buffer on each request and never
// cached in the mime data.
#include <QPointer>

#include "platform/clipboard/ClipboardBackend.hpp"

class QMimeData;

namespace pelisk {

class QtClipboardBackend final : public ClipboardBackend {
public:
    void putConcealed(const SecureBytesRef& text) override;
    bool holds(const SecureBytes& text) override;
    void clear() override;

    // The formats a concealed copy offers, in this order.
    static QStringList concealedFormats();

private:
    QPointer<QMimeData> ours_;
};

}  // namespace pelisk
