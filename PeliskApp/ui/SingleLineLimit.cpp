#include "ui/SingleLineLimit.hpp"

#include <QLineEdit>
#include <QToolTip>

#include "ui/PeliskViewText.hpp"

namespace pelisk {

namespace PeliskInputLimits {

void applySingleLineLimit(QLineEdit* input) {
    input->setMaxLength(singleLineCharacters);
    QObject::connect(input, &QLineEdit::inputRejected, input, [input] {
        // Other refusals (a validator's) say nothing here; only the length does.
        if (input->text().size() < input->maxLength()) return;
        const QString hint =
            PeliskViewText::lookup(QStringLiteral("Văn bản quá dài: ô này nhận tối đa %1 ký tự; "
                                                  "phần dán thêm không được nhận."),
                                   input)
                .arg(QLocale(input->locale()).toString(input->maxLength()));
        input->setProperty("pelisk.refusedHint", hint);
        QToolTip::showText(input->mapToGlobal(QPoint(0, input->height())), hint, input);
    });
}

}  // namespace PeliskInputLimits

}  // namespace pelisk
