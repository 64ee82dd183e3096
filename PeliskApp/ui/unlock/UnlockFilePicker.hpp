#pragma once
// The open and save dialogs of the unlock screen behind one seam, so tests
// hand over paths. The real picker opens a non-blocking QFileDialog and
// answers when it closes; the screen never waits in a nested event loop.
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

class UnlockFilePicker {
public:
    // nullopt when the dialog was cancelled or gave no file.
    using Picked = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~UnlockFilePicker() = default;
    // One existing file of any type; `message` may be empty.
    virtual void chooseExistingFile(const QString& message, Picked done) = 0;
    // A place for a new file, proposing `proposedName`; the dialog itself
    // asks before it names an existing file.
    virtual void chooseNewFileLocation(const QString& proposedName, const QString& message, Picked done) = 0;
};

class QFileDialogFilePicker final : public UnlockFilePicker {
public:
    // Dialogs are window-modal children of `parent` and go with it.
    explicit QFileDialogFilePicker(QWidget* parent);

    void chooseExistingFile(const QString& message, Picked done) override;
    void chooseNewFileLocation(const QString& proposedName, const QString& message, Picked done) override;

private:
    QPointer<QWidget> parent_;
};

// A path from the dialogs' text and back, in the file system's encoding.
std::filesystem::path pathFromQString(const QString& path);
QString qStringFromPath(const std::filesystem::path& path);
