// The exported functions of an adapter library, made from the one list of
// them in quillon_functions.h: each hands its call to the same-named method of
// the library's back end, behind the wall that keeps C++ exceptions away from
// the C caller.
//
// A library's api.cpp defines two functions in an anonymous namespace, then
// says QUILLON_EXPORT_FUNCTIONS once:
//   backend()     the one back end of the process, made at the first call
//   report(text)  where a call that failed inside the library is told
#pragma once

#include "library_rules.h"
#include "quillon_api.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace quillon {

// What a function returns when its call failed inside the library: 0, "not
// attached", from DetectDevice; the version from GetDllVersion, which knows it
// whatever went wrong; -1 from every other.
constexpr int32_t failedResult(std::string_view function) {
    if (function == "QUIL_DetectDevice") {
        return 0;
    }
    if (function == "QUIL_GetDllVersion") {
        return kVersion;
    }
    return kFailed;
}

// "QUIL_ReadI2c failed inside the library: <what>" to `report`. Telling can
// fail too (no memory for the text); then the call fails without a word.
template <typename Report>
void tellFailure(Report report, const char *function, const char *what) noexcept {
    try {
        std::string text = std::string(function) + " failed inside the library";
        if (what) {
            text += std::string(": ") + what;
        }
        report(text);
    } catch (...) {
    }
}

// Runs `call`; when it throws, tells `report` and returns the function's
// failure value instead. No C++ exception may leave a C function: the calling
// program could not catch it and would end. The libraries throw none on
// purpose; anything that escapes all the same fails the one call.
template <typename Report, typename Call>
int32_t guarded(const char *function, Report report, Call call) noexcept {
    try {
        return call();
    } catch (const std::exception &error) {
        tellFailure(report, function, error.what());
    } catch (...) {
        tellFailure(report, function, nullptr);
    }
    return failedResult(function);
}

} // namespace quillon

// One exported function: C linkage, visible outside the library whatever the
// build hides, its call guarded.
#define QUILLON_EXPORT_FUNCTION(name, method, parameters, arguments)                               \
    extern "C" [[gnu::visibility("default")]] int32_t name parameters {                            \
        return quillon::guarded(#name, report, [&] { return backend().method arguments; });        \
    }

#define QUILLON_EXPORT_FUNCTIONS QUILLON_FUNCTIONS(QUILLON_EXPORT_FUNCTION)
