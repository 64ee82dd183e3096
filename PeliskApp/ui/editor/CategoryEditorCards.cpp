/*
 * Maps the case of a detail record to its card's title, symbol and builder.
 * specializedEditorCard() reads the case from the draft, asks cardBuilder() for the matching
 * function and calls it; the new card then takes its title and symbol from the same case. A secure
 * note has no card, which shows as empty texts and a null builder. A new case needs an entry in
 * both switches; they have no default, so a compiler that warns about unhandled values can point
 * it out.
 */
#include "ui/editor/CategoryEditorCards.hpp"

namespace pelisk {

using Case = pelisk::VaultCategoryDetails::Case;

// Both lookups are static, so they can run before the base is built. The case is fixed for the
// card's life: a draft that changes case needs another card.
CategoryEditorCard::CategoryEditorCard(ItemEditorDraft& draft, Case c, QWidget* parent)
    : EditorCard(cardTitle(c), cardSymbol(c), parent), draft_(draft), case_(c) {
    setObjectName(QStringLiteral("categoryCard"));
}

QString CategoryEditorCard::cardTitle(Case c) {
    switch (c) {
        case Case::login:
            return QStringLiteral("2. Thông tin Tài khoản Web / App");
        case Case::hosting:
            return QStringLiteral("2. Thông số Hosting / cPanel / Cloudflare");
        case Case::serverSSH:
            return QStringLiteral("2. Thông số Máy chủ VPS / SSH");
        case Case::database:
            return QStringLiteral("2. Thông số Cơ sở Dữ liệu (Database)");
        case Case::socialMedia:
            return QStringLiteral("2. Mạng xã hội & Tài khoản Gốc");
        case Case::apiEnv:
            return QStringLiteral("2. API Keys & Biến Môi trường (.env Runtime)");
        case Case::bankCard:
            return QStringLiteral("2. Thông tin Thẻ Ngân hàng");
        case Case::cryptoWallet:
            return QStringLiteral("2. Ví Tiền số & Cụm 12/24 Từ Seed Phrase");
        case Case::identityDoc:
            return QStringLiteral("2. Thông tin CCCD / Hộ chiếu / Giấy tờ");
        case Case::wifi:
            return QStringLiteral("2. Thông số Mạng Wi-Fi (Tự tạo mã QR quét kết nối)");
        case Case::softwareLicense:
            return QStringLiteral("2. Bản quyền Phần mềm");
        case Case::secureNote:
            break;
    }
    return {};
}

QString CategoryEditorCard::cardSymbol(Case c) {
    // Login has its own symbol here; the other cases with a card use the model's.
    if (c == Case::login) return QStringLiteral("person.crop.circle.fill");
    if (c == Case::secureNote) return {};
    // The length goes along with the pointer, so the name need not end in a zero byte.
    return QString::fromUtf8(pelisk::sfSymbolName(c).data(),
                             static_cast<qsizetype>(pelisk::sfSymbolName(c).size()));
}

CategoryCardBuilder cardBuilder(Case c) {
    switch (c) {
        case Case::login:
            return makeLoginCard;
        case Case::hosting:
            return makeHostingCard;
        case Case::serverSSH:
            return makeServerSSHCard;
        case Case::database:
            return makeDatabaseCard;
        case Case::socialMedia:
            return makeSocialMediaCard;
        case Case::apiEnv:
            return makeApiEnvCard;
        case Case::bankCard:
            return makeBankCardCard;
        case Case::cryptoWallet:
            return makeCryptoWalletCard;
        case Case::identityDoc:
            return makeIdentityDocCard;
        case Case::wifi:
            return makeWifiCard;
        case Case::softwareLicense:
            return makeSoftwareLicenseCard;
        case Case::secureNote:
            break;
    }
    return nullptr;
}

CategoryEditorCard* specializedEditorCard(ItemEditorDraft& draft, QWidget* parent) {
    // The case must come from the draft's own record: the card's constructor takes that record
    // with std::get, which throws when the builder is for another type.
    CategoryCardBuilder build = cardBuilder(draft.secret().details.kind());
    return build ? build(draft, parent) : nullptr;
}

}  // namespace pelisk
