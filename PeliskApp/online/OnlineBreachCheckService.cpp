#include "online/OnlineBreachCheckService.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>

#include "base/Bytes.hpp"
#include "exposure/BreachCheckError.hpp"

namespace pelisk::OnlineBreachCheckService {
namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

[[noreturn]] void throwTransport(CURLcode code, const char* errorBuffer) {
    throw BreachCheckError::transportFailed(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code));
}

}  // namespace

std::int64_t checkPasswordExposure(std::string_view password, const Endpoint& endpoint) {
    BreachCheckHelper::KAnonymityQuery query = BreachCheckHelper::prepareQuery(password);
    struct WipeSuffix {
        std::string& s;
        ~WipeSuffix() { secureWipe(s); }
    } wipeSuffix{query.suffix35};

    const auto request = BreachCheckHelper::rangeRequest(endpoint.serviceURL, query);
    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) throw BreachCheckError::transportFailed("curl_easy_init");

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) throw BreachCheckError::transportFailed("curl_slist_append");
        (void)headers.release();
        headers.reset(grown);
    }

    std::string body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // Only HTTPS, never a redirect: the prefix goes to the named service alone.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!endpoint.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, endpoint.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, endpoint.timeoutSeconds);
    // Called from worker threads: no SIGALRM-based name resolution time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) throwTransport(code, errorBuffer);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return BreachCheckHelper::exposureCountFromResponse(status, body, query.suffix35);
}

std::future<std::int64_t> checkPasswordExposureAsync(std::string password, Endpoint endpoint) {
    // A detached thread rather than std::async: a future of std::async waits
    // for the request when dropped, and a caller that moves on must not block.
    std::promise<std::int64_t> promise;
    std::future<std::int64_t> result = promise.get_future();
    std::thread([promise = std::move(promise), password = std::move(password),
                 endpoint = std::move(endpoint)]() mutable {
        struct WipePassword {
            std::string& s;
            ~WipePassword() { secureWipe(s); }
        } wipe{password};
        try {
            promise.set_value(checkPasswordExposure(password, endpoint));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
    return result;
}

}  // namespace pelisk::OnlineBreachCheckService
