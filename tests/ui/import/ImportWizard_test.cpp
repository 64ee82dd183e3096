// The import wizard offscreen over a real coordinator, a real vault and a
// private HOME; files are dropped, picked and written as a user would.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "platform/importer/ImporterFixture.hpp"
#include "support/FakeFileChooser.hpp"
#include "support/ProgramLanguage.hpp"
#include "ui/import/ApplePasswordsImportWizardSheet.hpp"

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;
using Case = AutoImportCoordinator::RadarState::Case;
using Sheet = ApplePasswordsImportWizardSheet;

// Runs the import wizard over a coordinator that works on the fixture's session and folders, with
// the list of discovered sources set by each test. The coordinator's state decides the screen:
// idle shows the picker, listening the radar, completed the summary and failed the failure
// message. A test therefore changes the state by a click, a drop or a direct call, waits for it if
// an import runs, and processes events before it looks up the new screen's widgets by name.
// Widgets found before a change of state should be looked up again afterwards.
class ImportWizard : public ImporterTest {
protected:
    // The coordinator is handed over to the sheet, so tests reach it through sheet->coordinator()
    // and it goes away with the sheet. The sources are captured by value because the callback
    // outlives this call.
    std::unique_ptr<Sheet> makeSheet(std::vector<ExternalCredentialSource> sources = {}) {
        AutoImportServices s = services();
        s.discoverSources = [sources] { return sources; };
        auto sheet = std::make_unique<Sheet>(std::make_unique<AutoImportCoordinator>(*session, std::move(s)));
        sheet->show();
        return sheet;
    }
    // Returns true for a failed import too, since it only reports that the work has ended; callers
    // have to check which of the two states was reached. False means the wait ran out.
    static bool spinUntilFinished(Sheet& sheet) {
        return spinUntil([&] {
            const auto k = sheet.coordinator().state().kind;
            return k == Case::completed || k == Case::failed;
        });
    }
    template <class T>
    static T* find(Sheet& sheet, const char* name) {
        return sheet.findChild<T*>(QString::fromUtf8(name));
    }
    // Collects the text of every label with this name in the order findChildren yields them, so a
    // comparison with a list checks order and count as well as wording.
    static QStringList texts(QWidget& root, const char* name) {
        QStringList out;
        for (auto* l : root.findChildren<QLabel*>(QString::fromUtf8(name))) out << l->text();
        return out;
    }
};

// Builds a source whose id doubles as its name, which is how a test can expect "b" in a button
// text. Only sources other than applePasswords get an internal page URL. The command exits at once
// with success, so a click on the source opens no real program.
ExternalCredentialSource source(const std::string& id, ExternalCredentialSource::Kind kind) {
    ExternalCredentialSource s;
    s.id = id;
    s.name = id;
    s.kind = kind;
    if (kind != ExternalCredentialSource::Kind::applePasswords)
        s.internalPasswordURL = "chrome://password-manager/settings";
    s.command = {"/bin/true"};
    return s;
}

