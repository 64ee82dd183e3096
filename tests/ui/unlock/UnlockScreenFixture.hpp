/*
 * Builds the unlock view on top of a session and drives it by the object names of its widgets.
 * File dialogs do not open: each becomes a queued request, which answerPicker completes with a
 * path or a cancel before waiting for the session's file work. Tests prepare the session first,
 * then call makeView, since the helpers look up widgets in that view. Unlocking runs
 * asynchronously, so waitIdle comes before checks on its outcome.
 */
#pragma once
// The unlock screen over a session of SessionTest (real vault files, fakes for
// every service) with a file picker the test answers.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <deque>
#include <fstream>

#include "session/SessionFixture.hpp"
#include "store/AtomicFile.hpp"
#include "support/FakeFileChooser.hpp"
#include "ui/LiquidGlassFields.hpp"
#include "ui/LiquidGlassPrimaryButton.hpp"
#include "ui/unlock/UnlockAndSetupView.hpp"
#include "ui/unlock/UnlockControls.hpp"

namespace pelisk::testing {

// Holds each request; the test answers it with a path or a cancel.
using FakeFilePicker = FakeFileChooser;

// Reads a whole file in binary mode. A file whose size cannot be read, such as a missing one,
// gives an empty string, just as an empty file does.
inline std::string fileBytes(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(out.data(), static_cast<std::streamsize>(size));
    return out;
}

class UnlockScreenTest : public SessionTest {
protected:
    // Destroys the view before the members go. They are destroyed in reverse order, so
    // pickerRequests would otherwise be gone first while the view's picker still holds a pointer
    // to it.
    ~UnlockScreenTest() override { view.reset(); }

    UnlockAndSetupView& makeView() {
        view = std::make_unique<UnlockAndSetupView>(UnlockAndSetupView::Parts::of(*session));
        view->setFilePicker(std::make_unique<FakeFilePicker>(&pickerRequests));
        view->resize(960, 900);
        return *view;
    }

    // Answers the oldest file dialog.
    void answerPicker(std::optional<std::filesystem::path> path) {
        ASSERT_FALSE(pickerRequests.empty());
        // The request is moved out and popped before its callback runs, so a callback that opens
        // another dialog can queue it without disturbing this one.
        auto request = std::move(pickerRequests.front());
        pickerRequests.pop_front();
        request.done(std::move(path));
        // A chosen key-file place is written by the session on its worker.
        ASSERT_TRUE(pumpUntil([this] { return session->pendingFileOperations() == 0; }));
        QCoreApplication::processEvents();
    }

    // A missing widget is recorded as a non-fatal failure and returned as null, so callers check
    // the pointer before using it.
    template <class T = QWidget>
    T* child(const char* name) const {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* input(const char* fieldName) const {
        QWidget* field = child(fieldName);
        return field ? field->findChild<QLineEdit*>(QStringLiteral("input")) : nullptr;
    }
    // Replaces the whole text at once and sends no key events. A failed assertion here leaves only
    // this helper, not the calling test.
    void type(const char* fieldName, const QString& text) {
        QLineEdit* in = input(fieldName);
        ASSERT_NE(in, nullptr);
        in->setText(text);
    }
    void click(const char* name) {
        auto* button = child<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        // Clicking a disabled button does nothing in Qt, so a test would go on unaware; this makes
        // it a failure.
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    bool shown(const char* name) const {
        QWidget* w = child(name);
        // Asks whether the widget would be visible if the view were, so tests need not show the
        // window.
        return w && w->isVisibleTo(view.get());
    }
    QString labelText(const char* name) const {
        auto* l = child<QLabel>(name);
        return l ? l->text() : QString();
    }
    // A hidden banner counts as empty, even if its label still holds an earlier message.
    QString errorBanner() const { return shown("errorBanner") ? labelText("errorBannerText") : QString(); }
    bool waitIdle() {
        return pumpUntil([this] { return !session->unlock().isUnlockInProgress() && !view->isBusy(); });
    }

    std::unique_ptr<UnlockAndSetupView> view;
    std::deque<FakeFilePicker::Request> pickerRequests;
};

inline QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace pelisk::testing
