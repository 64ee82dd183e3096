#include "platform/browser/RegistrableDomain.hpp"

#include <libpsl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace pelisk {
namespace {

const psl_ctx_t* suffixList() {
    // The system's list (publicsuffix) when it can be read, else the copy
    // built into libpsl. Both hold the private section.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return list;
}

bool isIpAddress(const std::string& host) {
    unsigned char buffer[16];
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return inet_pton(AF_INET, bare.c_str(), buffer) == 1 || inet_pton(AF_INET6, bare.c_str(), buffer) == 1;
}

}  // namespace

std::string pslRegistrableDomain(std::string_view host) {
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!lower.empty() && lower.back() == '.') lower.pop_back();
    if (lower.empty() || lower.find('\0') != std::string::npos || isIpAddress(lower)) return {};
    const psl_ctx_t* list = suffixList();
    if (list == nullptr) return {};
    const char* domain = psl_registrable_domain(list, lower.c_str());
    return domain != nullptr ? std::string(domain) : std::string();
}

bool sameRegistrableDomain(std::string_view hostA, std::string_view hostB) {
    const std::string a = pslRegistrableDomain(hostA);
    return !a.empty() && a == pslRegistrableDomain(hostB);
}

}  // namespace pelisk
