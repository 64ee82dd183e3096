// The import wizard inside the sheet the workspace opens for it, through its
// five screens at the program's sizes: each screen fits the sheet, and no text
// is cut.
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "WorkspaceFixture.hpp"
#include "ui/import/ApplePasswordsImportWizardSheet.hpp"

namespace pelisk::testing {
namespace {

using RadarState = AutoImportCoordinator::RadarState;

// The labels of window that show less than their text needs, or lie outside
// the window (the sheet's own scrolling aside).
std::vector<std::string> cutLabels(QWidget& window) {
    // Collects one line of text per problem, so an empty result means that every checked label
    // fits and a failure names the labels with their sizes.
    std::vector<std::string> out;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // Hidden labels, empty ones and those showing a pixmap have no text to cut.
        if (!label->isVisibleTo(&window) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const QString name = label->objectName() + QStringLiteral(" \"") + label->text() + QLatin1Char('"');
        // A wrapped label's height depends on its width, so it is asked for the height at its
        // present width, and for width only the minimum. An unwrapped label needs its full size
        // hint.
        const QSize needs =
            label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                              : label->sizeHint();
        if (label->width() < needs.width() || label->height() < needs.height())
            out.push_back(name.toStdString() + " is " + std::to_string(label->width()) + "x" +
                          std::to_string(label->height()) + ", needs " + std::to_string(needs.width()) + "x" +
                          std::to_string(needs.height()));
        // Label positions are relative to their parents, so they are mapped to the window before
        // being compared with its rectangle.
        const QRect at(label->mapTo(&window, QPoint(0, 0)), label->size());
        auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("importScreenScroll"));
        // A label inside the scroll area may lie outside the window while there is something to
        // scroll, since the user can bring it into view. With a maximum of 0 the exemption ends.
        const bool scrolls = scroll != nullptr && scroll->widget()->isAncestorOf(label) &&
                             scroll->verticalScrollBar()->maximum() > 0;
        if (!scrolls && !window.rect().contains(at))
            out.push_back(name.toStdString() + " is outside the sheet");
    }
    return out;
}

TEST_F(WorkspaceTest, TheImportWizardFitsItsSheetOnEveryScreen) {
    SmartImportReport report;
    // The counts add up: 31 inserted, 6 updated and 3 skipped make the 40 processed.
    report.totalProcessed = 40;
    report.insertedNewCount = 31;
    report.updatedExistingCount = 6;
    report.skippedDuplicateCount = 3;
    report.autoLinkedDependenciesCount = 4;
    report.sourceFileShredded = true;
    // Fills twelve breakdown rows with counts from 12 down to 1, which makes the summary long
    // enough to strain the sheet's height.
    for (int c = 0; c < 12; ++c)
        report.categoryBreakdown.push_back({static_cast<VaultItemCategory>(c), 12 - c});
    // Pairs each radar state with the object name of the screen that must appear for it.
    const struct {
        const char* screen;
        RadarState state;
    } screens[] = {
        {"importSourcePicker", RadarState::idle()},
        {"importRadarScreen",
         RadarState::listening("Chromium", "Mở trang mật khẩu của trình duyệt và bấm Xuất.")},
        {"importProcessingScreen", RadarState::processing("Chromium Passwords.csv")},
        {"importSummaryScreen", RadarState::completed(report)},
        {"importFailureScreen", RadarState::failed("Tệp không phải là bản xuất mật khẩu được hỗ trợ.")},
    };
    openVaultWith({});
    // Text lengths differ between the languages, so the sheet is opened afresh and measured in
    // both.
    for (const auto language : {AppLanguage::Case::vi, AppLanguage::Case::en}) {
        session->preferences().setAppLanguage(language);
        view->setShowImportWizardSheet(true);
        settle();
        auto* dialog = view->findChild<QDialog*>(QStringLiteral("importWizardDialog"));
        ASSERT_NE(dialog, nullptr);
        // Sizes are meaningful only once the dialog is on screen and its layouts have run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto* sheet = dialog->findChild<ApplePasswordsImportWizardSheet*>();
        ASSERT_NE(sheet, nullptr);
        for (const auto& s : screens) {
            SCOPED_TRACE(std::string(s.screen) + (language == AppLanguage::Case::en ? " (en)" : " (vi)"));
            // Puts the state straight into the coordinator, so every screen can be reached without
            // a real import.
            sheet->coordinator().presentStateForPreview(s.state);
            settle();
            ASSERT_NE(dialog->findChild<QWidget*>(QLatin1String(s.screen)), nullptr);
            // Comparing with an empty vector rather than calling empty() makes a failure print the
            // offending labels.
            EXPECT_EQ(cutLabels(*dialog), std::vector<std::string>{});
            auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("importScreenScroll"));
            ASSERT_NE(scroll, nullptr);
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "nothing cut at the side";
            // The available geometry leaves out space reserved by the desktop, such as task bars,
            // so this is the height a window can really use.
            const QRect room = dialog->screen()->availableGeometry();
            EXPECT_LE(dialog->height(), room.height());
            // It scrolls only when the desktop is too low for the screen.
            if (scroll->verticalScrollBar()->maximum() > 0) {
                // Scrolling is allowed only if the dialog has already grown to the available
                // height less the title bar allowance. The extra 1 tolerates a pixel of rounding.
                EXPECT_GE(dialog->height(),
                          room.height() - ApplePasswordsImportWizardSheet::titleBarAllowance - 1);
                // The scroll bar stands apart from the card, which keeps its right edge.
                const QWidget* card = dialog->findChild<QWidget*>(QLatin1String(s.screen));
                // The card's right edge and the scroll bar's left edge are both mapped into the
                // scroll area, so their x values can be compared directly.
                const int cardRight = card->mapTo(scroll, QPoint(card->width(), 0)).x();
                EXPECT_LE(cardRight + ApplePasswordsImportWizardSheet::scrollBarGap,
                          scroll->verticalScrollBar()->mapTo(scroll, QPoint(0, 0)).x() + 1);
            }
        }
        // Closes the sheet before the next language. A dialog left over could be found by the same
        // object name in the next round.
        view->setShowImportWizardSheet(false);
        settle();
    }
}

}  // namespace
}  // namespace pelisk::testing
