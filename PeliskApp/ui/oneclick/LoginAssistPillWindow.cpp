#include "ui/oneclick/LoginAssistPillWindow.hpp"

#include "ui/oneclick/FloatingLoginAssistPillView.hpp"
#include "ui/oneclick/NonActivatingLoginPillPanel.hpp"

namespace pelisk {

LoginAssistPillWindow::LoginAssistPillWindow(OneClickLoginCoordinator& coordinator,
                                             std::function<QLocale()> locale)
    : coordinator_(coordinator),
      locale_(std::move(locale)),
      panel_(std::make_unique<NonActivatingLoginPillPanel>()) {}

LoginAssistPillWindow::~LoginAssistPillWindow() = default;

FloatingLoginAssistPillView* LoginAssistPillWindow::view() const {
    return qobject_cast<FloatingLoginAssistPillView*>(panel_->content());
}

void LoginAssistPillWindow::show() {
    // New content at every show: its clock starts now, in today's language.
    panel_->setContent(new FloatingLoginAssistPillView(coordinator_, locale_ ? locale_() : QLocale()));
    // Placed before it is mapped, so the window manager takes it where it belongs.
    panel_->fitToContent(true);
    panel_->showWithoutActivating();
}

void LoginAssistPillWindow::hide() {
    panel_->hide();
}

void LoginAssistPillWindow::fitToContent(bool recenterHorizontally) {
    // The coordinator refits before it tells its observers: show the new state first.
    if (FloatingLoginAssistPillView* content = view()) content->refresh();
    panel_->fitToContent(recenterHorizontally);
}

std::unique_ptr<OneClickLoginCoordinator::AssistPillWindow> makeLoginAssistPillWindow(
    OneClickLoginCoordinator& coordinator, std::function<QLocale()> locale) {
    return std::make_unique<LoginAssistPillWindow>(coordinator, std::move(locale));
}

}  // namespace pelisk
