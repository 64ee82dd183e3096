// The recovery-sheet export from the settings sheet and its renderer, checked
// with outside readers: pdfinfo, pdffonts and pdftotext read the PDFs,
// pdftoppm rasterises them at 200 dpi and zbarimg scans the QR code; the codes
// read back are typed into the unlock screen's recovery form.
#include <sys/stat.h>

#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <set>
#include <thread>

#include "print/QRCodeAndPDFRenderer.hpp"
#include "print/QRSymbol.hpp"
#include "store/TemporaryJournal.hpp"
#include "support/KilledChild.hpp"
#include "support/ProgramLanguage.hpp"
#include "support/TempDir.hpp"
#include "ui/settings/SettingsSheetFixture.hpp"
#include "ui/unlock/UnlockAndSetupView.hpp"

namespace pelisk::testing {
namespace {

constexpr const char* kStepUpReason = "Xác nhận danh tính để xuất bộ 3 Phiếu PDF Di chúc số khẩn cấp";

struct ToolRun {
    int status = -1;
    QString out;
};

ToolRun run(const char* program, const QStringList& args) {
    QProcess p;
    p.start(QString::fromLatin1(program), args);
    if (!p.waitForFinished(60'000)) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QString path(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string out(4096, '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The code as printed in the code box (the PDF's text inside that box).
QString printedCode(const std::filesystem::path& pdf) {
    const ToolRun text =
        run(PDFTOTEXT_PATH, {"-x", "56", "-y", "538", "-W", "483", "-H", "74", path(pdf), "-"});
    EXPECT_EQ(text.status, 0);
    return QString(text.out).remove(QRegularExpression(QStringLiteral("\\s")));
}

// The code the QR reader finds on the page rasterised at 200 dpi.
QString scannedCode(const std::filesystem::path& pdf, const std::filesystem::path& work) {
    const auto base = work / (pdf.stem().string() + "-200dpi");
    EXPECT_EQ(run(PDFTOPPM_PATH, {"-r", "200", "-png", "-singlefile", path(pdf), path(base)}).status, 0);
    const ToolRun scan = run(ZBARIMG_PATH, {"--raw", "-q", path(base) + ".png"});
    EXPECT_EQ(scan.status, 0);
    return scan.out.trimmed();
}

class RecoverySheetTest : public SettingsSheetTest {
protected:
    // Presses the export button, answers the prompt and waits for the end.
    void exportSheets(std::exception_ptr stepUpAnswer = nullptr) {
        bool finished = false;
        QObject::connect(sheet.get(), &SecuritySettingsSheetView::recoveryExportFinished, sheet.get(),
                         [&finished] { finished = true; });
        child<QPushButton>("recoveryExportButton")->click();
        ASSERT_EQ(stepUp->reasons.back(), kStepUpReason);
        stepUp->answer(stepUpAnswer);
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
    }

    // A sheet in the set's own folder inside the chosen one.
    std::filesystem::path sheetFile(const std::filesystem::path& folder, int index) const {
        return folder / "Pelisk_PhieuCuuHo" / ("Pelisk_PhieuCuuHo_" + std::to_string(index) + "_tren_3.pdf");
    }

    std::vector<QString> exportAndScan(const std::filesystem::path& folder) {
        chooser->answers.push_back(folder);
        exportSheets();
        std::vector<QString> codes;
        for (int i = 1; i <= 3; ++i) codes.push_back(scannedCode(sheetFile(folder, i), dir.path()));
        return codes;
    }
};

TEST_F(RecoverySheetTest, ThreeOnePageA4SheetsWithEmbeddedFontsTheirTextsAndAScannableCode) {
    unlockedWith({makeSummary("GitHub")});
    openSheet();
    const auto folder = dir.path() / "giấy tờ" / "cứu hộ";
    chooser->answers.push_back(folder);
    exportSheets();
    EXPECT_EQ(chooser->folderConfirmTexts, std::vector<QString>{"Xuất 3 Phiếu PDF vào thư mục này"});
    EXPECT_EQ(status(), "Đã xuất 3 phiếu PDF cứu hộ vào cứu hộ! Hãy cất mỗi phiếu ở một nơi riêng biệt.");
    EXPECT_FALSE(sheet->isError());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
    EXPECT_EQ(listing(folder), std::vector<std::string>{"Pelisk_PhieuCuuHo"}) << "no temporary is left";
    EXPECT_EQ(modeOf(folder / "Pelisk_PhieuCuuHo"), 0700u);
    EXPECT_EQ(listing(folder / "Pelisk_PhieuCuuHo"),
              (std::vector<std::string>{"Pelisk_PhieuCuuHo_1_tren_3.pdf", "Pelisk_PhieuCuuHo_2_tren_3.pdf",
                                        "Pelisk_PhieuCuuHo_3_tren_3.pdf"}));
    EXPECT_EQ(chooser->revealed.size(), 3u);

    std::set<QString> seen;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const auto pdf = sheetFile(folder, i);
        EXPECT_EQ(modeOf(pdf), 0600u);

        const ToolRun info = run(PDFINFO_PATH, {path(pdf)});
        EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
            << info.out.toStdString();
        EXPECT_TRUE(
            info.out.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts \\(A4\\)"))))
            << info.out.toStdString();

        const ToolRun fonts = run(PDFFONTS_PATH, {path(pdf)});
        const QStringList rows = fonts.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_TRUE(fonts.out.contains(QStringLiteral("NotoSans"))) << fonts.out.toStdString();
        for (const QString& row : rows) {
            // name type encoding emb sub uni object ID: the fourth from the end is "emb".
            const QStringList cols = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            ASSERT_GE(cols.size(), 7);
            EXPECT_EQ(cols[cols.size() - 5], "yes") << row.toStdString();
        }

        const ToolRun text = run(PDFTOTEXT_PATH, {path(pdf), "-"});
        const QString all = QString(text.out).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString n = QString::number(i);
        for (const QString& expected :
             {QStringLiteral("PELISK — PHIẾU DI CHÚC SỐ KHẨN CẤP (%1/3)").arg(n),
              QStringLiteral("Tệp kho: Test.pxvault"), QStringLiteral("Ngưỡng mở khóa: 2/3 phiếu"),
              QStringLiteral("HƯỚNG DẪN BẢO QUẢN AN TOÀN (THUẬT TOÁN SHAMIR 2-TRÊN-3):"),
              QStringLiteral("Hãy cất giữ 3 phiếu cứu hộ này ở 3 địa điểm tách biệt nhau"),
              QStringLiteral("MÃ KHÔI PHỤC PHIẾU SỐ #%1 (NHẬP CHÍNH XÁC HOẶC QUÉT MÃ QR Ở TRÊN):").arg(n),
              QStringLiteral("Ghi chú người giữ phiếu / Vị trí lưu trữ file .pxvault:")}) {
            EXPECT_TRUE(all.contains(expected)) << expected.toStdString() << "\n" << all.toStdString();
        }

        const QString printed = printedCode(pdf);
        EXPECT_TRUE(printed.startsWith(QStringLiteral("PLX1-%1OF3T2-").arg(n))) << printed.toStdString();
        EXPECT_EQ(scannedCode(pdf, dir.path()), printed) << "paper and screen carry the same code";
        seen.insert(printed);
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(RecoverySheetTest, AnyTwoScannedCodesTypedIntoTheRecoveryFormResetTheMasterPassword) {
    unlockedWith({makeSummary("GitHub"), makeSummary("Ngân hàng")});
    openSheet();
    const auto codes = exportAndScan(dir.path() / "sheets");
    sheet.reset();
    session->unlock().lockNow(std::nullopt);

    struct Pair {
        int first;
        int second;
        const char* newPassword;
    };
    for (const Pair& pair : {Pair{0, 1, "mới-từ-phiếu-1-2"}, Pair{2, 0, "mới-từ-phiếu-3-1"}}) {
        SCOPED_TRACE(pair.newPassword);
        UnlockAndSetupView view(UnlockAndSetupView::Parts::of(*session));
        view.resize(960, 900);
        view.show();
        view.findChild<QAbstractButton*>(QStringLiteral("modeTab_shamirRecover"))->click();
        const auto field = [&](const char* name) {
            return view.findChild<QWidget*>(QLatin1String(name))
                ->findChild<QLineEdit*>(QStringLiteral("input"));
        };
        field("shareToken1Field")->setText(codes[static_cast<std::size_t>(pair.first)]);
        field("shareToken2Field")->setText(codes[static_cast<std::size_t>(pair.second)]);
        field("recoveryPasswordField")->setText(QString::fromUtf8(pair.newPassword));
        view.findChild<QAbstractButton*>(QStringLiteral("recoverButton"))->click();
        ASSERT_TRUE(pumpUntil([&] { return !session->unlock().isUnlockInProgress(); }));
        ASSERT_TRUE(session->unlock().isUnlocked());
        EXPECT_EQ(session->summaries().size(), 2u);
        session->unlock().lockNow(std::nullopt);
        EXPECT_EQ(unlock(pair.newPassword), nullptr) << "the vault opens with the new password";
        session->unlock().lockNow(std::nullopt);
    }
    EXPECT_NE(unlock(kPassword), nullptr) << "the forgotten password no longer opens it";
}

TEST_F(RecoverySheetTest, AReadOnlyOldSheetStopsTheExportAndLeavesTheFolderAsItWas) {
    unlockedWith({});
    openSheet();
    const auto folder = dir.path() / "sheets";
    const auto old = sheetFile(folder, 2);
    std::filesystem::create_directories(old.parent_path());
    std::ofstream(old) << "an older sheet";
    std::filesystem::permissions(old,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    chooser->answers.push_back(folder);
    exportSheets();
    EXPECT_TRUE(sheet->isError());
    EXPECT_TRUE(status().startsWith("Không xuất được bộ phiếu cứu hộ: ")) << status().toStdString();
    EXPECT_TRUE(status().contains("Pelisk_PhieuCuuHo_2_tren_3.pdf")) << status().toStdString();
    EXPECT_EQ(listing(folder), std::vector<std::string>{"Pelisk_PhieuCuuHo"});
    EXPECT_EQ(listing(old.parent_path()), std::vector<std::string>{"Pelisk_PhieuCuuHo_2_tren_3.pdf"});
    EXPECT_EQ(fileBytes(old), "an older sheet");
    EXPECT_TRUE(chooser->revealed.empty());
}

TEST_F(RecoverySheetTest, ASecondExportReplacesTheWholeEarlierSet) {
    unlockedWith({});
    openSheet();
    const auto folder = dir.path() / "sheets";
    const auto first = exportAndScan(folder);
    const auto second = exportAndScan(folder);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(first[i], second[i]) << "sheet " << i + 1 << " is of the new split";
    EXPECT_EQ(listing(folder), std::vector<std::string>{"Pelisk_PhieuCuuHo"});
    EXPECT_EQ(listing(folder / "Pelisk_PhieuCuuHo").size(), 3u);
}

// A folder whose name is not UTF-8 comes through the chooser as its bytes,
// and the sheets are written into exactly that folder.
TEST_F(RecoverySheetTest, AFolderNameThatIsNotUTF8GetsTheSheets) {
    unlockedWith({makeSummary("GitHub")});
    openSheet();
    const std::filesystem::path folder = dir.path() / std::string("phi\xe9u-\xff");
    chooser->answers.push_back(folder);
    exportSheets();
    EXPECT_FALSE(sheet->isError()) << status().toStdString();
    EXPECT_EQ(listing(folder / "Pelisk_PhieuCuuHo").size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(sheetFile(folder, 1)));
}

TEST_F(RecoverySheetTest, RefusalsBeforeTheFolderChooserWriteNothing) {
    struct Case {
        const char* name;
        bool decoy;
        std::exception_ptr stepUp;
        const char* message;
    };
    const Case cases[] = {
        {"denied prompt", false, fakeError("Xác thực vân tay không thành công: Đã hủy"),
         "Xác thực vân tay không thành công: Đã hủy"},
        {"decoy session", true, nullptr, "Kho mật khẩu đang khóa. Vui lòng mở khóa trước."},
    };
    startWithVault({makeSummary("GitHub")}, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->unlock().lockNow(std::nullopt);
        ASSERT_EQ(unlock(c.decoy ? kDecoyPassword : kPassword), nullptr);
        openSheet();
        chooser->answers.push_back(dir.path() / "never");
        exportSheets(c.stepUp);
        EXPECT_EQ(status(), c.message);
        EXPECT_TRUE(sheet->isError());
        EXPECT_TRUE(chooser->folderConfirmTexts.empty()) << "no folder is asked for";
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "never"));
    }
}

// The sheets are written on the session's worker, never by the view on the
// GUI thread: the event loop turns while the printer works, and a lock
// meanwhile makes the finished write superseded, with no success shown.
TEST_F(RecoverySheetTest, TheSheetsAreWrittenOffTheGUIThreadAndALockMeanwhileSupersedesThem) {
    for (const bool lockMeanwhile : {false, true}) {
        SCOPED_TRACE(lockMeanwhile);
        if (session == nullptr || !session->unlock().isUnlocked()) unlockedWith({makeSummary("GitHub")});
        openSheet();
        std::atomic<bool> writing{false};
        std::atomic<bool> mayFinish{false};
        std::atomic<bool> onGUIThread{true};
        sheet->setSheetWriter(
            [&](const RecoverySheetCodes& codes, const std::string&, const std::filesystem::path&) {
                onGUIThread = QThread::currentThread() == qApp->thread();
                EXPECT_EQ(codes.sheets.size(), 3u);
                writing = true;
                while (!mayFinish) std::this_thread::yield();
                return std::vector<std::filesystem::path>{};
            });
        bool finished = false;
        QObject::connect(sheet.get(), &SecuritySettingsSheetView::recoveryExportFinished, sheet.get(),
                         [&finished] { finished = true; });
        chooser->answers.push_back(dir.path() / "sheets");
        child<QPushButton>("recoveryExportButton")->click();
        stepUp->answer(nullptr);
        ASSERT_TRUE(pumpUntil([&] { return writing.load(); }));
        EXPECT_FALSE(onGUIThread);
        int turns = 0;
        QTimer::singleShot(0, [&] { ++turns; });
        ASSERT_TRUE(pumpUntil([&] { return turns > 0; })) << "the event loop turns while the printer works";
        EXPECT_FALSE(finished);
        if (lockMeanwhile) session->unlock().lockNow(std::nullopt);
        mayFinish = true;
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
        EXPECT_EQ(sheet->isError(), lockMeanwhile);
        EXPECT_EQ(status().startsWith(QStringLiteral("Đã xuất")), !lockMeanwhile) << status().toStdString();
    }
}

TEST_F(RecoverySheetTest, CancellingTheFolderChooserKeepsTheEarlierStatus) {
    unlockedWith({});
    openSheet();
    exportSheets(fakeError("Xác thực vân tay không thành công: Đã hủy"));
    chooser->answers.push_back(std::nullopt);
    exportSheets();
    EXPECT_EQ(chooser->folderConfirmTexts.size(), 1u);
    EXPECT_EQ(status(), "Xác thực vân tay không thành công: Đã hủy");
}

std::unique_ptr<RecoverySheetCodes> threeCodes() {
    auto codes = std::make_unique<RecoverySheetCodes>();
    for (int i = 1; i <= 3; ++i)
        codes->sheets.push_back(
            {i, 2, 3, "PLX1-" + std::to_string(i) + "OF3T2-0000-1111-2222-3333-ABCDEF01"});
    return codes;
}

TEST(RecoverySheetRenderer, AnEmptySetMakesTheFolderPrivateAndWritesNothing) {
    TempDir dir;
    const auto folder = dir.path() / "a" / "b";
    EXPECT_TRUE(
        QRCodeAndPDFRenderer::exportEmergencyRecoveryPDFs(RecoverySheetCodes{}, "Personal.pxvault", folder)
            .empty());
    EXPECT_EQ(modeOf(dir.path() / "a"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(listing(folder).empty());
}

TEST(RecoverySheetRenderer, WhatStandsInTheWayOfASheetStopsTheWholeSet) {
    struct Case {
        const char* name;
        const char* blocked;  // in the chosen folder
        std::function<void(const std::filesystem::path& blocked)> block;
        const char* named;  // in the message
    };
    const char* const sheet = "Pelisk_PhieuCuuHo/Pelisk_PhieuCuuHo_3_tren_3.pdf";
    const Case cases[] = {
        {"a folder of the sheet's name", sheet,
         [](const auto& blocked) { std::filesystem::create_directory(blocked); },
         "Pelisk_PhieuCuuHo_3_tren_3.pdf"},
        {"a link of the sheet's name", sheet,
         [](const auto& blocked) {
             std::filesystem::create_symlink(blocked.parent_path() / "elsewhere.pdf", blocked);
         },
         "Pelisk_PhieuCuuHo_3_tren_3.pdf"},
        {"a read-only old sheet", sheet,
         [](const auto& blocked) {
             std::ofstream(blocked) << "old";
             std::filesystem::permissions(blocked, std::filesystem::perms::owner_read);
         },
         "Pelisk_PhieuCuuHo_3_tren_3.pdf"},
        {"a file of the set folder's name", "Pelisk_PhieuCuuHo",
         [](const auto& blocked) { std::ofstream(blocked) << "not a folder"; }, "Pelisk_PhieuCuuHo\" không"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto blocked = dir.path() / c.blocked;
        std::filesystem::create_directories(blocked.parent_path());
        c.block(blocked);
        const auto before = listing(dir.path());
        const auto beforeInSet = listing(blocked.parent_path());
        try {
            QRCodeAndPDFRenderer::exportEmergencyRecoveryPDFs(*threeCodes(), "Personal.pxvault", dir.path());
            ADD_FAILURE() << "no error";
        } catch (const RecoverySheetError& e) {
            EXPECT_NE(e.errorDescription().find(c.named), std::string::npos) << e.errorDescription();
        }
        EXPECT_EQ(listing(dir.path()), before) << "nothing written beside it";
        EXPECT_EQ(listing(blocked.parent_path()), beforeInSet);
        EXPECT_FALSE(std::filesystem::exists(blocked.parent_path() / "elsewhere.pdf"));
    }
}

// An export killed at random moments in a child: right after the kill the
// sheets' folder holds one whole set, the old or the new, and once the next
// start has swept nothing else is left. Each set names its own vault file.
TEST(RecoverySheetRenderer, AKilledExportLeavesOneWholeSetOldOrNew) {
    TempDir dir;
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString((dir.path() / "state").string()));
    const auto chosen = dir.path() / "chosen";
    const auto sheets = chosen / QRCodeAndPDFRenderer::sheetSetFolderName;
    // The generation of the whole set in the folder, else -1.
    const auto setGeneration = [&]() -> long {
        std::vector<std::string> names = listing(sheets);
        std::erase(names, std::string(temporaryjournal::setCompleteMarker));
        if (names.size() != 3) return -1;
        long generation = -1;
        for (const auto& name : names) {
            const QString text = run(PDFTOTEXT_PATH, {path(sheets / name), QStringLiteral("-")}).out;
            const auto match = QRegularExpression(QStringLiteral("Tệp kho: G(\\d+)\\.pxvault")).match(text);
            if (!match.hasMatch()) return -1;
            const long g = match.captured(1).toLong();
            if (generation >= 0 && g != generation) return -1;
            generation = g;
        }
        return generation;
    };
    const auto codes = threeCodes();
    const auto exportSet = [&](long g) {
        QRCodeAndPDFRenderer::exportEmergencyRecoveryPDFs(*codes, "G" + std::to_string(g) + ".pxvault",
                                                          chosen);
    };
    exportSet(0);
    long generation = 0;
    int advanced = 0;
    std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> micros(1'000, 300'000);
    for (int round = 0; round < 10; ++round) {
        const long first = generation + 1;
        runChildKilledAfter(std::chrono::microseconds(micros(rng)),
                            [&](const std::function<void()>& announce) {
                                announce();
                                for (long g = first;; ++g) exportSet(g);
                            });
        for (const auto& name : listing(chosen))
            ASSERT_TRUE(name == QRCodeAndPDFRenderer::sheetSetFolderName ||
                        temporaryjournal::isSetFolderName(name))
                << name;
        const long g = setGeneration();
        ASSERT_GE(g, 0) << "not one whole set: " << ::testing::PrintToString(listing(sheets));
        EXPECT_TRUE(g == generation || g >= first) << g;
        sweepLeftoverTemporaries();
        EXPECT_EQ(listing(chosen), std::vector<std::string>{QRCodeAndPDFRenderer::sheetSetFolderName});
        if (g > generation) ++advanced;
        generation = std::max(generation, g);
    }
    EXPECT_GT(advanced, 0) << "no export ever finished in the child";
    if (oldState.isNull()) {
        qunsetenv("XDG_STATE_HOME");
    } else {
        qputenv("XDG_STATE_HOME", oldState);
    }
}

TEST(RecoverySheetRenderer, AFolderThatCannotBeMadeIsReported) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    try {
        QRCodeAndPDFRenderer::exportEmergencyRecoveryPDFs(*threeCodes(), "Personal.pxvault",
                                                          dir.path() / "file" / "sub");
        ADD_FAILURE() << "no error";
    } catch (const RecoverySheetError& e) {
        EXPECT_EQ(e.errorDescription().rfind("Không xuất được bộ phiếu cứu hộ: ", 0), 0u)
            << e.errorDescription();
    }
}

TEST(RecoverySheetRenderer, FailuresAreWhollyInTheProgramsLanguageTheSystemsReasonIncluded) {
    // The program in English while the system's locale says something else.
    const ScopedProgramLanguage english("en");
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(
        RecoverySheetError::writeFailed("Pelisk_PhieuCuuHo_2_tren_3.pdf", ENOSPC).errorDescription(),
        "Could not export the recovery sheets: \"Pelisk_PhieuCuuHo_2_tren_3.pdf\" could not be written (the "
        "disk is full).");
    EXPECT_EQ(RecoverySheetError::folderNotMade("/media/stick/Phiếu", EROFS).errorDescription(),
              "Could not export the recovery sheets: the folder \"/media/stick/Phiếu\" could not be created "
              "(the disk "
              "is read-only).");
    EXPECT_EQ(RecoverySheetError::writeFailed("x.pdf", 4242).errorDescription(),
              "Could not export the recovery sheets: \"x.pdf\" could not be written (error code 4242).");
    ::unsetenv("LC_ALL");
    // A real failure, as the export meets it.
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    try {
        QRCodeAndPDFRenderer::exportEmergencyRecoveryPDFs(*threeCodes(), "Personal.pxvault",
                                                          dir.path() / "file");
        ADD_FAILURE() << "no error";
    } catch (const RecoverySheetError& e) {
        EXPECT_EQ(e.errorDescription(), "Could not export the recovery sheets: \"" +
                                            (dir.path() / "file").string() + "\" is not a folder.");
    }
}

TEST(QRCodeImage, EncodesTheTextAtTheAskedSizeAndNothingForAnEmptyText) {
    EXPECT_TRUE(QRCodeAndPDFRenderer::generateQRCode("", 150).isNull());
    TempDir dir;
    // ASCII: zbarimg reads byte-mode text without an ECI header as Latin-1.
    const std::string wifi = "WIFI:T:WPA;S:Nha Lan;P:mat-khau-2026;;";
    const QImage image = QRCodeAndPDFRenderer::generateQRCode(wifi, 150);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(150, 150));
    const auto png = dir.path() / "wifi.png";
    ASSERT_TRUE(image.save(path(png), "PNG"));
    EXPECT_EQ(run(ZBARIMG_PATH, {"--raw", "-q", path(png)}).out.trimmed().toStdString(), wifi);
}

// Texts at the edges of the versions' room, up to the largest symbol: each
// takes the smallest version that holds it and reads back whole.
TEST(QRCodeImage, EachLengthTakesTheSmallestVersionAndReadsBack) {
    const std::vector<std::pair<std::size_t, int>> cases = {
        {1, 1},    {14, 1},   {15, 2},   {106, 6},   {107, 7},   {180, 9},   {181, 10},
        {213, 10}, {214, 11}, {600, 19}, {1000, 26}, {1500, 32}, {2331, 40},
    };
    TempDir dir;
    for (const auto& [length, version] : cases) {
        SCOPED_TRACE(length);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back("PLX1-0123456789ABCDEF;wifi:"[(i * 7 + i / 3) % 27]);
        const auto symbol = QRSymbol::encode(text);
        ASSERT_TRUE(symbol.has_value());
        EXPECT_EQ(symbol->version(), version);
        EXPECT_EQ(symbol->width(), version * 4 + 17);
        const QImage image = QRCodeAndPDFRenderer::generateQRCode(text, (symbol->width() + 8) * 4);
        const auto png = dir.path() / ("qr-" + std::to_string(length) + ".png");
        ASSERT_TRUE(image.save(path(png), "PNG"));
        EXPECT_EQ(run(ZBARIMG_PATH, {"--raw", "-q", path(png)}).out.trimmed().toStdString(), text);
    }
    EXPECT_FALSE(QRSymbol::encode(std::string(2332, 'A')).has_value())
        << "more than the largest version holds";
}

}  // namespace
}  // namespace pelisk::testing
