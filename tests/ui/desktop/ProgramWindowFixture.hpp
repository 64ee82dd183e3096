#pragma once
// The program's main window over a session, on the rig's X server, with Qt's
// AT-SPI bridge on.
#include <stdlib.h>

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "app/MainViews.hpp"
#include "app/PeliskMainWindow.hpp"
#include "platform/capture/ScreenCaptureGuard.hpp"
#include "session/SessionFixture.hpp"
#include "support/SpinUntil.hpp"
#include "ui/PeliskLabeledFields.hpp"

namespace pelisk::testing {

// Qt answers AT-SPI only when it is asked to before the application starts.
[[maybe_unused]] inline const bool accessibilityOn = [] {
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    return true;
}();

class ProgramWindowTest : public SessionTest {
protected:
    ~ProgramWindowTest() override {
        window.reset();
        session.reset();
    }

    void makeWindow() {
        window = std::make_unique<PeliskMainWindow>(*session, defaultMainViews(), WorkspaceActions{}, guard);
    }

    // The first shown widget of that name, if any.
    template <class T = QWidget>
    T* shown(const char* name) const {
        for (T* w : window->findChildren<T*>(QString::fromUtf8(name)))
            if (w->isVisible()) return w;
        return nullptr;
    }

    // Starts a new login draft and names it; false when the editor did not show.
    bool startLoginDraft(const QString& title) {
        session->items().beginNewItemDraft(VaultItemCategory::login);
        if (!spinUntil([&] { return shown<QPushButton>("saveButton") != nullptr; })) return false;
        auto* field = shown<PeliskLabeledField>("titleField");
        if (field == nullptr) return false;
        field->input()->setText(title);
        return true;
    }

    // Saves the draft shown; false when its page did not take the editor's place.
    bool saveDraftShowsItsPage() {
        shown<QPushButton>("saveButton")->click();
        return spinUntil([&] { return shown("itemDetailPage") != nullptr && !shown("itemEditorForm"); });
    }

    DesktopScreenCaptureGuard guard;
    std::unique_ptr<PeliskMainWindow> window;
};

}  // namespace pelisk::testing
