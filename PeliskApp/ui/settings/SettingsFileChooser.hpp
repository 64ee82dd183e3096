#pragma once
// Where the security settings sheet asks for a file or a folder, and how it
// shows the written sheets. Nothing here blocks: done gets the path, or
// nothing when the user cancelled.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

class QWidget;

namespace pelisk {

class SettingsFileChooser {
public:
    using Done = std::function<void(std::optional<std::filesystem::path>)>;
    virtual ~SettingsFileChooser() = default;
    virtual void chooseKeyfile(QWidget* parent, Done done) = 0;
    // A folder; new folders can be made; confirmText labels the accept button.
    virtual void chooseFolder(QWidget* parent, const QString& confirmText, Done done) = 0;
    // Opens the folder of the files in the file manager.
    virtual void revealFiles(const std::vector<std::filesystem::path>& files) = 0;
};

// QFileDialog (window-modal, never a nested loop) and the desktop's file manager.
std::shared_ptr<SettingsFileChooser> makeQtSettingsFileChooser();

}  // namespace pelisk
