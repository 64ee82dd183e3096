// The bank card and crypto wallet cards. Nothing is grouped or checked; the
// recovery words are one free text split at white space on every edit, and
// the 25th word and raw private key pass through.
#include <QBoxLayout>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/editor/CategoryEditorCards.hpp"
#include "ui/editor/EditorTextRules.hpp"

namespace pelisk {

namespace {

using pelisk::BankCardDetails;
using pelisk::CryptoWalletDetails;

// Shows all six fields; number, CVV and PIN masked.
class BankCardCard final : public RecordEditorCard<BankCardDetails> {
public:
    // Each field is tied to its record member by the member pointer given here, so loading,
    // writing back and refreshing all come from the base class and this card needs only its
    // layout.
    BankCardCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        row1->addWidget(
            textField("bankNameField", QStringLiteral("Ngân hàng phát hành"),
                      QStringLiteral("VD: Techcombank, Vietcombank..."), false, &BankCardDetails::bankName),
            1);
        row1->addWidget(textField("bankCardholderField", QStringLiteral("Tên chủ thẻ"),
                                  QStringLiteral("NGUYEN VAN A"), false, &BankCardDetails::cardholderName),
                        1);
        addRow(row1);

        auto* row2 = editorRow();
        // Only the number stretches. The other three take 130 + 110 + 120 = 360 pixels and the
        // three gaps of 14 take 42, so a row 700 wide leaves 298 for the number. When the row is
        // too narrow for all four minimum widths, editorRow() stacks them.
        row2->addWidget(secretField("bankCardNumberField", QStringLiteral("Số thẻ"),
                                    QStringLiteral("4242 4242 4242 4242"), &BankCardDetails::cardNumber),
                        1);
        auto* expiry = textField("bankExpiryField", QStringLiteral("Hết hạn (MM/YY)"),
                                 QStringLiteral("09/29"), true, &BankCardDetails::expiryMonthYear);
        expiry->setFixedWidth(130);
        auto* cvv =
            secretField("bankCvvField", QStringLiteral("CVV"), QStringLiteral("123"), &BankCardDetails::cvv);
        cvv->setFixedWidth(110);
        auto* pin = secretField("bankPinField", QStringLiteral("PIN ATM"), QStringLiteral("123456"),
                                &BankCardDetails::atmPIN);
        pin->setFixedWidth(120);
        row2->addWidget(expiry);
        row2->addWidget(cvv);
        row2->addWidget(pin);
        addRow(row2);
    }
};

// Shows name, address and recovery words.
class CryptoWalletCard final : public RecordEditorCard<CryptoWalletDetails> {
public:
    CryptoWalletCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        row1->addWidget(textField("walletNameField", QStringLiteral("Tên Ví / Mạng lưới"),
                                  QStringLiteral("VD: Ledger, MetaMask, Solana, Bitcoin..."), false,
                                  &CryptoWalletDetails::networkOrWalletName),
                        1);
        row1->addWidget(
            textField("walletAddressField", QStringLiteral("Địa chỉ Ví Công khai (Public Address)"),
                      QStringLiteral("0x..."), true, &CryptoWalletDetails::publicAddress),
            1);
        addRow(row1);

        // The words are a list, not one string, so textField() and secretField() cannot bind them
        // and the field gets its own binding below.
        auto* words = new PeliskLabeledMultilineField(
            QStringLiteral("Cụm 12 hoặc 24 từ Seed Phrase (cách nhau bằng khoảng trắng)"),
            QStringLiteral("word1 word2 word3 ..."), true, 72, this);
        words->setObjectName(QStringLiteral("walletSeedWordsField"));
        // Every edit replaces the whole list, and the field shows the list joined again. The two
        // need not match while typing: a space just typed after the last word is in no list entry.
        // It stays on screen because a refresh leaves the focused field alone.
        sync_->bind(
            words, [this] { return EditorTextRules::wordListText(working_.seedWords); },
            [this](const QString& typed) {
                write([&](CryptoWalletDetails& r) { r.seedWords = EditorTextRules::parseWordList(typed); });
            });
        // Keeps the box from growing into spare height, however many words it holds.
        fitToMinimumHeight(words);
        addRow(words);
    }
};

}  // namespace

// The card class is local to this file, so cardBuilder() reaches it through this function; the
// parent owns the result.
CategoryEditorCard* makeBankCardCard(ItemEditorDraft& draft, QWidget* parent) {
    return new BankCardCard(draft, parent);
}
CategoryEditorCard* makeCryptoWalletCard(ItemEditorDraft& draft, QWidget* parent) {
    return new CryptoWalletCard(draft, parent);
}

}  // namespace pelisk
