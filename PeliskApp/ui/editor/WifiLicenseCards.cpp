// The Wi-Fi and software licence cards. The network password is the item's
// own password (section 3); the hidden flag and router password, and the
// activation count and vendor, pass through.
#include <QBoxLayout>

#include "ui/editor/CategoryEditorCards.hpp"

namespace pelisk {

namespace {

using pelisk::SoftwareLicenseDetails;
using pelisk::WifiDetails;

class WifiCard final : public RecordEditorCard<WifiDetails> {
public:
    WifiCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        row1->addWidget(textField("wifiSsidField", QStringLiteral("Tên mạng Wi-Fi (SSID)"),
                                  QStringLiteral("VD: Pelisk_Office_5G"), false, &WifiDetails::ssid),
                        1);
        auto* security = textField("wifiSecurityField", QStringLiteral("Chuẩn bảo mật"),
                                   QStringLiteral("WPA / WEP / nopass"), false, &WifiDetails::securityType);
        security->setFixedWidth(170);
        row1->addWidget(security);
        addRow(row1);
        addRow(textField("wifiRouterURLField", QStringLiteral("Trang quản trị Router (Tùy chọn)"),
                         QStringLiteral("http://192.168.1.1"), true, &WifiDetails::routerAdminURL));
    }
};

class SoftwareLicenseCard final : public RecordEditorCard<SoftwareLicenseDetails> {
public:
    SoftwareLicenseCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        row1->addWidget(textField("licenseSoftwareField", QStringLiteral("Tên phần mềm"),
                                  QStringLiteral("VD: Photoshop, Final Cut Pro..."), false,
                                  &SoftwareLicenseDetails::softwareName),
                        1);
        auto* version = textField("licenseVersionField", QStringLiteral("Phiên bản"), QStringLiteral("1.0"),
                                  false, &SoftwareLicenseDetails::version);
        version->setFixedWidth(120);
        row1->addWidget(version);
        addRow(row1);
        addRow(secretField("licenseKeyField", QStringLiteral("Mã kích hoạt / License Key"),
                           QStringLiteral("XXXX-XXXX-XXXX-XXXX"), &SoftwareLicenseDetails::licenseKey));
        addRow(textField("licenseEmailField", QStringLiteral("Email đăng ký bản quyền"),
                         QStringLiteral("banquyen@congty.vn"), false,
                         &SoftwareLicenseDetails::licensedToEmail));
    }
};

}  // namespace

CategoryEditorCard* makeWifiCard(ItemEditorDraft& draft, QWidget* parent) {
    return new WifiCard(draft, parent);
}
CategoryEditorCard* makeSoftwareLicenseCard(ItemEditorDraft& draft, QWidget* parent) {
    return new SoftwareLicenseCard(draft, parent);
}

}  // namespace pelisk
