/*
 * Drives the sheet as a user would: openSheet builds it over the session a test has already
 * started, the lookups find widgets by object name, and type and saveDecoy feed it input. The
 * lookups go through the sheet pointer, so openSheet comes first. A missing widget is recorded as
 * a test failure.
 */
#pragma once
// The security settings sheet over a session on a real vault file (light
// key derivation), with the session's fakes and a chooser that answers from
// a queue.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <deque>
#include <fstream>

#include "session/SessionFixture.hpp"
#include "support/FakeFileChooser.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"

namespace pelisk::testing {

// writeKeyfile writes these bytes and the key-file test creates its vault from them, so the file
// and the vault agree.
inline constexpr const char* kKeyfileContent = "sixty-four random bytes stand in here for the key file";

class SettingsSheetTest : public SessionTest {
protected:
    // Runs before the base class is torn down, so the sheet goes before the session it was built
    // over.
    ~SettingsSheetTest() override { sheet.reset(); }

    void openSheet(SettingsSheetTab tab = SettingsSheetTab::security) {
        // A second call builds the new sheet first and then destroys the old one.
        sheet = std::make_unique<SecuritySettingsSheetView>(SettingsSheetParts::of(*session), chooser);
        sheet->setActiveTab(tab);
        sheet->show();
    }

    template <class W = QWidget>
    W* child(const char* name) const {
        W* w = sheet->findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name) const {
        if (auto* label = sheet->findChild<QLabel*>(QLatin1String(name))) return label->text();
        if (auto* button = sheet->findChild<QAbstractButton*>(QLatin1String(name))) return button->text();
        ADD_FAILURE() << name;
        return {};
    }
    QString status() const {
        // A hidden line reads as empty, whatever text it still holds.
        auto* line = child<QLabel>("settingsStatusLine");
        return line->isVisible() ? line->text() : QString();
    }
    void type(const char* field, const QString& value) {
        auto* f = child<PeliskLabeledSecretField>(field);
        f->input()->setFocus();
        f->input()->selectAll();
        // Replaces the selection, so an empty value clears the field.
        f->input()->insert(value);
    }
    QString typed(const char* field) const { return child<PeliskLabeledSecretField>(field)->text(); }

    // Presses save and waits for the derivation to end.
    void saveDecoy() {
        bool finished = false;
        QObject::connect(sheet.get(), &SecuritySettingsSheetView::decoySaveFinished, sheet.get(),
                         [&finished] { finished = true; });
        child<QPushButton>("decoySaveButton")->click();
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
    }

    std::filesystem::path writeKeyfile() {
        const auto path = dir.path() / "vault.pxkey";
        // The temporary stream closes at the end of this statement, so the file is complete on
        // return.
        std::ofstream(path, std::ios::binary) << kKeyfileContent;
        return path;
    }

    // Shared with the sheet, so a test can queue answers after opening it.
    std::shared_ptr<FakeFileChooser> chooser = std::make_shared<FakeFileChooser>();
    std::unique_ptr<SecuritySettingsSheetView> sheet;
};

}  // namespace pelisk::testing
