#include "model/AccessDetails.hpp"

#include "base/Bytes.hpp"
#include "text/Url.hpp"

namespace pelisk {
namespace {

// RFC 3986 unreserved characters and sub-delimiters, the same set for user and password.
bool isAllowedInUserInfo(unsigned char c) {
    return text::isUnreserved(c) || text::isSubDelimiter(c);
}

void appendPercentEncoded(std::string& out, const std::string& value) {
    std::string encoded = text::percentEncode(value, isAllowedInUserInfo);
    out += encoded;
    secureWipe(encoded);
}

void appendWifiEscaped(std::string& out, const std::string& value) {
    for (char c : value) {
        // Backslashes first in effect: each is doubled, and only the original
        // ; , : get one put in front, so added backslashes are never doubled.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == ';' || c == ',' || c == ':') {
            out.push_back('\\');
            out.push_back(c);
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

std::string ServerSSHDetails::sshCommandPreview() const {
    if (host.empty()) return "ssh root@server";
    std::string out = "ssh";
    if (!jumpHost.empty()) out += " -J " + jumpHost;
    if (port != 22) out += " -p " + std::to_string(port);
    out += ' ';
    if (!username.empty()) out += username + "@";
    out += host;
    return out;
}

std::string DatabaseDetails::connectionURI(const std::string& password, bool maskPassword) const {
    std::string out;
    // Room for the worst case up front, so growing never leaves a copy of the password behind.
    out.reserve(96 + 3 * (username.size() + password.size()) + host.size() + databaseName.size() +
                sslMode.size());
    out += rawValue(engine);
    out += "://";
    if (!username.empty() || !password.empty()) {
        appendPercentEncoded(out, username);
        if (!password.empty()) {
            out += ':';
            if (maskPassword) {
                out += "••••••••";
            } else {
                appendPercentEncoded(out, password);
            }
        }
        out += '@';
    }
    out += host;
    out += ':';
    out += std::to_string(port);
    if (!databaseName.empty()) {
        out += '/';
        out += databaseName;
    }
    if (!sslMode.empty()) {
        out += "?sslmode=";
        out += sslMode;
    }
    return out;
}

std::string WifiDetails::wifiQRCodePayload(const std::string& password) const {
    std::string out;
    out.reserve(24 + 2 * (securityType.size() + ssid.size() + password.size()));
    out += "WIFI:T:";
    appendWifiEscaped(out, securityType);
    out += ";S:";
    appendWifiEscaped(out, ssid);
    out += ";P:";
    appendWifiEscaped(out, password);
    out += ';';
    if (isHidden) out += "H:true;";
    out += ';';
    return out;
}

}  // namespace pelisk
