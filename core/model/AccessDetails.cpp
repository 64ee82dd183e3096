#include "model/AccessDetails.hpp"

namespace pelisk {
namespace {

// RFC 3986 unreserved characters and sub-delimiters, the same set for user and password.
bool isAllowedInUserInfo(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

// Appends in place: the password never sits in a temporary that is freed unwiped.
void appendPercentEncoded(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAllowedInUserInfo(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
}

void appendWifiEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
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
    out.reserve(96 + 3 * (username.size() + password.size()) + host.size() + databaseName.size() + sslMode.size());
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
