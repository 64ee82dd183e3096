#include "model/ItemKinds.hpp"

#include "base/Translate.hpp"

namespace pelisk {
namespace {

// Vietnamese source texts (NFC); they are the localizer's lookup keys.
constexpr std::array<std::string_view, 12> kCategoryDisplaySources = {
    "Website & App", "Hosting & Web", "Server / VPS",   "Database", "Mạng xã hội",  "API & .env",
    "Thẻ ngân hàng", "Ví Crypto",     "CCCD & Giấy tờ", "Wi-Fi",    "Key phần mềm", "Ghi chú mật"};

constexpr std::array<std::string_view, 12> kCategorySymbols = {"globe",
                                                               "server.rack",
                                                               "terminal.fill",
                                                               "cylinder.split.1x2.fill",
                                                               "person.2.badge.key.fill",
                                                               "curlybraces.square.fill",
                                                               "creditcard.fill",
                                                               "bitcoinsign.circle.fill",
                                                               "person.text.rectangle.fill",
                                                               "wifi",
                                                               "key.radiowaves.forward.fill",
                                                               "lock.doc.fill"};

constexpr std::array<std::string_view, 6> kRelationLabelSources = {
    "Đăng ký bằng Email/TK",   "Khôi phục qua SĐT/Email",  "Đăng nhập OAuth qua",
    "Thanh toán/Gia hạn bằng", "Chạy trên Server/Hosting", "Quản lý Tên miền/DNS tại"};

}  // namespace

std::string displayName(VaultItemCategory category) {
    return translateText(kCategoryDisplaySources[static_cast<std::size_t>(category)]);
}

std::string label(DependencyRelationKind kind) {
    return translateText(kRelationLabelSources[static_cast<std::size_t>(kind)]);
}

std::string_view sfSymbolName(VaultItemCategory category) {
    return kCategorySymbols[static_cast<std::size_t>(category)];
}

}  // namespace pelisk
