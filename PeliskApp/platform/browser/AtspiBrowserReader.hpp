#pragma once
// The frontmost browser's focused field and page address over AT-SPI. Every
// accessibility call runs on a worker thread with a GLib main context of its
// own and short time-outs; answers come back to the GUI thread as queued
// calls, so a browser that hangs holds up only the worker. The focused field
// is followed from focus events, never by walking the page's tree; focus and
// document events, and text put into any field but the focused one (the
// address bar showing another page), are counted per process, so a typer can
// tell before every key whether the page under it changed. A secret's keys
// are followed one by one: each is reported by the field it was typed into
// before the next is let go.
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/browser/BrowserAccess.hpp"

namespace pelisk {

class X11ActiveWindow;

class AtspiBrowserReader final : public QObject, public BrowserInspector {
    Q_OBJECT
public:
    // The browser whose executable (/proc/PID/exe) is given.
    using Identify = std::function<std::optional<std::string>(const std::string& executable)>;

    explicit AtspiBrowserReader(Identify identify, QObject* parent = nullptr);
    ~AtspiBrowserReader() override;

    bool isAccessibilityEnabled() const override { return enabled_; }
    void requestAccessibility() override;
    void inspectFrontmost(const std::optional<std::string>& expectedBrowserId,
                          std::function<void(std::optional<BrowserFieldSnapshot>)> done) override;
    void inspectAfterChange(const BrowserFieldSnapshot& since,
                            std::function<void(std::optional<BrowserFieldSnapshot>)> done) override;
    std::uint64_t pageEvents(std::int64_t pid) const override;
    void focusPageField(const BrowserFieldSnapshot& at, BrowserFieldRole wanted,
                        std::function<void(std::optional<BrowserFieldSnapshot>)> done) override;
    void checkKeyTyped(const BrowserFieldSnapshot& look, int sent,
                       std::function<void(KeyCheck)> done) override;

signals:
    void accessibilityEnabledChanged(bool enabled);

private slots:
    void statusChanged(const QString& interfaceName, const QVariantMap& changed,
                       const QStringList& invalidated);

private:
    void readStatus();
    void storeEnabled(bool enabled);

    struct Worker;
    // The browser in front (its window and process), before the worker looks.
    std::optional<BrowserFieldSnapshot> frontBrowser();
    // Runs `look` on the worker and `done` with its answer on this thread;
    // nothing runs on the worker without a browser in front.
    void onWorker(std::optional<BrowserFieldSnapshot> snapshot,
                  std::function<BrowserFieldSnapshot(Worker&, BrowserFieldSnapshot)> look,
                  std::function<void(std::optional<BrowserFieldSnapshot>)> done);
    // libatspi is one connection per process, bound to one main context, so
    // every inspector shares one worker that lives until the process ends.
    static Worker& sharedWorker();
    Worker* worker_;
    Identify identify_;
    std::unique_ptr<X11ActiveWindow> frontmost_;
    bool enabled_ = false;
};

}  // namespace pelisk