TEST_F(ImportWizard, ReopeningShowsThePickerWithTheShredBoxChecked) {
    using K = ExternalCredentialSource::Kind;
    const std::vector<ExternalCredentialSource> sources{
        source("tool", K::applePasswords), source("a", K::chromiumBrowser), source("b", K::chromiumBrowser),
        source("c", K::firefoxBrowser)};
    {
        // Lives in its own block so that the first sheet and its coordinator are destroyed before
        // the second is built; the reopened one can then take nothing from them.
        auto sheet = makeSheet(sources);
        ASSERT_NE(find<QWidget>(*sheet, "importSourcePicker"), nullptr);
        EXPECT_GE(sheet->width(), Sheet::sheetWidth);  // and a scroll bar beside it when it scrolls
        // Changes a setting and picks a source, the two choices that must not carry over to the
        // next opening.
        find<QCheckBox>(*sheet, "importShredCheckBox")->setChecked(false);
        EXPECT_FALSE(sheet->shredManualFileAfterImport());
        find<QAbstractButton>(*sheet, "importBrowser_b")->click();
        EXPECT_EQ(sheet->activeSource()->id, "b");
        ASSERT_EQ(sheet->coordinator().state().kind, Case::listening);
        QApplication::processEvents();
        EXPECT_NE(find<QWidget>(*sheet, "importRadarScreen"), nullptr);
        EXPECT_EQ(find<QPushButton>(*sheet, "importRetriggerButton")->text(),
                  QStringLiteral("Kích hoạt lại b"));
    }
    // Same sources, new sheet: it must be back at the picker with the box checked and no active
    // source.
    auto again = makeSheet(sources);
    ASSERT_NE(find<QWidget>(*again, "importSourcePicker"), nullptr);
    EXPECT_TRUE(find<QCheckBox>(*again, "importShredCheckBox")->isChecked());
    EXPECT_FALSE(again->activeSource());
    EXPECT_NE(find<QWidget>(*again, "importFeaturedSource"), nullptr);
    // Three browsers: two in the first row, one in the second.
    auto* grid = find<QWidget>(*again, "importBrowser_a")->parentWidget();
    ASSERT_NE(grid, nullptr);
    // Position on screen is the evidence for the two-column grid: a and b share a y value, c lies
    // lower.
    EXPECT_EQ(find<QWidget>(*again, "importBrowser_a")->y(), find<QWidget>(*again, "importBrowser_b")->y());
    EXPECT_GT(find<QWidget>(*again, "importBrowser_c")->y(), find<QWidget>(*again, "importBrowser_a")->y());
}

TEST_F(ImportWizard, ADropImportsOnlyItsFirstFileAndTextIsRefused) {
    auto sheet = makeSheet();
    QMimeData text;
    // The text would be a valid little CSV, so the refusal depends on the drop carrying no file
    // and not on its content.
    text.setText(QStringLiteral("name,url\nx,y\n"));
    EXPECT_FALSE(sheet->handleDroppedProviders(&text));
    QApplication::processEvents();
    EXPECT_EQ(sheet->coordinator().state().kind, Case::idle);

    const fs::path first = dir.path() / "first.csv";
    const fs::path second = dir.path() / "second.csv";
    writeText(first, chromeExport());
    // One well-formed record that differs from the first file's. If the second file were imported
    // as well, the count below would be four and not three.
    writeText(second, "name,url,username,password,note\nother.example,https://other.example/,z,zz,\n");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                   QUrl::fromLocalFile(QString::fromStdString(second.string()))});
    EXPECT_TRUE(sheet->handleDroppedProviders(&files));
    // Ends on success or failure alike, which is why the completed state is asserted separately
    // before the report is read.
    ASSERT_TRUE(spinUntilFinished(*sheet));
    ASSERT_EQ(sheet->coordinator().state().kind, Case::completed);
    EXPECT_EQ(sheet->coordinator().state().report.insertedNewCount, 3);
    EXPECT_FALSE(fs::exists(first));  // shredded: the box is checked by default
    // An untouched second file shows that it was neither imported nor shredded, though it came in
    // the same drop.
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(session->summaries().size(), 3u);
    QApplication::processEvents();
    EXPECT_NE(find<QWidget>(*sheet, "importSummaryScreen"), nullptr);
    EXPECT_TRUE(find<QPushButton>(*sheet, "importAnotherButton")->isVisible());
    EXPECT_EQ(find<QPushButton>(*sheet, "importDoneButton")->text(), QStringLiteral("Hoàn tất"));
    EXPECT_NE(find<QWidget>(*sheet, "importNoticeShredded"), nullptr);
}

