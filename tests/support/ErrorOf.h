// What a call throws, as text, for tests that compare error messages.
#pragma once

#include <exception>
#include <string>

// The message of the exception `f` throws, or "<no error>" when it returns.
template <typename F> std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}
