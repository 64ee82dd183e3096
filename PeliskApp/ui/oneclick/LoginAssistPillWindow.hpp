#pragma once
// The one-click coordinator's pill window on the desktop: the non-activating
// panel with a new content view at every show, in the program's language.
#include <QLocale>
#include <functional>
#include <memory>

#include "oneclick/OneClickLoginCoordinator.hpp"

namespace pelisk {

class FloatingLoginAssistPillView;
class NonActivatingLoginPillPanel;

class LoginAssistPillWindow final : public OneClickLoginCoordinator::AssistPillWindow {
public:
    // `locale` is asked at every show.
    LoginAssistPillWindow(OneClickLoginCoordinator& coordinator, std::function<QLocale()> locale);
    ~LoginAssistPillWindow() override;

    void show() override;
    void hide() override;
    void fitToContent(bool recenterHorizontally) override;

    NonActivatingLoginPillPanel& panel() const { return *panel_; }
    FloatingLoginAssistPillView* view() const;

private:
    OneClickLoginCoordinator& coordinator_;
    std::function<QLocale()> locale_;
    std::unique_ptr<NonActivatingLoginPillPanel> panel_;
};

// For OneClickLoginCoordinator::Services::makePillWindow.
std::unique_ptr<OneClickLoginCoordinator::AssistPillWindow> makeLoginAssistPillWindow(
    OneClickLoginCoordinator& coordinator, std::function<QLocale()> locale);

}  // namespace pelisk
