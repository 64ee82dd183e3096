#pragma once
// What the item page needs beyond the session: the exposure check, file
// choosers, the one-click login launcher with its browser list, auto-type and
// the hand-over sheet. Each sits behind a small interface so tests pass fakes;
// defaultItemPageServices() gives the program's real ones. Completions run on
// the GUI thread.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/VaultItem.hpp"
#include "session/SessionCollaborators.hpp"
#include "ui/FileChooser.hpp"

class QWidget;

namespace pelisk {

// The breached-password range lookup. done gets the count, or nothing when the
// service could not be asked or answered badly.
class ExposureCheckService {
public:
    virtual ~ExposureCheckService() = default;
    virtual void checkPasswordExposure(std::string password,
                                       std::function<void(std::optional<std::int64_t> count)> done) = 0;
};

// The page's choosers: the program's one file-chooser seam.
using ItemFilePicker = FileChooser;

// The one-click login coordinator as the page uses it.
class OneClickLauncher {
public:
    virtual ~OneClickLauncher() = default;
    virtual std::vector<InstalledBrowserTarget> installedBrowsers() const = 0;
    // Resolves the item's action again and reports its own failures.
    virtual void executeResolvedLogin(const VaultItemSummary& summary, const VaultItemSecret& secret,
                                      const std::optional<InstalledBrowserTarget>& preferredBrowser,
                                      bool incognito) = 0;
};

struct ItemPageServices {
    std::shared_ptr<ExposureCheckService> exposure;
    std::shared_ptr<ItemFilePicker> files;
    // None: the program has no one-click coordinator; its buttons do nothing.
    std::shared_ptr<OneClickLauncher> oneClick;
    std::function<void(const VaultItemSummary&, const VaultItemSecret&)> onTriggerAutoType;
    // Shows the hand-over sheet for one item; none: the button does nothing.
    std::function<void(const FullVaultItem&, QWidget* parent)> openHandoverSheet;
};

// The real exposure check (on a worker thread) and the dialog chooser; no
// one-click launcher, auto-type or hand-over sheet (the program sets those).
ItemPageServices defaultItemPageServices();

}  // namespace pelisk
