#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"

using namespace pelisk;

namespace {

void sendFocus(QWidget* w, bool in) {
    QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w, &event);
}

void usePalette(QWidget& w, bool dark) {
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, dark ? QColor(20, 24, 30) : QColor(245, 245, 245));
    pal.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
    w.setPalette(pal);
}

TEST(PeliskLabeledFields, PlaceholderFallsBackToTheLabelOnSingleLinesOnly) {
    PeliskLabeledField line(QStringLiteral("Tên"), QString());
    PeliskLabeledSecretField secret(QStringLiteral("Mật khẩu"), QString());
    PeliskLabeledMultilineField notes(QStringLiteral("Ghi chú"), QString());
    EXPECT_EQ(line.input()->placeholderText(), QStringLiteral("Tên"));
    EXPECT_EQ(secret.input()->placeholderText(), QStringLiteral("Mật khẩu"));
    EXPECT_TRUE(notes.input()->placeholderText().isEmpty());

    PeliskLabeledField given(QStringLiteral("Tên"), QStringLiteral("vd. An"));
    PeliskLabeledMultilineField givenNotes(QStringLiteral("Ghi chú"), QStringLiteral("Viết gì đó"));
    EXPECT_EQ(given.input()->placeholderText(), QStringLiteral("vd. An"));
    EXPECT_EQ(givenNotes.input()->placeholderText(), QStringLiteral("Viết gì đó"));
    EXPECT_EQ(given.findChild<QLabel*>(QStringLiteral("caption"))->text(), QStringLiteral("Tên"));
}

TEST(PeliskLabeledFields, FocusLightsTheBorderInEitherScheme) {
    for (const bool dark : {true, false}) {
        QWidget parent;
        usePalette(parent, dark);
        std::vector<PeliskLabeledFieldBase*> fields = {
            new PeliskLabeledField(QStringLiteral("A"), QString(), false, &parent),
            new PeliskLabeledIntField(QStringLiteral("B"), 1, &parent),
            new PeliskLabeledSecretField(QStringLiteral("C"), QString(), &parent),
            new PeliskLabeledMultilineField(QStringLiteral("D"), QString(), false, 40, &parent),
        };
        for (PeliskLabeledFieldBase* field : fields) {
            PeliskLabeledBox* box = field->box();
            QWidget* input = field->findChild<QWidget*>(QStringLiteral("input"));
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(box->fillColor(), dark ? PeliskTheme::rgb(0, 0, 0, 0.32) : QColor(Qt::white));
            const QColor rest = PeliskTheme::withAlpha(dark ? Qt::white : Qt::black, dark ? 0.22 : 0.18);
            EXPECT_EQ(box->borderColor(), rest);
            EXPECT_EQ(box->borderWidth(), 1.0);
            sendFocus(input, true);
            EXPECT_TRUE(field->hasInputFocus());
            EXPECT_EQ(box->borderColor(), PeliskTheme::bronzeGold());
            EXPECT_EQ(box->borderWidth(), 1.6);
            sendFocus(input, false);
            EXPECT_EQ(box->borderColor(), rest);
            EXPECT_EQ(box->borderWidth(), 1.0);
        }
    }
}

TEST(PeliskLabeledSecretField, MaskedUntilRevealedAndBack) {
    PeliskLabeledSecretField field(QStringLiteral("Mật khẩu"), QString());
    field.setText(QStringLiteral("bí mật"));
    auto* reveal = field.findChild<QToolButton*>(QStringLiteral("revealButton"));
    ASSERT_NE(reveal, nullptr);
    struct Look {
        QLineEdit::EchoMode echo;
        const char* symbol;
        const char* help;
    };
    const Look looks[] = {{QLineEdit::Password, "eye.fill", "Xem nội dung đang nhập"},
                          {QLineEdit::Normal, "eye.slash.fill", "Ẩn nội dung"},
                          {QLineEdit::Password, "eye.fill", "Xem nội dung đang nhập"}};
    for (const Look& look : looks) {
        EXPECT_EQ(field.input()->echoMode(), look.echo);
        EXPECT_EQ(reveal->property(PeliskSymbols::symbolProperty).toString(),
                  QString::fromLatin1(look.symbol));
        EXPECT_EQ(reveal->toolTip(), QString::fromUtf8(look.help));
        EXPECT_EQ(field.text(), QStringLiteral("bí mật"));
        EXPECT_TRUE(QFontInfo(field.input()->font()).fixedPitch());
        QTest::mouseClick(reveal, Qt::LeftButton);
    }
}

