#pragma once

#include <exception>
#include <string>

// The message a step throws; "" when it throws none.
template <class Fn>
std::string errorOf(Fn fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}
