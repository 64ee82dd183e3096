// The workspace with the item page and the editor at the program's minimum,
// default and a large window size: every control reachable without sideways
// scrolling, the toast clear of the page's actions, and a saved new item shown
// on its page.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include "WorkspaceFixture.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/editor/ItemEditorForm.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"
#include "ui/item/ItemDetailPage.hpp"

namespace pelisk::testing {
namespace {

FullVaultItem filledItem(VaultItemCategory category) {
    FullVaultItem item;
    item.summary = makeSummary("", category);
    item.secret.details = VaultCategoryDetails::empty(category);
    item.secret.password = "Tr0ub4dor&3-horse-battery";
    switch (category) {
        case VaultItemCategory::login:
            item.summary.title = "GitHub Enterprise account of the operations team";
            item.summary.primaryURL =
                "https://github.example.com/organizations/operations/login?return_to=/settings";
            item.secret.details.as<LoginDetails>()->username = "operations-team-shared-login@example.com";
            item.secret.totpSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
            item.secret.customFields.push_back(
                {Uuid::random(), "Recovery PIN", "4821", CustomFieldKind::concealed});
            break;
        case VaultItemCategory::bankCard: {
            item.summary.title = "Vietcombank Visa Platinum";
            auto* card = item.secret.details.as<BankCardDetails>();
            card->bankName = "Vietcombank";
            card->cardholderName = "NGUYEN VAN AN";
            card->cardNumber = "4111111111114821";
            card->expiryMonthYear = "08/29";
            card->cvv = "123";
            card->atmPIN = "9876";
            break;
        }
        case VaultItemCategory::apiEnv: {
            item.summary.title = "Stripe production keys";
            item.summary.projectSlug = "storefront-checkout-service";
            auto* api = item.secret.details.as<ApiEnvDetails>();
            api->provider = "Stripe";
            api->environment = "prod";
            api->publicKey = "pk_live_51H8cXbK2nYtq9PvLmZx0aBcDeFgHiJkLmNoPqRsTuVwXyZ";
            api->secretKey = "sk_live_51H8cXbK2nYtq9PvLmZx0aBcDeFgHiJkLmNoPqRsTuVwXyZ";
            api->webhookSecret = "whsec_abcdefghijklmnopqrstuvwxyz0123456789";
            api->envVars.push_back(
                {Uuid::random(), "STRIPE_WEBHOOK_ENDPOINT_SECRET_FOR_CHECKOUT", "whsec_x", true});
            break;
        }
        default:
            item.summary.title = "Item";
            break;
    }
    return item;
}

class WorkspaceLayoutTest : public WorkspaceTest {
protected:
    // Saves `item` into a vault that already holds another login, and selects it.
    Uuid openWith(FullVaultItem item) {
        openVaultWith({makeSummary("Other login")});
        session->items().saveItem(item.summary, item.secret);
        EXPECT_TRUE(pelisk::testing::waitForSessionWork(*session));
        settle();
        return item.summary.id;
    }

    // Every shown control of the window, and what keeps it from being wholly
    // in view sideways: the window's edge or a scroll area's viewport.
    std::vector<std::string> controlsOutOfReach() const {
        std::vector<std::string> out;
        const QRect window(QPoint(0, 0), windowSize);
        if (view->width() > windowSize.width())
            out.push_back("window wider than asked: " + std::to_string(view->width()));
        for (QWidget* w : view->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<QTextEdit*>(w) ||
                                 qobject_cast<QPlainTextEdit*>(w);
            if (!control || !w->isVisibleTo(view.get()) || w->width() <= 0) continue;
            const QRect inWindow(w->mapTo(view.get(), QPoint(0, 0)), w->size());
            bool clipped = inWindow.left() < window.left() || inWindow.right() > window.right();
            for (QWidget* a = w->parentWidget(); a && a != view.get() && !clipped; a = a->parentWidget()) {
                const QRect area(a->mapTo(view.get(), QPoint(0, 0)), a->size());
                clipped = inWindow.left() < area.left() || inWindow.right() > area.right();
            }
            if (clipped)
                out.push_back(w->objectName().toStdString() + " at x " + std::to_string(inWindow.left()) +
                              ".." + std::to_string(inWindow.right()));
        }
        for (QScrollBar* bar : view->findChildren<QScrollBar*>()) {
            if (bar->orientation() == Qt::Horizontal && bar->isVisibleTo(view.get()) && bar->maximum() > 0)
                out.push_back("horizontal scroll bar " + bar->parentWidget()->objectName().toStdString());
        }
        return out;
    }

