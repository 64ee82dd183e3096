// The login assist pill offscreen, over a coordinator put into each phase:
// what each phase shows and offers, the code on its buttons at the TOTP period
// boundary, its buttons reaching the coordinator, no secret in a tooltip or an
// accessible name, and how the window is fitted, placed and dragged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <set>

#include "session/SessionFixture.hpp"
#include "support/FakeBrowserReader.hpp"
#include "support/OneClickCoordinatorTestAccess.hpp"
#include "support/SpinUntil.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/oneclick/FloatingLoginAssistPillView.hpp"
#include "ui/oneclick/LoginAssistPillWindow.hpp"
#include "ui/oneclick/NonActivatingLoginPillPanel.hpp"

namespace pelisk::testing {
namespace {

using Access = OneClickCoordinatorTestAccess;
using Panel = NonActivatingLoginPillPanel;
using View = FloatingLoginAssistPillView;

// The same values feed start() and the search for leaked secrets, so that search looks for exactly
// what the item holds.
constexpr const char* kTotpSecret = "JBFHX9CSUMMI2IFV";
constexpr const char* kItemPassword = "pw-Bí-mật-9";
constexpr const char* kUser = "an.nguyen@example.com";

// The buttons that depend on the phase and on what the item holds. The regrant and close buttons
// follow other rules and are checked apart from these.
const std::vector<QString> kButtons = {"loginPillFillBoth", "loginPillUser", "loginPillPassword",
                                       "loginPillCode", "loginPillFillTwoFactor"};

// Runs the real coordinator and pill window on a wall clock set by the test and a browser reader
// that counts requests. Tests change the coordinator through Access and then read the widgets by
// object name.
class LoginPillTest : public SessionTest {
protected:
    void SetUp() override {
        session = makeSession();
        // 1,800,000,000 is 30 x 60,000,000, so a test can add seconds to it and know where in the
        // period it stands.
        clock->wall = Date::fromSeconds(1'800'000'000);  // the start of a 30 s period
        OneClickLoginCoordinator::Services services;
        services.inspector = &inspector;
        // The language is given as a function that reads the locale member, so a test can change
        // it before its first start(). The counter shows whether a later show makes a second
        // window.
        services.makePillWindow = [this](OneClickLoginCoordinator& c) {
            ++windowsMade;
            return makeLoginAssistPillWindow(c, [this] { return locale; });
        };
        coordinator = std::make_unique<OneClickLoginCoordinator>(*session, std::move(services));
    }
    // Destroyed first, while the inspector and the locale that its services point to are still
    // there.
    ~LoginPillTest() override { coordinator.reset(); }

    // An item in a phase, then the pill shown for it.
    void start(PillPhase phase, bool withUser = true, std::optional<std::string> totp = std::nullopt,
               bool watching = true, std::string domain = "example.com") {
        VaultItemSecret secret;
        secret.password = kItemPassword;
        // Without a user name the login has an empty string, which takes away the user and
        // fill-both buttons.
        secret.details = LoginDetails{withUser ? kUser : "", {}};
        secret.totpSecret = std::move(totp);
        Access::setActiveSecret(*coordinator, secret);
        Access::setItem(*coordinator, "Gmail cá nhân", std::move(domain));
        Access::setAutoWatchEnabled(*coordinator, watching);
        Access::setPhase(*coordinator, std::move(phase));
        // Comes last so that a first show already finds the item, the watching state and the
        // phase. When start() is called again on a visible pill, the setters above reach that same
        // window.
        Access::showPill(*coordinator);
    }

    // Dereferences the coordinator's window without a check, so call start() before this or the
    // helpers built on it.
    LoginAssistPillWindow& window() const {
        return *static_cast<LoginAssistPillWindow*>(Access::pillWindow(*coordinator));
    }
    Panel& panel() const { return window().panel(); }
    View& view() const { return *window().view(); }
    // A name that is not in the view, or has another type, is reported with that name and gives
    // null.
    template <class T = QWidget>
    T* find(const QString& name) const {
        T* w = view().findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // isVisibleTo leaves out whether the panel itself is on the screen: it tells whether the
    // widget would show if the view did. A widget in a hidden row counts as not shown.
    bool shown(const QString& name) const { return find(name)->isVisibleTo(&view()); }
    // A set, so the comparison covers exactly which buttons are offered and not their order.
    std::set<QString> shownButtons() const {
        std::set<QString> out;
        for (const QString& name : kButtons)
            if (shown(name)) out.insert(name);
        return out;
    }
    QString label(const QString& name) const { return find<QPushButton>(name)->text(); }
    QRect availableArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    FakeBrowserReader inspector;
    QLocale locale{QStringLiteral("vi")};
    int windowsMade = 0;
    std::unique_ptr<OneClickLoginCoordinator> coordinator;
};

// Walks one pill through the phases and compares the icon, colour, sentence and buttons with a
// table. The code button needs a TOTP secret, the user and fill-both buttons a user name, and the
// two-factor phase replaces them all with its own button.
TEST_F(LoginPillTest, EachPhaseShowsItsSymbolColourSentenceAndButtons) {
    using Role = View::StatusColor;
    // One row of the table: the first part is what start() is given, the part from icon on is what
    // the view must show. The sentences are those of the Vietnamese locale set by the fixture.
    struct Case {
        const char* name;
        PillPhase phase;
        bool withUser;
        bool withTOTP;
        bool watching;
        const char* icon;
        Role role;
        const char* sentence;
        std::set<QString> buttons;
    };
    const std::set<QString> general = {"loginPillFillBoth", "loginPillUser", "loginPillPassword"};
    const std::set<QString> generalWithCode = {"loginPillFillBoth", "loginPillUser", "loginPillPassword",
                                               "loginPillCode"};
    const Case cases[] = {
        {"typing", PillPhase::typingNow("Đang gõ mật khẩu..."), true, false, true, "bolt.shield.fill",
         Role::bronzeLight, "Đang gõ mật khẩu...", general},
        {"completed",
         PillPhase::completed("Xong!"),
         true,
         true,
         true,
         "checkmark.circle.fill",
         Role::green,
         "Xong!",
         {}},
        {"blocked", PillPhase::blockedWarning("Sai tên miền"), true, true, true,
         "exclamationmark.triangle.fill", Role::orange, "Sai tên miền", generalWithCode},
        {"watching", PillPhase::waitingForUsernameField(), true, true, true, "dot.radiowaves.left.and.right",
         Role::bronzeLight, "Đang canh ô nhập tài khoản trên trình duyệt (tự động gõ ngay khi sẵn sàng)...",
         generalWithCode},
        {"not watching", PillPhase::waitingForUsernameField(), true, false, false,
         "dot.radiowaves.left.and.right", Role::bronzeLight,
         "Bấm 'Cấp lại Trợ năng' ở góc trên để bật tự gõ 100%, hoặc bấm nút bên phải để chép nhanh.",
         general},
        {"password, no user name",
         PillPhase::waitingForPasswordField(),
         false,
         true,
         true,
         "dot.radiowaves.left.and.right",
         Role::bronzeLight,
         "Đang chờ ô Mật khẩu xuất hiện để tự động gõ tiếp...",
         {"loginPillPassword", "loginPillCode"}},
        {"2FA",
         PillPhase::awaitingTwoFactor(),
         true,
         true,
         true,
         "lock.rotation",
         Role::bronzeLight,
         "Bấm vào ô mã xác thực 2 bước rồi chọn nút Điền 2FA →",
         {"loginPillFillTwoFactor"}},
        {"2FA without a code",
         PillPhase::awaitingTwoFactor(),
         true,
         false,
         true,
         "lock.rotation",
         Role::bronzeLight,
         "Bấm vào ô mã xác thực 2 bước rồi chọn nút Điền 2FA →",
         {}},
    };
    // The cases share one window, so each also checks that nothing is left from the one before:
    // the orange of "blocked" must be gone again in "watching".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.phase, c.withUser, c.withTOTP ? std::optional<std::string>(kTotpSecret) : std::nullopt,
              c.watching);
        const auto* icon = find<PeliskSymbolView>("loginPillStatusIcon");
        EXPECT_EQ(icon->symbolName(), QString::fromUtf8(c.icon));
        // The name must also exist in the symbol set; the comparison above would pass for a name
        // that has no drawing.
        EXPECT_TRUE(PeliskSymbols::contains(icon->symbolName()));
        EXPECT_EQ(icon->color(), View::colorOf(c.role));
        EXPECT_EQ(find<QLabel>("loginPillSentence")->text(), QString::fromUtf8(c.sentence));
        EXPECT_EQ(view().isWarningState(), c.role == Role::orange);
        // The warning colour must be in the sentence's style for an orange phase and absent from
        // it in the others.
        EXPECT_EQ(
            find<QLabel>("loginPillSentence")->styleSheet().contains(View::colorOf(Role::orange).name()),
            c.role == Role::orange);
        EXPECT_EQ(shownButtons(), c.buttons);
        // The regrant button follows the watching state and not the phase: of these cases only
        // "not watching" shows it.
        EXPECT_EQ(shown("loginPillRegrant"), !c.watching);
        EXPECT_TRUE(shown("loginPillClose"));
        EXPECT_EQ(find<QLabel>("loginPillTitle")->text(), QStringLiteral("Gmail cá nhân"));
        EXPECT_TRUE(shown("loginPillDomain"));
    }
    EXPECT_EQ(View::colorOf(Role::bronzeLight), PeliskTheme::bronzeLight());
    EXPECT_EQ(windowsMade, 1) << "one window for the program's life";
}

// Between the changes there is no new start(), tick or event loop turn, so each setter must have
// updated the view by the time it returns.
TEST_F(LoginPillTest, ChangesOfTheCoordinatorShowAtOnce) {
    start(PillPhase::waitingForUsernameField(), true, std::nullopt, true, "");
    EXPECT_FALSE(shown("loginPillDomain")) << "no chip for an empty domain";
    Access::setAutoWatchEnabled(*coordinator, false);
    EXPECT_TRUE(shown("loginPillRegrant"));
    // The fifth character tells the sentences apart: the one for switched-off watching starts "Bấm
    // '", the two-factor one "Bấm v".
    EXPECT_EQ(find<QLabel>("loginPillSentence")->text().left(5), QStringLiteral("Bấm '"));
    Access::setPhase(*coordinator, PillPhase::completed("Đã xong"));
    EXPECT_EQ(find<PeliskSymbolView>("loginPillStatusIcon")->symbolName(),
              QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(shownButtons().empty());
    EXPECT_FALSE(find("loginPillActions")->isVisibleTo(&view())) << "an empty row takes no room";
}

// The locale is changed before start() makes the window. The item's title and phase texts come
// from elsewhere; the labels and the fixed sentences must follow the language.
TEST_F(LoginPillTest, LabelsComeFromTheStringTableOfTheProgramsLanguage) {
    locale = QLocale(QStringLiteral("en"));
    start(PillPhase::waitingForUsernameField(), true, kTotpSecret, false);
    EXPECT_EQ(label("loginPillFillBoth"), QStringLiteral("Fill both \u23CE"));
    EXPECT_EQ(label("loginPillUser"), QStringLiteral("User \u23CE"));
    EXPECT_EQ(label("loginPillPassword"), QStringLiteral("Pass \u23CE"));
    EXPECT_EQ(label("loginPillRegrant"), QStringLiteral("Grant Accessibility again"));
    // The digits depend on the clock, so only the text around them is compared.
    EXPECT_TRUE(label("loginPillCode").startsWith(QStringLiteral("2FA ")));
    EXPECT_EQ(find("loginPillDragHandle")->toolTip(),
              QStringLiteral("Hold and drag to move this bar anywhere on the screen"));
    Access::setPhase(*coordinator, PillPhase::awaitingTwoFactor());
    const QString fill = label("loginPillFillTwoFactor");
    EXPECT_TRUE(fill.startsWith(QStringLiteral("Fill 2FA ")) && fill.endsWith(QStringLiteral(" \u23CE")))
        << fill.toStdString();
    EXPECT_EQ(find<QLabel>("loginPillSentence")->text(),
              QStringLiteral("Click the two-step verification code field, then choose Fill 2FA \u2192"));
    // A phase text made elsewhere is shown as it came.
    Access::setPhase(*coordinator, PillPhase::blockedWarning("Paused: the page changed."));
    EXPECT_EQ(find<QLabel>("loginPillSentence")->text(), QStringLiteral("Paused: the page changed."));
}

// Moves the wall clock by hand across a 30 s boundary: 29.3 s and 29.9 s lie in one period, 30.1 s
// in the next.
TEST_F(LoginPillTest, CodeButtonsChangeAtThePeriodBoundary) {
    clock->wall = Date::fromMilliseconds(1'800'000'029'300);  // 0.7 s before the period ends
    start(PillPhase::waitingForUsernameField(), true, kTotpSecret);
    // The code is an optional and is there because start() was given a TOTP secret.
    const std::string before = *coordinator->currentLiveTOTPCode();
    EXPECT_EQ(label("loginPillCode"), QStringLiteral("2FA %1").arg(QString::fromStdString(before)));
    // One tick a second means a new code is on the button at most about a second after the
    // boundary.
    EXPECT_EQ(view().clock()->interval(), 1000);
    EXPECT_TRUE(view().clock()->isActive());

    clock->wall = Date::fromMilliseconds(1'800'000'029'900);  // the same period
    // Calls the tick directly, so that a refresh within the same period is seen to leave the code
    // alone without waiting for the timer.
    view().tick();
    EXPECT_EQ(label("loginPillCode"), QStringLiteral("2FA %1").arg(QString::fromStdString(before)));

    clock->wall = Date::fromMilliseconds(1'800'000'030'100);  // the next one
    const std::string after = *coordinator->currentLiveTOTPCode();
    // If two periods happened to share a code, the wait below would succeed at once on the old
    // label. Its limit of 5000 ms leaves room for several ticks of the 1000 ms timer.
    ASSERT_NE(after, before);
    // The pill's own clock brings the new code, without any other change.
    EXPECT_TRUE(spinUntil(
        [&] { return label("loginPillCode") == QStringLiteral("2FA %1").arg(QString::fromStdString(after)); },
        5000))
        << label("loginPillCode").toStdString();

    // The phase is set before the clock moves on, so the two-factor button first carries the
    // earlier code and the tick has to replace it. 60 s is again the start of a period.
    Access::setPhase(*coordinator, PillPhase::awaitingTwoFactor());
    clock->wall = Date::fromMilliseconds(1'800'000'060'000);
    view().tick();
    const std::string third = *coordinator->currentLiveTOTPCode();
    EXPECT_EQ(label("loginPillFillTwoFactor"),
              QStringLiteral("Điền 2FA %1 \u23CE").arg(QString::fromStdString(third)));
}

// The code may stand on a button's face, but not in texts that appear on hover or are read out.
// The search covers tooltips, accessible names and descriptions, and window titles.
TEST_F(LoginPillTest, NoSecretInATooltipOrAnAccessibleName) {
    clock->wall = Date::fromSeconds(1'800'000'000);
    start(PillPhase::waitingForUsernameField(), true, kTotpSecret, false);
    // The wall clock stays where it was set, so this one code is also the one on the buttons
    // during both checks.
    const QString code = QString::fromStdString(*coordinator->currentLiveTOTPCode());
    const QString secrets[] = {code, QString::fromUtf8(kItemPassword), QString::fromUtf8(kUser),
                               QString::fromUtf8(kTotpSecret)};
    auto check = [&] {
        QList<QWidget*> widgets = view().findChildren<QWidget*>();
        // findChildren gives only the descendants, so the view and its panel are added. Hidden
        // widgets are among the descendants and are searched too.
        widgets << &view() << &panel();
        for (QWidget* w : widgets) {
            for (const QString& secret : secrets) {
                EXPECT_FALSE(w->toolTip().contains(secret)) << w->objectName().toStdString();
                EXPECT_FALSE(w->accessibleName().contains(secret)) << w->objectName().toStdString();
                EXPECT_FALSE(w->accessibleDescription().contains(secret)) << w->objectName().toStdString();
                EXPECT_FALSE(w->windowTitle().contains(secret)) << w->objectName().toStdString();
            }
        }
    };
    check();
    Access::setPhase(*coordinator, PillPhase::awaitingTwoFactor());
    // Run a second time because the two-factor phase puts the code on another button.
    check();
    // Every control is found by its name and every button is named for assistive technologies.
    for (auto* b : view().findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->objectName().isEmpty());
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
        // With NoFocus a button takes the keyboard focus neither by a click nor by the Tab key.
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
    }
}

// Presses the real buttons and looks at their effect: a request at the inspector, then a hidden
// panel and a dropped secret. Watching is off so that the regrant button is there to press.
TEST_F(LoginPillTest, ButtonsReachTheCoordinator) {
    start(PillPhase::waitingForUsernameField(), true, std::nullopt, false);
    ASSERT_TRUE(panel().isVisible());
    find<QPushButton>("loginPillRegrant")->click();
    EXPECT_EQ(inspector.requests, 1);
    EXPECT_TRUE(panel().isVisible());

    // A fill step runs from the event loop, not inside the press.
    find<QPushButton>("loginPillPassword")->click();
    // Gives the queued fill step its turn before the close button is pressed.
    QCoreApplication::processEvents();

    find<QPushButton>("loginPillClose")->click();
    EXPECT_FALSE(panel().isVisible());
    // The item had a user name from start(), so false here means that closing took it away.
    EXPECT_FALSE(coordinator->hasUsernameToFill()) << "closing drops the item's secret";

    start(PillPhase::waitingForPasswordField());
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(windowsMade, 1) << "the window is reused";
}

TEST_F(LoginPillTest, FirstPillIsCentredBelowTheTopAtItsMinimumSize) {
    start(PillPhase::waitingForUsernameField());
    const QRect area = availableArea();
    const QRect frame = panel().geometry();
    EXPECT_EQ(frame.width(), Panel::kMinimumWidth);
    // The panel is as high as the view needs at its fixed width plus the room below it, but never
    // lower than the minimum.
    EXPECT_EQ(frame.height(),
              std::max(view().heightForWidth(View::kWidth) + Panel::kBottomRoom, Panel::kMinimumHeight));
    EXPECT_EQ(frame.top(), area.top() + Panel::kTopGap);
    // An odd remainder cannot be halved in whole pixels: 299 free pixels split into 149 and 150,
    // so a difference of one is allowed.
    EXPECT_LE(std::abs((frame.left() - area.left()) - (area.right() - frame.right())), 1);
    EXPECT_EQ(view().width(), View::kWidth);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a frame 100 high
    // with 10 below the view, that row is 89.
    EXPECT_EQ(view().geometry().bottom(), frame.height() - Panel::kBottomRoom - 1);
}

// The panel is fitted again at each phase change, in both directions, while its top edge stays in
// place.
TEST_F(LoginPillTest, LongSentenceMakesThePillTallerAndAShortOneLowerAgain) {
    start(PillPhase::waitingForUsernameField());
    std::string longText;
    for (int i = 0; i < 12; ++i)
        longText += "Trang này không khớp với tên miền của mục, nên Pelisk dừng gõ. ";
    Access::setPhase(*coordinator, PillPhase::blockedWarning(longText));
    const int tall = panel().height();
    EXPECT_GT(tall, Panel::kMinimumHeight + 40);
    // No minimum is needed in this comparison, since the line before has shown the panel to be
    // well above it.
    EXPECT_EQ(tall, view().heightForWidth(View::kWidth) + Panel::kBottomRoom);
    EXPECT_EQ(panel().y(), availableArea().top() + Panel::kTopGap);
    // No buttons and one line: the content is lower than the minimum.
    Access::setPhase(*coordinator, PillPhase::completed("Xong!"));
    // Makes sure that the content really is lower than the minimum; otherwise the next line would
    // not test the lower limit.
    EXPECT_LT(view().heightForWidth(View::kWidth) + Panel::kBottomRoom, Panel::kMinimumHeight);
    EXPECT_EQ(panel().height(), Panel::kMinimumHeight);
}

// Without a drag the two edges are treated differently: a phase change keeps the left edge and
// resets the top, and only closing and showing again centres the pill.
TEST_F(LoginPillTest, UnmovedPillKeepsItsLeftEdgeOnAPhaseChangeAndRecentresAtTheNextShow) {
    start(PillPhase::waitingForUsernameField());
    const QPoint centred = panel().pos();
    // Moves the window from the program, so the panel does not take it as a place chosen by the
    // user. The offsets differ, 40 and 200, to show which edge is put back.
    panel().move(centred.x() - 40, centred.y() + 200);  // not a drag
    Access::setPhase(*coordinator, PillPhase::waitingForPasswordField());
    EXPECT_EQ(panel().x(), centred.x() - 40);
    EXPECT_EQ(panel().y(), centred.y()) << "the top edge goes back below the top of the screen";
    EXPECT_FALSE(panel().hasCustomUserPosition());
    coordinator->closeAssistPill();
    start(PillPhase::waitingForUsernameField());
    // The 40 pixels to the left are gone as well: the next show starts from the centre.
    EXPECT_EQ(panel().pos(), centred);
}

// Mouse events as the window system delivers them: to the control under the
// press, and to it again until the release (the implicit grab).
class Mouse {
public:
    explicit Mouse(QWidget* target) : target_(target) {}
    void press(QPoint local) {
        // The pointer is kept in global coordinates and as fractions, so small moves add up
        // exactly and do not shift when the panel moves under it.
        at_ = QPointF(target_->mapToGlobal(local));
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    }
    void moveBy(QPointF delta) {
        at_ += delta;
        // As in Qt's own move events, no button caused the event while the left one is reported as
        // held.
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    }
    void release() { send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }

private:
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The local position is worked out anew for every event, because a drag moves the target
        // along with its panel.
        QMouseEvent event(type, target_->mapFromGlobal(at_), at_, button, buttons, Qt::NoModifier);
        // sendEvent returns after the event has been handled, so a test can check the result on
        // the next line.
        QApplication::sendEvent(target_, &event);
    }
    QWidget* target_;
    QPointF at_;
};

TEST_F(LoginPillTest, ShakyClickUnderTheThresholdStillClicks) {
    start(PillPhase::waitingForUsernameField(), true, std::nullopt, false);
    auto* regrant = find<QPushButton>("loginPillRegrant");
    const QPoint origin = panel().pos();
    Mouse mouse(regrant);
    mouse.press(regrant->rect().center());
    // Together the two moves are (2.4, 2.4), about 3.39 px from the press, which still counts as a
    // click. The next test's first move, about 3.6 px, is already a drag.
    mouse.moveBy({2.0, 1.5});
    mouse.moveBy({0.4, 0.9});  // 3.48 px from the press
    mouse.release();
    EXPECT_EQ(inspector.requests, 1);
    EXPECT_EQ(panel().pos(), origin);
    EXPECT_FALSE(panel().hasCustomUserPosition());
}

// Follows a dragged pill through a second drag, closing, a new item and a longer sentence. The
// place chosen by the user must survive all of these, unlike that of an unmoved pill.
TEST_F(LoginPillTest, DragMovesThePillWithoutPressingTheButtonAndTheNewPlaceIsKept) {
    start(PillPhase::waitingForUsernameField(), true, std::nullopt, false);
    auto* regrant = find<QPushButton>("loginPillRegrant");
    const QPoint origin = panel().pos();
    Mouse mouse(regrant);
    mouse.press(regrant->rect().center());
    mouse.moveBy({3.0, 2.0});  // 3.6 px: a drag
    EXPECT_TRUE(panel().isActivelyDragging());
    // Adds up with the first move to (3 - 33, 2 + 78) = (-30, 80).
    mouse.moveBy({-33.0, 78.0});
    mouse.release();
    EXPECT_EQ(inspector.requests, 0) << "a drag never fires the control it started on";
    // The press had already reached the button, so the drag must also take back its pressed state.
    EXPECT_FALSE(regrant->isDown());
    EXPECT_FALSE(panel().isActivelyDragging());
    EXPECT_TRUE(panel().hasCustomUserPosition());
    // The panel moves by the full distance from the press; the pixels used to recognise the drag
    // are not lost.
    const QPoint moved = origin + QPoint(-30, 80);
    EXPECT_EQ(panel().pos(), moved);

    // A drag that starts on the background moves it too, measured from its own press.
    Mouse background(find("loginPillSentence"));
    background.press({4, 4});
    // Only these 10 pixels are added. If the first drag's start were still in use, the panel would
    // jump.
    background.moveBy({10.0, 0.0});
    background.release();
    EXPECT_EQ(panel().pos(), moved + QPoint(10, 0));

    // Closed and shown again for another item: the same left and top edges,
    // and a longer sentence grows it downward.
    coordinator->closeAssistPill();
    start(PillPhase::waitingForPasswordField());
    EXPECT_EQ(panel().pos(), moved + QPoint(10, 0));
    // 900 letters without a space, then a short word: the text must make the panel higher and must
    // not move its left or top edge.
    Access::setPhase(*coordinator, PillPhase::blockedWarning(std::string(900, 'x') + " y"));
    EXPECT_EQ(panel().pos(), moved + QPoint(10, 0));
    EXPECT_GT(panel().height(), Panel::kMinimumHeight);

    // After the drag, a plain click works again.
    Access::setAutoWatchEnabled(*coordinator, false);
    Mouse click(find<QPushButton>("loginPillRegrant"));
    click.press(find("loginPillRegrant")->rect().center());
    click.release();
    // The drag that began on this button made no request, so the count of 1 comes from this click
    // alone.
    EXPECT_EQ(inspector.requests, 1);
}

// Checks only the window's flags and attributes, since no window manager takes part here.
// LoginPillDesktop_test.cpp checks where the focus really goes.
TEST_F(LoginPillTest, PanelNeverTakesTheFocus) {
    start(PillPhase::waitingForUsernameField());
    EXPECT_TRUE(panel().windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel().windowFlags() & Qt::FramelessWindowHint);
    // The window types share bits, so a plain & with Qt::Tool would also be non-zero for some
    // other types. The mask takes out the whole type for an exact comparison.
    EXPECT_EQ(panel().windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    // Covers the moment of showing, while WindowDoesNotAcceptFocus also covers later clicks.
    EXPECT_TRUE(panel().testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel().testAttribute(Qt::WA_TranslucentBackground));
}

}  // namespace
}  // namespace pelisk::testing
