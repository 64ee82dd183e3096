#include "base/Translate.hpp"

#include <mutex>

namespace pelisk {
namespace {
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
TranslateHook& hook() {
    static TranslateHook h;
    return h;
}
}  // namespace

void setTranslateHook(TranslateHook h) {
    std::lock_guard<std::mutex> guard(hookMutex());
    hook() = std::move(h);
}

std::string translateText(std::string_view source) {
    TranslateHook h;
    {
        std::lock_guard<std::mutex> guard(hookMutex());
        h = hook();
    }
    return h ? h(source) : std::string(source);
}

}  // namespace pelisk