    void resizeTo(const QSize& size) {
        windowSize = size;
        view->resize(size);
        settle();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        settle();
    }

    template <class T = QWidget>
    T* shown(const char* name) const {
        for (T* w : view->findChildren<T*>(QString::fromUtf8(name)))
            if (w->isVisibleTo(view.get())) return w;
        return nullptr;
    }

    QSize windowSize;
};

TEST_F(WorkspaceLayoutTest, PageAndEditorFitSidewaysAtEverySize) {
    const QSize sizes[] = {{960, 640}, {1120, 720}, {1440, 900}};
    for (const VaultItemCategory category :
         {VaultItemCategory::login, VaultItemCategory::bankCard, VaultItemCategory::apiEnv}) {
        view.reset();
        const Uuid id = openWith(filledItem(category));
        ASSERT_EQ(session->navigation().selectedItemID(), std::optional<Uuid>(id));
        for (const QSize& size : sizes) {
            SCOPED_TRACE(std::string(rawValue(category)) + " at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            resizeTo(size);
            ASSERT_NE(shown("itemDetailPage"), nullptr);
            EXPECT_EQ(controlsOutOfReach(), std::vector<std::string>{}) << "item page";
            // The list column gives way before the page does.
            const int listWidth = view->findChild<QWidget*>(QStringLiteral("contentColumn"))->width();
            EXPECT_GE(listWidth, 280);
            EXPECT_LE(listWidth, 330);

            shown<QPushButton>("itemEditButton")->click();
            settle();
            ASSERT_NE(shown("itemEditorForm"), nullptr);
            EXPECT_EQ(controlsOutOfReach(), std::vector<std::string>{}) << "editor";
            // The header stays while the body scrolls to its end.
            auto* body = shown<QScrollArea>("itemEditorScroll");
            ASSERT_NE(body, nullptr);
            body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
            settle();
            for (const char* name : {"cancelButton", "saveButton"}) {
                QWidget* button = shown(name);
                ASSERT_NE(button, nullptr) << name;
                EXPECT_GE(button->mapTo(view.get(), QPoint(0, 0)).y(), 0) << name;
                EXPECT_TRUE(
                    view->rect().contains(QRect(button->mapTo(view.get(), QPoint(0, 0)), button->size())))
                    << name;
            }
            shown<QPushButton>("cancelButton")->click();
            settle();
        }
    }
}

// A 79-character title and a 90-character address without a space, at the
// minimum window size: nothing of the page needs sideways scrolling.
TEST_F(WorkspaceLayoutTest, LongTitleAndAddressFitTheItemPageAtTheMinimumSizeInBothLanguages) {
    FullVaultItem item = filledItem(VaultItemCategory::login);
    item.summary.title = "Tài khoản quản trị hệ thống thanh toán nội bộ của phòng vận hành khu vực Nam Bộ";
    item.summary.primaryURL =
        "https://payments-admin.internal.example.com.vn/organizations/operations/sign-in?next=/home";
    item.summary.subtitle = *item.summary.primaryURL;
    ASSERT_EQ(QString::fromStdString(item.summary.title).size(), 79);
    ASSERT_EQ(item.summary.primaryURL->size(), 90u);
    openWith(item);
    for (const AppLanguage::Case language : {AppLanguage::Case::vi, AppLanguage::Case::en}) {
        SCOPED_TRACE(std::string(AppLanguage(language).rawValue()));
        session->preferences().setAppLanguage(AppLanguage(language));
        resizeTo({960, 640});
        auto* scroll = shown<QScrollArea>("itemPageScroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "no sideways scrolling";
        EXPECT_EQ(controlsOutOfReach(), std::vector<std::string>{});
        // Every text of the page stays inside the column it is in.
        std::vector<std::string> wide;
        const QWidget* viewport = scroll->viewport();
        for (QWidget* text : scroll->widget()->findChildren<QWidget*>()) {
            if (!(qobject_cast<QLabel*>(text) || qobject_cast<QTextEdit*>(text)) ||
                !text->isVisibleTo(view.get()))
                continue;
            const QRect inViewport(text->mapTo(viewport, QPoint(0, 0)), text->size());
            const QWidget* column = text->parentWidget();
            if (inViewport.left() < 0 || inViewport.right() >= viewport->width() ||
                text->geometry().right() >= column->width())
                wide.push_back(text->objectName().toStdString() + " " + std::to_string(text->width()) +
                               " px in " + column->objectName().toStdString() + " " +
                               std::to_string(column->width()) + " px");
        }
        EXPECT_EQ(wide, std::vector<std::string>{});
    }
}

TEST_F(WorkspaceLayoutTest, ToastAndCountdownStayClearOfEditAndTrash) {
    openWith(filledItem(VaultItemCategory::login));
    for (const QSize& size : {QSize(960, 640), QSize(1440, 900)}) {
        resizeTo(size);
        session->notices().showToast(
            "Đã chép ẩn mật khẩu (tự xóa sau 15s) — một thông báo dài đủ để xuống dòng ở cửa sổ hẹp", 60);
        countdownClipboard.copyConcealed("secret", 15);
        settle();
        auto* toast = child<PeliskFloatingToastOverlay>("workspaceToast");
        QWidget* countdown = child("clipboardCountdown");
        ASSERT_TRUE(toast->isVisible());
        ASSERT_TRUE(countdown->isVisible());
        for (const char* name : {"itemEditButton", "itemTrashButton"}) {
            QWidget* button = shown(name);
            ASSERT_NE(button, nullptr);
            const QRect at(button->mapTo(view.get(), QPoint(0, 0)), button->size());
            for (QWidget* floating : {static_cast<QWidget*>(toast), countdown}) {
                const QRect over(floating->mapTo(view.get(), QPoint(0, 0)), floating->size());
                EXPECT_FALSE(over.intersects(at))
                    << floating->objectName().toStdString() << " covers " << name;
            }
        }
        countdownClipboard.clearImmediately();
        session->notices().dismissToast();
    }
}

TEST_F(WorkspaceLayoutTest, SavingANewItemShowsItsPageInEveryCategory) {
    for (const VaultItemCategory category : allCases<VaultItemCategory>()) {
        SCOPED_TRACE(std::string(rawValue(category)));
        view.reset();
        openVaultWith({makeSummary("Already here")});
        session->items().selectItem(session->summaries().front().id);
        settle();
        session->items().beginNewItemDraft(category);
        settle();
        auto* form = shown<ItemEditorForm>("itemEditorForm");
        ASSERT_NE(form, nullptr);
        auto* title = form->findChild<PeliskLabeledField*>(QStringLiteral("titleField"));
        ASSERT_NE(title, nullptr);
        QTest::keyClicks(title->input(), QStringLiteral("New item"));
        shown<QPushButton>("saveButton")->click();
        for (int i = 0; i < 5; ++i) settle();

        EXPECT_EQ(session->items().activeDraftNewItem(), nullptr);
        ASSERT_TRUE(session->navigation().selectedItemID().has_value());
        const VaultItemSummary* saved = nullptr;
        for (const auto& s : session->summaries())
            if (s.id == *session->navigation().selectedItemID()) saved = &s;
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->category, category);
        EXPECT_EQ(shown("itemEditorForm"), nullptr) << "no editor left open after the save";
        // Its page, or for a two-layer item the curtain in front of it.
        if (saved->requiresStepUpAuth && shown("stepUpCurtain")) continue;
        ASSERT_NE(shown("itemDetailPage"), nullptr);
        EXPECT_EQ(shown<QLabel>("itemTitle")->text(), QString::fromStdString(saved->title));
    }
}

}  // namespace
}  // namespace pelisk::testing
