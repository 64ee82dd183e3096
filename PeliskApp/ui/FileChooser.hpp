#pragma once
// The one seam for open and save choosers. A chooser never blocks: done gets
// the chosen path, or nothing when the user cancelled, after the dialog closed
// (opened with open(), never a nested event loop). Tests give paths through
// their fake; DialogFileChooser is the program's QFileDialog.
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace pelisk {

class FileChooser {
public:
    using Done = std::function<void(std::optional<std::filesystem::path> chosen)>;
    virtual ~FileChooser() = default;
    // One existing file of any type; message may be empty.
    virtual void chooseFileToOpen(QWidget* parent, const QString& message, Done done) = 0;
    // A place for a file, proposing proposedName; the dialog asks before it
    // names an existing file.
    virtual void chooseFileToSave(QWidget* parent, const QString& message, const QString& proposedName,
                                  Done done) = 0;
};

// Window-modal QFileDialogs; without a parent, fallbackParent's (when given).
class DialogFileChooser final : public FileChooser {
public:
    explicit DialogFileChooser(QWidget* fallbackParent = nullptr);
    void chooseFileToOpen(QWidget* parent, const QString& message, Done done) override;
    void chooseFileToSave(QWidget* parent, const QString& message, const QString& proposedName,
                          Done done) override;

private:
    QPointer<QWidget> fallbackParent_;
};

// A path from a dialog's text and back, in the file system's encoding.
std::filesystem::path pathFromQString(const QString& path);
QString qStringFromPath(const std::filesystem::path& path);

}  // namespace pelisk
