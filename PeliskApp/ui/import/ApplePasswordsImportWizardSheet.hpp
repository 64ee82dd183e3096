#pragma once
// The import wizard: a 640-point sheet with a header, the screen of its
// coordinator's state (source picker, radar, processing, summary, failure)
// and a footer. It owns one coordinator for its lifetime and stops its radar
// whenever it leaves the screen; every presentation starts on the picker.
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "coordinators/importer/AutoImportCoordinator.hpp"
#include "ui/FileChooser.hpp"

class QCheckBox;
class QMimeData;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pelisk {

class ApplePasswordsImportWizardSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    // Kept free of the desktop's height for the sheet window's title bar.
    static constexpr int titleBarAllowance = 48;
    // Between a screen's card and the scroll bar beside it.
    static constexpr int scrollBarGap = 8;

    // The sheet drives coordinator (made by its host with the session) and owns it.
    explicit ApplePasswordsImportWizardSheet(std::unique_ptr<AutoImportCoordinator> coordinator,
                                             QWidget* parent = nullptr);
    ~ApplePasswordsImportWizardSheet() override;

    AutoImportCoordinator& coordinator() { return *coordinator_; }
    // Where the user picks an export file; the program's dialog unless set.
    void setFileChooser(std::shared_ptr<FileChooser> chooser) { chooser_ = std::move(chooser); }
    bool shredManualFileAfterImport() const { return shredManualFileAfterImport_; }
    const std::optional<ExternalCredentialSource>& activeSource() const { return activeSource_; }
    bool isAXTrusted() const { return isAXTrusted_; }

    // The drop zone's handler: imports the first local file of the drop;
    // false (nothing done) when the drop carries no file.
    bool handleDroppedProviders(const QMimeData* dropped);
    void pickExistingFileManually();

signals:
    // The footer's button: the radar is stopped; the host closes the sheet.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildScreen();
    // The window holding the sheet, sized to the screen shown.
    void fitWindow();
    void refreshFooter();
    void startSource(const ExternalCredentialSource& source);
    void finish();
    QWidget* headerBar();
    QWidget* idleSourcesView();
    QWidget* listeningRadarView(const QString& sourceName, const QString& hint);
    QWidget* processingView(const QString& fileName);
    QWidget* completedSummaryView(const SmartImportReport& report);
    QWidget* failedView(const QString& errorMessage);
    bool isCompletedState() const;

    std::unique_ptr<AutoImportCoordinator> coordinator_;
    std::shared_ptr<FileChooser> chooser_;
    bool shredManualFileAfterImport_ = true;
    bool isAXTrusted_ = false;
    std::optional<ExternalCredentialSource> activeSource_;
    QVBoxLayout* screenHolder_ = nullptr;
    QScrollArea* screenScroll_ = nullptr;
    QPointer<QWidget> screen_;
    QPushButton* anotherButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

}  // namespace pelisk
