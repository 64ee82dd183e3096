#include "i18n/CoreFallbackTable.hpp"

#include <memory>

namespace pelisk {
namespace {

using Entries = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::shared_ptr<const StringTable> enTable() {
    return StringTable::fromEntries(Entries{
        {"Website & App", "Websites & Apps"},
        {"Hosting & Web", "Hosting & Web"},
        {"Server / VPS", "Server / VPS"},
        {"Database", "Database"},
        {"Mạng xã hội", "Social Media"},
        {"API & .env", "API & .env"},
        {"Thẻ ngân hàng", "Bank Cards"},
        {"Ví Crypto", "Crypto Wallets"},
        {"CCCD & Giấy tờ", "ID & Documents"},
        {"Wi-Fi", "Wi-Fi"},
        {"Key phần mềm", "Software Keys"},
        {"Ghi chú mật", "Secure Notes"},
        {"Đăng ký bằng Email/TK", "Registered with Email"},
        {"Khôi phục qua SĐT/Email", "Recovery Phone/Email"},
        {"Đăng nhập OAuth qua", "OAuth Login via"},
        {"Thanh toán/Gia hạn bằng", "Paid / Renewed with"},
        {"Chạy trên Server/Hosting", "Hosted on Server"},
        {"Quản lý Tên miền/DNS tại", "DNS / Domain Managed at"},
    });
}

std::shared_ptr<const StringTable> deTable() {
    return StringTable::fromEntries(Entries{
        {"Website & App", "Websites & Apps"},
        {"Hosting & Web", "Hosting & Web"},
        {"Server / VPS", "Server / VPS"},
        {"Database", "Datenbank"},
        {"Mạng xã hội", "Soziale Medien"},
        {"API & .env", "API & .env"},
        {"Thẻ ngân hàng", "Bankkarten"},
        {"Ví Crypto", "Krypto-Wallets"},
        {"CCCD & Giấy tờ", "Ausweise & Dokumente"},
        {"Wi-Fi", "WLAN"},
        {"Key phần mềm", "Software-Lizenzen"},
        {"Ghi chú mật", "Sichere Notizen"},
        {"Đăng ký bằng Email/TK", "Registriert mit E-Mail"},
        {"Khôi phục qua SĐT/Email", "Wiederherstellung über"},
        {"Đăng nhập OAuth qua", "OAuth-Login über"},
        {"Thanh toán/Gia hạn bằng", "Bezahlt mit Karte"},
        {"Chạy trên Server/Hosting", "Gehostet auf Server"},
        {"Quản lý Tên miền/DNS tại", "DNS verwaltet bei"},
    });
}

std::shared_ptr<const StringTable> frTable() {
    return StringTable::fromEntries(Entries{
        {"Website & App", "Sites & Apps"},
        {"Hosting & Web", "Hébergement & Web"},
        {"Server / VPS", "Serveur / VPS"},
        {"Database", "Base de données"},
        {"Mạng xã hội", "Réseaux sociaux"},
        {"API & .env", "API & .env"},
        {"Thẻ ngân hàng", "Cartes bancaires"},
        {"Ví Crypto", "Portefeuilles Crypto"},
        {"CCCD & Giấy tờ", "Identité & Documents"},
        {"Wi-Fi", "Wi-Fi"},
        {"Key phần mềm", "Clés logicielles"},
        {"Ghi chú mật", "Notes sécurisées"},
        {"Đăng ký bằng Email/TK", "Inscrit avec l’e-mail"},
        {"Khôi phục qua SĐT/Email", "Récupération via"},
        {"Đăng nhập OAuth qua", "Connexion OAuth via"},
        {"Thanh toán/Gia hạn bằng", "Payé par carte"},
        {"Chạy trên Server/Hosting", "Hébergé sur le serveur"},
        {"Quản lý Tên miền/DNS tại", "DNS géré chez"},
    });
}

std::shared_ptr<const StringTable> esTable() {
    return StringTable::fromEntries(Entries{
        {"Website & App", "Sitios y Apps"},
        {"Hosting & Web", "Hosting y Web"},
        {"Server / VPS", "Servidor / VPS"},
        {"Database", "Base de datos"},
        {"Mạng xã hội", "Redes sociales"},
        {"API & .env", "API y .env"},
        {"Thẻ ngân hàng", "Tarjetas bancarias"},
        {"Ví Crypto", "Billeteras Crypto"},
        {"CCCD & Giấy tờ", "Documentos de ID"},
        {"Wi-Fi", "Wi-Fi"},
        {"Key phần mềm", "Licencias de software"},
        {"Ghi chú mật", "Notas seguras"},
        {"Đăng ký bằng Email/TK", "Registrado con correo"},
        {"Khôi phục qua SĐT/Email", "Recuperación mediante"},
        {"Đăng nhập OAuth qua", "Inicio OAuth con"},
        {"Thanh toán/Gia hạn bằng", "Pagado con tarjeta"},
        {"Chạy trên Server/Hosting", "Alojado en servidor"},
        {"Quản lý Tên miền/DNS tại", "DNS gestionado en"},
    });
}

std::shared_ptr<const StringTable> ptTable() {
    return StringTable::fromEntries(Entries{
        {"Website & App", "Sites e Apps"},
        {"Hosting & Web", "Hospedagem e Web"},
        {"Server / VPS", "Servidor / VPS"},
        {"Database", "Banco de dados"},
        {"Mạng xã hội", "Redes sociais"},
        {"API & .env", "API e .env"},
        {"Thẻ ngân hàng", "Cartões bancários"},
        {"Ví Crypto", "Carteiras Crypto"},
        {"CCCD & Giấy tờ", "Documentos de ID"},
        {"Wi-Fi", "Wi-Fi"},
        {"Key phần mềm", "Chaves de software"},
        {"Ghi chú mật", "Notas seguras"},
        {"Đăng ký bằng Email/TK", "Registrado com e-mail"},
        {"Khôi phục qua SĐT/Email", "Recuperação via"},
        {"Đăng nhập OAuth qua", "Login OAuth via"},
        {"Thanh toán/Gia hạn bằng", "Pago com cartão"},
        {"Chạy trên Server/Hosting", "Hospedado no servidor"},
        {"Quản lý Tên miền/DNS tại", "DNS gerenciado em"},
    });
}

std::shared_ptr<const StringTable> jaTable() {
    return StringTable::fromEntries(Entries{
        {"Website & App", "Webサイト・アプリ"},
        {"Hosting & Web", "ホスティング・Web"},
        {"Server / VPS", "サーバー / VPS"},
        {"Database", "データベース"},
        {"Mạng xã hội", "SNS・アカウント"},
        {"API & .env", "API & .env"},
        {"Thẻ ngân hàng", "銀行カード"},
        {"Ví Crypto", "暗号資産ウォレット"},
        {"CCCD & Giấy tờ", "身分証・書類"},
        {"Wi-Fi", "Wi-Fi"},
        {"Key phần mềm", "ソフトライセンス"},
        {"Ghi chú mật", "セキュアメモ"},
        {"Đăng ký bằng Email/TK", "登録メールアドレス"},
        {"Khôi phục qua SĐT/Email", "復旧用電話番号・メール"},
        {"Đăng nhập OAuth qua", "OAuth連携ログイン"},
        {"Thanh toán/Gia hạn bằng", "支払い・更新カード"},
        {"Chạy trên Server/Hosting", "稼働サーバー / VPS"},
        {"Quản lý Tên miền/DNS tại", "ドメイン・DNS管理先"},
    });
}

}  // namespace

const StringTable* coreFallbackTable(AppLanguage language) {
    // Built once, on first use, and never changed.
    static const std::shared_ptr<const StringTable> tables[] = {
        enTable(), nullptr, deTable(), frTable(), esTable(), ptTable(), jaTable()};
    return tables[static_cast<std::size_t>(language.kind())].get();
}

}  // namespace pelisk
