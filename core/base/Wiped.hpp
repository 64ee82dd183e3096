#pragma once
// An owned secret that zeroes itself when it goes: Wiped<std::string> for a
// password, Wiped<Bytes> for key-file or plaintext bytes. The type, not the
// caller, decides when the bytes are cleared; it neither copies nor moves,
// so no second copy of the secret is made behind its back. Share one through
// std::shared_ptr<Wiped<T>> when a worker needs it.
#include <string>
#include <utility>

#include "base/Bytes.hpp"

namespace pelisk {

template <class T>
concept SelfWipeable = requires(T& value) {
    secureWipe(value);
};

template <SelfWipeable T>
class Wiped {
public:
    Wiped() = default;
    // Takes the value; the caller wipes what the move may leave in its source.
    explicit Wiped(T&& value) : value_(std::move(value)) {}
    ~Wiped() { secureWipe(value_); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

    T& get() { return value_; }
    const T& get() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }

private:
    T value_{};
};

}  // namespace pelisk