TEST_F(ImportWizard, SummaryTilesSentenceAndCategoryGrid) {
    auto sheet = makeSheet();
    SmartImportReport unchanged;
    unchanged.totalProcessed = 7;
    unchanged.skippedDuplicateCount = 7;
    // Puts a finished report straight into the coordinator, so the screen can be tested with
    // chosen numbers and without any import.
    sheet->coordinator().presentStateForPreview(AutoImportCoordinator::RadarState::completed(unchanged));
    QApplication::processEvents();
    EXPECT_EQ(
        texts(*sheet, "importSummaryHeadline"),
        QStringList{QStringLiteral("Toàn bộ 7 mục trong tệp đều đã có sẵn bản mới nhất trong két Pelisk.")});
    // All seven records were duplicates, so only the last of the three tiles counts. The blocks
    // checked next have nothing to report and must be absent, not just empty.
    EXPECT_EQ(texts(*sheet, "importTileValue"), (QStringList{"0", "0", "7"}));
    EXPECT_EQ(find<QWidget>(*sheet, "importCategoryBlock"), nullptr);
    EXPECT_EQ(find<QWidget>(*sheet, "importNoticeLinks"), nullptr);
    EXPECT_EQ(find<QWidget>(*sheet, "importNoticeShredded"), nullptr);

    SmartImportReport wide;
    wide.totalProcessed = 20;
    wide.updatedExistingCount = 3;
    wide.insertedNewCount = 17;
    wide.autoLinkedDependenciesCount = 2;
    // Ten categories with counts falling from 10 to 1, enough to fill three rows and begin a
    // fourth.
    for (int c = 0; c < 10; ++c)
        wide.categoryBreakdown.push_back({static_cast<VaultItemCategory>(c), 10 - c});
    sheet->coordinator().presentStateForPreview(AutoImportCoordinator::RadarState::completed(wide));
    QApplication::processEvents();
    EXPECT_EQ(
        texts(*sheet, "importSummaryHeadline"),
        QStringList{QStringLiteral("Đã xử lý tổng cộng 20 mục bằng bộ nhận diện Heuristic ngoại tuyến.")});
    const auto cells = sheet->findChildren<QWidget*>(QStringLiteral("importCategoryCell"));
    ASSERT_EQ(cells.size(), 10);
    // Groups the cells by their y position. A std::map keeps its keys sorted, so the rows come out
    // from top to bottom, and ten cells at three to a row give 3, 3, 3, 1.
    std::map<int, QStringList> rows;
    for (auto* cell : cells) rows[cell->y()] << cell->property("category").toString();
    std::vector<int> perRow;
    for (const auto& [y, names] : rows) perRow.push_back(static_cast<int>(names.size()));
    EXPECT_EQ(perRow, (std::vector<int>{3, 3, 3, 1}));
    EXPECT_EQ(rows.begin()->second.front(), QString::fromUtf8(wide.categoryBreakdown[0].id().data()));
    EXPECT_NE(find<QWidget>(*sheet, "importNoticeLinks"), nullptr);

    // On a low desktop the summary scrolls: its scroll bar stands apart from the card.
    sheet->resize(sheet->width(), 360);
    QApplication::processEvents();
    auto* scroll = find<QScrollArea>(*sheet, "importScreenScroll");
    ASSERT_NE(scroll, nullptr);
    // Whether the bar is needed is settled only after the layout has run, so the test waits for it
    // to appear instead of checking once.
    ASSERT_TRUE(spinUntil([&] { return scroll->verticalScrollBar()->isVisible(); }));
    QApplication::processEvents();
    const QWidget* card = find<QWidget>(*sheet, "importSummaryScreen");
    // The point just past the card's right edge, in the scroll area's coordinates like the bar's
    // left edge it is compared with. The comparison leaves one pixel of tolerance.
    const int cardRight = card->mapTo(scroll, QPoint(card->width(), 0)).x();
    EXPECT_LE(cardRight + Sheet::scrollBarGap,
              scroll->verticalScrollBar()->mapTo(scroll, QPoint(0, 0)).x() + 1);
    // The sheet grows by the bar and the gap, so the card keeps its full width instead of giving
    // up space to the bar.
    EXPECT_EQ(sheet->width(),
              Sheet::sheetWidth + scroll->verticalScrollBar()->sizeHint().width() + Sheet::scrollBarGap);
}