TEST(PeliskLabeledMultilineField, PlaceholderComesAndGoesAndTheBoxKeepsItsMinimum) {
    QWidget window;
    auto* field = new PeliskLabeledMultilineField(QStringLiteral("Ghi chú"), QStringLiteral("Viết gì đó"),
                                                  true, 120, &window);
    window.show();
    field->adjustSize();
    EXPECT_GE(field->box()->height(), 132);
    QSignalSpy edited(field, &PeliskLabeledMultilineField::edited);
    QTest::keyClicks(field->input(), QStringLiteral("a"));
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    EXPECT_EQ(edited.count(), 1);
    EXPECT_TRUE(QFontInfo(field->input()->font()).fixedPitch());
}

// Replacing the integer field's text in one user edit (as a paste does),
// then ending the edit.
void typeAndFinish(PeliskLabeledIntField& field, const QString& text) {
    field.input()->selectAll();
    QTest::keyClick(field.input(), Qt::Key_Backspace);
    if (!text.isEmpty()) {
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field.input(), &typed);
    }
    QTest::keyClick(field.input(), Qt::Key_Return);
}

TEST(PeliskLabeledIntField, LocaleDigitsNoGroupingAndUnparsableTextKeepsTheValue) {
    const char* locales[] = {"en_US", "vi_VN", "de_DE", "fr_FR", "hi_IN", "ar_EG"};
    for (const char* name : locales) {
        const QLocale locale{QString::fromLatin1(name)};
        PeliskLabeledIntField field(QStringLiteral("Cổng"), 65535);
        field.setLocale(locale);
        const QString shown = field.input()->text();
        EXPECT_EQ(shown, locale.toString(65535).remove(locale.groupSeparator())) << name;
        EXPECT_FALSE(shown.contains(locale.groupSeparator())) << name;
        QSignalSpy changed(&field, &PeliskLabeledIntField::valueChanged);

        typeAndFinish(field, QStringLiteral("abc"));
        EXPECT_EQ(field.value(), 65535) << name;
        EXPECT_EQ(field.input()->text(), shown) << name << ": the value shows again";

        // Grouped digits do not parse either.
        typeAndFinish(field, locale.toString(12345));
        EXPECT_EQ(field.value(), 65535) << name;

        typeAndFinish(field, locale.toString(22));
        EXPECT_EQ(field.value(), 22) << name;
        EXPECT_EQ(field.input()->text(), locale.toString(22)) << name;

        typeAndFinish(field, QString());
        EXPECT_EQ(field.value(), 22) << name << ": an emptied field keeps the value";
        EXPECT_EQ(changed.count(), 1) << name;
    }
}

TEST(PeliskLabeledIntField, NoRangeOfItsOwn) {
    PeliskLabeledIntField field(QStringLiteral("Cổng"), 1);
    field.setLocale(QLocale(QStringLiteral("en_US")));
    typeAndFinish(field, QStringLiteral("-70000"));
    EXPECT_EQ(field.value(), -70000);
    typeAndFinish(field, QStringLiteral("9223372036854775807"));
    EXPECT_EQ(field.value(), std::numeric_limits<qint64>::max());
    field.setValue(8080);
    EXPECT_EQ(field.input()->text(), QStringLiteral("8080"));
}

}  // namespace

namespace {

// Qt's default limit (32,767) cut long pastes silently; a single line takes
// far more now, and what goes beyond the limit is refused with a hint.
TEST(PeliskLabeledFields, SingleLinesTakeLongTextAndSayWhenTheyRefuse) {
    PeliskLabeledField line(QStringLiteral("Tên"), QString());
    PeliskLabeledSecretField secret(QStringLiteral("Mật khẩu"), QString());
    for (QLineEdit* input : {line.input(), secret.input()}) {
        const QString long40k(40'000, QLatin1Char('x'));
        input->setText(long40k);
        EXPECT_EQ(input->text().size(), 40'000);

        input->setText(QString(input->maxLength(), QLatin1Char('y')));
        input->setFocus();
        input->end(false);
        EXPECT_TRUE(input->property("pelisk.refusedHint").isNull());
        QTest::keyClick(input, Qt::Key_Z);
        EXPECT_EQ(input->text().size(), input->maxLength());
        EXPECT_TRUE(input->property("pelisk.refusedHint").toString().contains(QStringLiteral("quá dài")));
    }
}

}  // namespace
