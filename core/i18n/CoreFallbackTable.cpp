/*
 * Holds the built-in translations as one constant table and turns each of its columns into a
 * StringTable that coreFallbackTable hands out by language. Vietnamese has no column, since its
 * texts are the keys, so column numbers and language numbers differ from German onwards. The
 * returned pointer stays owned by a static array; callers may keep it while the program runs but
 * must not delete it.
 */
#include "i18n/CoreFallbackTable.hpp"

#include <array>
#include <memory>

namespace pelisk {
namespace {

// Vietnamese key, then en, de, fr, es, pt, ja: the category names, then the relation names.
struct Row {
    // The exact text callers look up, so rewording it here without rewording the source text
    // breaks the match. Non-ASCII keys must be in composed form, because PLXLocalizer::translate
    // retries with the composed spelling only.
    std::string_view key;
    // The position alone tells the language. A row with fewer than six texts still compiles, and
    // its last columns become empty strings rather than missing entries.
    std::array<std::string_view, 6> translations;
};

// Some translations equal their key, such as "Server / VPS" in English. They still belong here,
// since each row has to fill all columns.
constexpr Row kRows[] = {
    {"Website & App",
     {"Websites & Apps", "Websites & Apps", "Sites & Apps", "Sitios y Apps", "Sites e Apps",
      "Webサイト・アプリ"}},
    {"Hosting & Web",
     {"Hosting & Web", "Hosting & Web", "Hébergement & Web", "Hosting y Web", "Hospedagem e Web",
      "ホスティング・Web"}},
    {"Server / VPS",
     {"Server / VPS", "Server / VPS", "Serveur / VPS", "Servidor / VPS", "Servidor / VPS", "サーバー / VPS"}},
    {"Database",
     {"Database", "Datenbank", "Base de données", "Base de datos", "Banco de dados", "データベース"}},
    {"Mạng xã hội",
     {"Social Media", "Soziale Medien", "Réseaux sociaux", "Redes sociales", "Redes sociais",
      "SNS・アカウント"}},
    {"API & .env", {"API & .env", "API & .env", "API & .env", "API y .env", "API e .env", "API & .env"}},
    {"Thẻ ngân hàng",
     {"Bank Cards", "Bankkarten", "Cartes bancaires", "Tarjetas bancarias", "Cartões bancários",
      "銀行カード"}},
    {"Ví Crypto",
     {"Crypto Wallets", "Krypto-Wallets", "Portefeuilles Crypto", "Billeteras Crypto", "Carteiras Crypto",
      "暗号資産ウォレット"}},
    {"CCCD & Giấy tờ",
     {"ID & Documents", "Ausweise & Dokumente", "Identité & Documents", "Documentos de ID",
      "Documentos de ID", "身分証・書類"}},
    {"Wi-Fi", {"Wi-Fi", "WLAN", "Wi-Fi", "Wi-Fi", "Wi-Fi", "Wi-Fi"}},
    {"Key phần mềm",
     {"Software Keys", "Software-Lizenzen", "Clés logicielles", "Licencias de software", "Chaves de software",
      "ソフトライセンス"}},
    {"Ghi chú mật",
     {"Secure Notes", "Sichere Notizen", "Notes sécurisées", "Notas seguras", "Notas seguras",
      "セキュアメモ"}},
    {"Đăng ký bằng Email/TK",
     {"Registered with Email", "Registriert mit E-Mail", "Inscrit avec l’e-mail", "Registrado con correo",
      "Registrado com e-mail", "登録メールアドレス"}},
    {"Khôi phục qua SĐT/Email",
     {"Recovery Phone/Email", "Wiederherstellung über", "Récupération via", "Recuperación mediante",
      "Recuperação via", "復旧用電話番号・メール"}},
    {"Đăng nhập OAuth qua",
     {"OAuth Login via", "OAuth-Login über", "Connexion OAuth via", "Inicio OAuth con", "Login OAuth via",
      "OAuth連携ログイン"}},
    {"Thanh toán/Gia hạn bằng",
     {"Paid / Renewed with", "Bezahlt mit Karte", "Payé par carte", "Pagado con tarjeta", "Pago com cartão",
      "支払い・更新カード"}},
    {"Chạy trên Server/Hosting",
     {"Hosted on Server", "Gehostet auf Server", "Hébergé sur le serveur", "Alojado en servidor",
      "Hospedado no servidor", "稼働サーバー / VPS"}},
    {"Quản lý Tên miền/DNS tại",
     {"DNS / Domain Managed at", "DNS verwaltet bei", "DNS géré chez", "DNS gestionado en",
      "DNS gerenciado em", "ドメイン・DNS管理先"}},
};

// Column 0 is English and column 5 Japanese; the column must be below 6, as the array access is
// unchecked. For column 1 the key "Database" is paired with "Datenbank".
std::shared_ptr<const StringTable> tableFor(std::size_t column) {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    for (const Row& row : kRows) entries.emplace_back(row.key, row.translations[column]);
    return StringTable::fromEntries(entries);
}

}  // namespace

const StringTable* coreFallbackTable(AppLanguage language) {
    // Built once, on first use, and never changed; no table for Vietnamese.
    static const std::shared_ptr<const StringTable> tables[] = {
        tableFor(0), nullptr, tableFor(1), tableFor(2), tableFor(3), tableFor(4), tableFor(5)};
    // The index is the AppLanguage::Case value, so the array above must follow the enum order with
    // the null in the Vietnamese slot: Case::de is 2, and tables[2] was built from column 1. A
    // language added to the enum needs a slot here, or this reads past the end.
    return tables[static_cast<std::size_t>(language.kind())].get();
}

}  // namespace pelisk
