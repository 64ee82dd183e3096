/*
 * Orders texts with ICU collators that each thread builds for itself, so comparing takes no lock
 * on a collator. Calls without a locale use one process-wide default behind a mutex; a generation
 * counter tells each thread when its own copy of that default is out of date. Comparisons and sort
 * keys draw on the same cached collators, which keeps their orders in step. If no collator can be
 * made, both fall back to plain byte order.
 */
#include "text/Collation.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace pelisk::text {
namespace {

struct DefaultLocale {
    std::mutex mutex;
    std::string locale = "en";
    std::atomic<uint64_t> generation{1};
};

DefaultLocale& defaultLocale() {
    static DefaultLocale d;
    return d;
}

// Per thread: collators by locale and kind, and the default locale last seen.
struct ThreadCollators {
    std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> byKey;
    // Starts at 0 while the shared counter starts at 1, so a thread's first lookup always copies
    // the locale.
    uint64_t generation = 0;
    std::string locale;
};

ThreadCollators& threadCollators() {
    thread_local ThreadCollators t;
    return t;
}

// The reference points into this thread's own copy and keeps its value until a later call here
// sees a new generation.
const std::string& currentDefaultLocale() {
    ThreadCollators& t = threadCollators();
    DefaultLocale& d = defaultLocale();
    const uint64_t generation = d.generation.load(std::memory_order_acquire);
    if (t.generation != generation) {
        std::lock_guard<std::mutex> guard(d.mutex);
        t.locale = d.locale;
        // Read again under the lock, where locale and counter change together. If the thread saw 2
        // and a setter reached 3 before the lock was taken, 3 is stored beside the locale that
        // belongs to it.
        t.generation = d.generation.load(std::memory_order_relaxed);
    }
    return t.locale;
}

icu::Collator* collator(std::string_view locale, bool numeric) {
    ThreadCollators& t = threadCollators();
    std::string key(locale);
    // The suffix keeps both kinds of one locale apart, as in "de|n" and "de|c".
    key += numeric ? "|n" : "|c";
    auto found = t.byKey.find(key);
    if (found != t.byKey.end()) return found->second.get();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(
        icu::Collator::createInstance(icu::Locale(std::string(locale).c_str()), status));
    // The root collator stands in for a locale that fails and is cached under the requested key,
    // so the failure is not repeated on every call.
    if (U_FAILURE(status) || !c) {
        status = U_ZERO_ERROR;
        c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!c) return nullptr;
    c->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    c->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
    // Entries are never erased, so the raw pointer holds for the life of the thread.
    return t.byKey.emplace(std::move(key), std::move(c)).first->second.get();
}

std::weak_ordering compareWith(std::string_view a, std::string_view b, std::string_view locale,
                               bool numeric) {
    icu::Collator* c = collator(locale, numeric);
    if (!c) return a <=> b;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (r == UCOL_LESS) return std::weak_ordering::less;
    if (r == UCOL_GREATER) return std::weak_ordering::greater;
    // Equivalent does not mean identical: "a" and "A" end here, so a caller wanting a fixed order
    // needs a tie-breaker.
    return std::weak_ordering::equivalent;
}

}  // namespace

std::weak_ordering compareCaseInsensitive(std::string_view a, std::string_view b, std::string_view locale) {
    return compareWith(a, b, locale, false);
}

std::weak_ordering compareStandard(std::string_view a, std::string_view b, std::string_view locale) {
    return compareWith(a, b, locale, true);
}

std::weak_ordering compareCaseInsensitive(std::string_view a, std::string_view b) {
    return compareWith(a, b, currentDefaultLocale(), false);
}

std::weak_ordering compareStandard(std::string_view a, std::string_view b) {
    return compareWith(a, b, currentDefaultLocale(), true);
}

namespace {

std::string sortKeyWith(std::string_view text, std::string_view locale, bool numeric) {
    icu::Collator* c = collator(locale, numeric);
    if (!c) return std::string(text);
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A first guess that usually spares a second pass: 3 UTF-16 units get 3 * 4 + 16 = 28 bytes.
    std::string key(static_cast<std::size_t>(s.length()) * 4 + 16, '\0');
    int32_t needed =
        c->getSortKey(s, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    // getSortKey returns the full length needed even when the buffer is too small, so one retry at
    // that size is enough.
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        needed = c->getSortKey(s, reinterpret_cast<uint8_t*>(key.data()), needed);
    }
    // The key ends in a zero byte that adds nothing to the order.
    key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);
    return key;
}

}  // namespace

std::string standardSortKey(std::string_view text, std::string_view locale) {
    return sortKeyWith(text, locale, true);
}

std::string caseInsensitiveSortKey(std::string_view text, std::string_view locale) {
    return sortKeyWith(text, locale, false);
}

std::string standardSortKey(std::string_view text) {
    return standardSortKey(text, currentDefaultLocale());
}

void setCollationLocale(std::string locale) {
    DefaultLocale& d = defaultLocale();
    std::lock_guard<std::mutex> guard(d.mutex);
    d.locale = std::move(locale);
    // Raised after the locale is stored and still under the mutex, so a thread that sees the new
    // number also finds the new locale.
    d.generation.fetch_add(1, std::memory_order_release);
}

std::string collationLocale() {
    DefaultLocale& d = defaultLocale();
    std::lock_guard<std::mutex> guard(d.mutex);
    return d.locale;
}

}  // namespace pelisk::text
