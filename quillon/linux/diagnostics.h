// Explanations for the user, on standard error and in the system log.
//
// The programs poll the library every 100 ms, so a message that a poll can
// raise must not repeat at that pace: each message has a key, and a key is
// reported either once per process or at most once per interval, with a
// count of the repeats that were held back.
#pragma once

#include "system.h"

#include <map>
#include <mutex>
#include <string>

namespace quillon_linux {

class Diagnostics {
public:
    static constexpr std::chrono::seconds kRepeatInterval{60};

    explicit Diagnostics(System &system) : system_(system) {}

    // Reported the first time `key` is seen in this process, never again.
    void once(const std::string &key, int priority, const std::string &text);
    // Reported the first time, then again only once kRepeatInterval has
    // passed since the last report of `key`.
    void limited(const std::string &key, int priority, const std::string &text);

    // For QUIL_ReadDebugBuffer: the last warning or error, whether written or
    // held back by the repeat limit, since it explains the latest failed call.
    // Notices and information (a bus left out, a bridge opened) never replace it.
    std::string last() const;

private:
    void remember(int priority, const std::string &text);

    struct Entry {
        System::Clock::time_point reported;
        unsigned heldBack = 0;
    };

    System &system_;
    mutable std::mutex mutex_; // calls come from any thread of the program
    std::map<std::string, Entry> seen_;
    std::string last_;
};

} // namespace quillon_linux