TEST_F(ImportWizard, ReturnOnCloseWhileListeningStopsTheWatcher) {
    auto sheet = makeSheet();
    int closes = 0;
    QObject::connect(sheet.get(), &Sheet::closeRequested, [&] { ++closes; });
    // Starts the watcher directly, which takes the sheet to the radar screen without a source
    // being clicked.
    sheet->coordinator().armLiveFileRadar("Chromium", "hint");
    QApplication::processEvents();
    ASSERT_NE(find<QWidget>(*sheet, "importRadarScreen"), nullptr);
    EXPECT_EQ(find<QPushButton>(*sheet, "importDoneButton")->text(), QStringLiteral("Đóng"));
    EXPECT_FALSE(find<QPushButton>(*sheet, "importAnotherButton")->isVisible());
    // Sent to the sheet itself and not to a button, so it also checks that Return leads to the
    // close action on this screen.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(sheet->coordinator().isRadarArmed());
    // An export that a running watcher could pick up, written only after the close so that nothing
    // but a leftover watcher could react.
    writeText(downloads / "Passwords.csv", chromeExport());
    // The wait is expected to run out: for 600 ms the state must not move. It still reads
    // listening after the close, so isRadarArmed above is what tells that watching has stopped.
    EXPECT_FALSE(spinUntil([&] { return sheet->coordinator().state().kind != Case::listening; }, 600));
    EXPECT_TRUE(fs::exists(downloads / "Passwords.csv"));
}

TEST_F(ImportWizard, AFailedImportShowsTheFailureScreenNeverTheSummary) {
    auto sheet = makeSheet();
    const fs::path junk = dir.path() / "picked.json";
    // Well-formed JSON without any export in it, so the import must fail on the content and not on
    // reading the file.
    writeText(junk, "{\"not\": \"an export\"}");
    auto chooser = std::make_shared<FakeFileChooser>();
    // Queues the answer that the pick button will receive in place of a real file dialog; it has
    // to be in place before the click.
    chooser->answers.push_back(junk);
    sheet->setFileChooser(chooser);
    find<QPushButton>(*sheet, "importPickFileButton")->click();
    ASSERT_TRUE(spinUntilFinished(*sheet));
    QApplication::processEvents();
    // Copied rather than referenced, because the retry further down changes the coordinator's
    // state.
    const std::string message = sheet->coordinator().state().message;
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(find<QWidget>(*sheet, "importSummaryScreen"), nullptr);
    ASSERT_NE(find<QWidget>(*sheet, "importFailureScreen"), nullptr);
    EXPECT_EQ(texts(*sheet, "importFailureMessage"), QStringList{QString::fromStdString(message)});
    // The shred box was left at its checked default, so the file survives only because a failed
    // import does not shred.
    EXPECT_TRUE(fs::exists(junk));
    find<QPushButton>(*sheet, "importRetryButton")->click();
    QApplication::processEvents();
    EXPECT_NE(find<QWidget>(*sheet, "importSourcePicker"), nullptr);
}

TEST_F(ImportWizard, ADamagedExportIsRefusedWithItsLineInTheProgramsLanguage) {
    // The program speaking English, as the localizer it installs at start does.
    const ScopedProgramLanguage english("en");
    auto sheet = makeSheet();
    const fs::path damaged = dir.path() / "Passwords.csv";
    std::string text = chromeExport();
    text.insert(text.find("shop.example.org"), "\"");
    writeText(damaged, text);
    auto chooser = std::make_shared<FakeFileChooser>();
    chooser->answers.push_back(damaged);
    sheet->setFileChooser(chooser);
    // A precondition for the check at the end: with the box off, the file would be kept anyway and
    // its survival would prove nothing.
    ASSERT_TRUE(find<QCheckBox>(*sheet, "importShredCheckBox")->isChecked());
    find<QPushButton>(*sheet, "importPickFileButton")->click();
    ASSERT_TRUE(spinUntilFinished(*sheet));
    QApplication::processEvents();
    EXPECT_EQ(
        texts(*sheet, "importFailureMessage"),
        QStringList{QStringLiteral("The CSV file is damaged: the quote opened on line 3 is never closed. "
                                   "Nothing was imported and the file was kept.")});
    // Compares the whole content, so a file that was overwritten or cut short would fail even if
    // it still existed.
    EXPECT_EQ(readText(damaged), text);
    // Records before the damaged line must not be kept either: the import takes the whole file or
    // nothing.
    EXPECT_TRUE(session->summaries().empty());
}

}  // namespace
}  // namespace pelisk::testing
