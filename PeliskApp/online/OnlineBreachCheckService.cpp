/*
 * Asks a breached-password range service for one answer through libcurl and turns it into a count.
 * BreachCheckHelper prepares the query and reads the count out of the body; the code here sets up
 * the handle, moves the bytes and maps failures to BreachCheckError. The blocking check can be
 * ended through a stop token. PendingExposureCheck runs that same check on its own thread, passes
 * the count or the exception on through a promise, and uses the token to cancel.
 */
#include "online/OnlineBreachCheckService.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>

#include "base/Bytes.hpp"
#include "exposure/BreachCheckError.hpp"

namespace pelisk::OnlineBreachCheckService {
namespace {

// curl_global_init has to finish before a handle is made, and checks may start on several threads
// at once: call_once makes the later ones wait for the first.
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

struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// The body as it comes in; a body past the cap ends the transfer.
struct Body {
    std::string text;
    bool tooLong = false;
};

// curl treats a return value other than size * count as a write error and ends the transfer, so 0
// aborts it. The size is tested before the append, so the text never grows past the cap; a body of
// exactly the cap is still accepted.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    if (body->text.size() + size * count > BreachCheckHelper::responseCapBytes) {
        body->tooLong = true;
        return 0;
    }
    body->text.append(data, size * count);
    return size * count;
}

// curl_easy_perform that ends as soon as stop is requested.
CURLcode performStoppable(CURL* easy, const std::stop_token& stop) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    // Stays the result when a stop ends the loop before the transfer is done; the caller then
    // throws transportFailed.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    {
        // The wakeup cuts short the poll below, which could otherwise sleep for up to a second
        // before the loop sees the stop. The inner scope destroys the callback, waiting for one
        // still running on another thread, before the multi handle it uses is freed.
        std::stop_callback wake(stop, [&multi] { curl_multi_wakeup(multi.get()); });
        int running = 1;
        while (!stop.stop_requested()) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (running == 0) {
                int left = 0;
                // curl_multi_perform reports only trouble with the multi handle; how the transfer
                // itself ended comes as a message.
                while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                }
                break;
            }
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

// Prefers curl's detailed text; the buffer starts zeroed, so an empty one means curl wrote none
// and the general text for the code is used.
[[noreturn]] void throwTransport(CURLcode code, const char* errorBuffer) {
    throw BreachCheckError::transportFailed(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code));
}

}  // namespace

std::int64_t checkPasswordExposure(std::string_view password, const Endpoint& endpoint,
                                   std::stop_token stop) {
    BreachCheckHelper::KAnonymityQuery query = BreachCheckHelper::prepareQuery(password);
    // The suffix is needed until the response has been searched for it, so it is wiped on leaving
    // the function, by return or by exception.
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
        // Returns the list's head, or null with the old list untouched. On failure headers
        // therefore still frees the old list; on success it lets go first, so that reset does not
        // free a list still in use.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) throw BreachCheckError::transportFailed("curl_slist_append");
        (void)headers.release();
        headers.reset(grown);
    }

    Body body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // curl keeps this pointer without copying the list, so headers must live until the transfer
    // has ended.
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

    const CURLcode code = performStoppable(h, stop);
    // Tested before the code, because the aborted write also makes curl fail and would otherwise
    // be thrown as transportFailed.
    if (body.tooLong) throw BreachCheckError::badServerResponse();
    if (code != CURLE_OK) throwTransport(code, errorBuffer);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return BreachCheckHelper::exposureCountFromResponse(status, body.text, query.suffix35);
}

// A count of 0 is an answer and differs from nullopt. No stop token is passed, so the caller waits
// until the check returns or throws.
std::optional<std::int64_t> exposureCountIfAnswered(std::string_view password, const Endpoint& endpoint) {
    try {
        return checkPasswordExposure(password, endpoint);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

PendingExposureCheck::PendingExposureCheck(std::string password, Endpoint endpoint) {
    std::promise<std::int64_t> promise;
    // The future has to be taken before the promise moves into the thread's closure.
    result_ = promise.get_future();
    worker_ = std::jthread([promise = std::move(promise), password = std::move(password),
                            endpoint = std::move(endpoint)](std::stop_token stop) mutable {
        struct WipePassword {
            std::string& s;
            ~WipePassword() { secureWipe(s); }
        } wipe{password};
        try {
            promise.set_value(checkPasswordExposure(password, endpoint, stop));
        } catch (...) {
            // An exception leaving the thread function would end the program, so it is stored for
            // get() to rethrow.
            promise.set_exception(std::current_exception());
        }
    });
}

// Not joinable means already cancelled or moved from, so the destructor may call this again. A
// count delivered before the stop stays readable through get().
void PendingExposureCheck::cancel() {
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
}

PendingExposureCheck checkPasswordExposureAsync(std::string password, Endpoint endpoint) {
    return PendingExposureCheck(std::move(password), std::move(endpoint));
}

}  // namespace pelisk::OnlineBreachCheckService
