// Revealed secrets and the X selections, on a real X server with xclip as the
// other program: selecting never leaves the secret on PRIMARY, copy goes to
// the concealed copy only, and clearing at lock leaves neither selection
// holding it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include "platform/clipboard/ConcealedClipboard.hpp"
#include "platform/clipboard/QtClipboardBackend.hpp"
#include "support/FakeContinuousTimer.hpp"
#include "ui/LiquidGlassFields.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/SecretFieldGuard.hpp"

namespace pelisk {
namespace {

// xclip is answered by our event loop, so the loop turns while it runs.
QByteArray selection(const char* which) {
    QProcess p;
    p.start(QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QLatin1String(which)});
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
        p.kill();
        p.waitForFinished();
        return "<xclip hung>";
    }
    return p.readAllStandardOutput();
}

const QString secret = QStringLiteral("Mật-khẩu-lộ-ra 42");

struct Field {
    const char* what;
    std::function<QWidget*()> make;
};

TEST(SecretFieldX11, ARevealedSecretNeverReachesPrimaryAndCopiesOnlyConcealed) {
    ConcealedClipboard clipboard(std::make_unique<QtClipboardBackend>(),
                                 std::make_unique<FakeContinuousTimer>());
    std::vector<QString> concealed;
    SecretFieldGuard::setConcealedCopy([&](const QString& text) {
        concealed.push_back(text);
        clipboard.copyConcealed(text.toStdString(), 15);
    });
    const std::vector<Field> fields = {
        {"unlock screen",
         [] {
             auto* f = new LiquidGlassPasswordField(QStringLiteral("Nhập Master Password..."),
                                                    QStringLiteral("key.fill"));
             f->setText(secret);
             f->setRevealed(true);
             return static_cast<QWidget*>(f);
         }},
        {"editor",
         [] {
             auto* f = new PeliskLabeledSecretField(QStringLiteral("Mật khẩu chính"), QString());
             f->setText(secret);
             f->findChild<QToolButton*>(QStringLiteral("revealButton"))->click();
             return static_cast<QWidget*>(f);
         }},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.what);
        concealed.clear();
        std::unique_ptr<QWidget> widget(field.make());
        widget->resize(420, 60);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        auto* input = widget->findChild<QLineEdit*>();
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(input->echoMode(), QLineEdit::Normal) << "not revealed";
        input->setFocus();

        // By mouse (a double click selects a word), then by keyboard.
        QTest::mouseDClick(input, Qt::LeftButton, {}, QPoint(12, input->height() / 2));
        EXPECT_FALSE(selection("primary").contains("Mật")) << "word selected with the mouse";
        QTest::keyClick(input, Qt::Key_Home);
        QTest::keyClick(input, Qt::Key_End, Qt::ShiftModifier);
        ASSERT_EQ(input->selectedText(), secret);
        EXPECT_FALSE(selection("primary").contains(secret.toUtf8()));
        EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());

        QTest::keySequence(input, QKeySequence::Copy);
        EXPECT_EQ(concealed, std::vector<QString>{secret});
        EXPECT_EQ(selection("clipboard"), secret.toUtf8());  // served by the concealed copy
        EXPECT_TRUE(
            QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));

        clipboard.clearImmediately();  // what lock does
        EXPECT_FALSE(selection("clipboard").contains(secret.toUtf8()));
        EXPECT_FALSE(selection("primary").contains(secret.toUtf8()));
    }
    SecretFieldGuard::setConcealedCopy({});
}

// Lock takes PRIMARY back when this program holds it, whatever put it there.
TEST(SecretFieldX11, ClearingAtLockEmptiesPrimaryThatWeHold) {
    ConcealedClipboard clipboard(std::make_unique<QtClipboardBackend>(),
                                 std::make_unique<FakeContinuousTimer>());
    QGuiApplication::clipboard()->setText(QStringLiteral("chọn trong ghi chú"), QClipboard::Selection);
    ASSERT_EQ(selection("primary"), QByteArray("chọn trong ghi chú"));
    clipboard.clearImmediately();
    EXPECT_EQ(selection("primary"), QByteArray());
}

}  // namespace
}  // namespace pelisk
