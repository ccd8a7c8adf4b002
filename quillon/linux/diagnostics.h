// Explanations for the user, on standard error and in the system log.
//
// The programs poll the library every 100 ms, so a message that a poll can
// raise must not repeat at that pace: each message has a key, and a key is
// reported either once per process or at most once per interval, with a
// count of the repeats that were held back.
//
// Each message that explains a failure (a warning or an error) is also kept
// for QUIL_ReadDebugBuffer: in the Record of the handle whose call raised it,
// or of the Open that raised it, whatever the repeat limit let through.
#pragma once

#include "system.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace quillon_linux {

class Diagnostics {
public:
    static constexpr std::chrono::seconds kRepeatInterval{60};

    explicit Diagnostics(System &system) : system_(system) {}

    // The last warning or error raised for one handle, or for one Open: what
    // QUIL_ReadDebugBuffer returns. Read and written under the Diagnostics'
    // lock, since a handle's text may be read from another thread.
    class Record {
        friend class Diagnostics;
        std::string text_;
    };

    // For its lifetime, the warnings and errors raised on this thread also go
    // to `record`: a call runs on the thread that made it, so what is raised
    // meanwhile on that thread is the call's. An Open's scope also counts what
    // it raises to the current round of Opens (newOpenRound).
    class Scope {
    public:
        enum class Kind { Call, Open };
        Scope(Diagnostics &diagnostics, Record &record, Kind kind = Kind::Call);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        friend class Diagnostics;
        struct Sink {
            const Diagnostics *owner = nullptr;
            Record *record = nullptr;
            bool open = false;
        };
        static thread_local Sink current_;
        Sink previous_;
    };

    std::string text(const Record &record) const;
    void set(Record &record, const std::string &text);

    // A person asked again: what the Opens raise is reported again from now
    // on, however recently it was. Within a round of Opens (the programs'
    // Open trying 128 instances, or their poll re-opening one instance every
    // 100 ms) the repeat limit holds.
    void newOpenRound();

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
    std::set<std::string> openKeys_; // raised by Opens in the current round
    std::string last_;
};

} // namespace quillon_linux
