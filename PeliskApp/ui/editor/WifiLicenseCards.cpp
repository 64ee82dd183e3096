// The Wi-Fi and software licence cards. The network password is the item's
// own password (section 3); the hidden flag and router password, and the
// activation count and vendor, pass through.
#include <QBoxLayout>

#include "ui/PeliskLabeledFields.hpp"
#include "ui/editor/CategoryEditorCards.hpp"

namespace {

using pelisk::SoftwareLicenseDetails;
using pelisk::WifiDetails;

class WifiCard final : public RecordEditorCard<WifiDetails> {
public:
    WifiCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        auto* ssid = new PeliskLabeledField(QStringLiteral("Tên mạng Wi-Fi (SSID)"), QStringLiteral("VD: Pelisk_Office_5G"),
                                            false, this);
        ssid->setObjectName(QStringLiteral("wifiSsidField"));
        bindText(ssid, &WifiDetails::ssid);
        auto* security = new PeliskLabeledField(QStringLiteral("Chuẩn bảo mật"), QStringLiteral("WPA / WEP / nopass"), false, this);
        security->setObjectName(QStringLiteral("wifiSecurityField"));
        security->setFixedWidth(170);
        bindText(security, &WifiDetails::securityType);
        row1->addWidget(ssid, 1);
        row1->addWidget(security);
        addRow(row1);

        auto* router = new PeliskLabeledField(QStringLiteral("Trang quản trị Router (Tùy chọn)"),
                                              QStringLiteral("http://192.168.1.1"), true, this);
        router->setObjectName(QStringLiteral("wifiRouterURLField"));
        bindText(router, &WifiDetails::routerAdminURL);
        addRow(router);
    }
};

class SoftwareLicenseCard final : public RecordEditorCard<SoftwareLicenseDetails> {
public:
    SoftwareLicenseCard(ItemEditorDraft& draft, QWidget* parent) : RecordEditorCard(draft, parent) {
        auto* row1 = editorRow();
        auto* name = new PeliskLabeledField(QStringLiteral("Tên phần mềm"), QStringLiteral("VD: Photoshop, Final Cut Pro..."),
                                            false, this);
        name->setObjectName(QStringLiteral("licenseSoftwareField"));
        bindText(name, &SoftwareLicenseDetails::softwareName);
        auto* version = new PeliskLabeledField(QStringLiteral("Phiên bản"), QStringLiteral("1.0"), false, this);
        version->setObjectName(QStringLiteral("licenseVersionField"));
        version->setFixedWidth(120);
        bindText(version, &SoftwareLicenseDetails::version);
        row1->addWidget(name, 1);
        row1->addWidget(version);
        addRow(row1);

        auto* key = new PeliskLabeledSecretField(QStringLiteral("Mã kích hoạt / License Key"),
                                                 QStringLiteral("XXXX-XXXX-XXXX-XXXX"), this);
        key->setObjectName(QStringLiteral("licenseKeyField"));
        bindText(key, &SoftwareLicenseDetails::licenseKey);
        addRow(key);

        auto* email = new PeliskLabeledField(QStringLiteral("Email đăng ký bản quyền"),
                                             QStringLiteral("banquyen@congty.vn"), false, this);
        email->setObjectName(QStringLiteral("licenseEmailField"));
        bindText(email, &SoftwareLicenseDetails::licensedToEmail);
        addRow(email);
    }
};

}  // namespace

CategoryEditorCard* makeWifiCard(ItemEditorDraft& draft, QWidget* parent) { return new WifiCard(draft, parent); }
CategoryEditorCard* makeSoftwareLicenseCard(ItemEditorDraft& draft, QWidget* parent) {
    return new SoftwareLicenseCard(draft, parent);
}
