/*
 * Keeps repeat limits for log messages by key, and passes each warning or error to the Record of
 * the call or Open running on the same thread. A Scope saves the thread's current Sink and
 * installs its own; its destructor puts the saved one back, so nested scopes unwind in order.
 * remember copies warnings into last_ and into that Sink's Record. once and limited share seen_
 * under mutex_, and newOpenRound forgets only the keys that Opens raised, so those report again at
 * once.
 */
#include "diagnostics.h"

#include <syslog.h>

namespace quillon_linux {

thread_local Diagnostics::Scope::Sink Diagnostics::Scope::current_;

Diagnostics::Scope::Scope(Diagnostics &diagnostics, Record &record, Kind kind)
    : previous_(current_) {
    current_ = Sink{&diagnostics, &record, kind == Kind::Open};
}

Diagnostics::Scope::~Scope() {
    current_ = previous_;
}

std::string Diagnostics::text(const Record &record) const {
    std::lock_guard lock(mutex_);
    return record.text_;
}

void Diagnostics::set(Record &record, const std::string &text) {
    std::lock_guard lock(mutex_);
    record.text_ = text;
}

void Diagnostics::newOpenRound() {
    std::lock_guard lock(mutex_);
    for (const std::string &key : openKeys_) {
        seen_.erase(key);
    }
    openKeys_.clear();
}

void Diagnostics::remember(int priority, const std::string &text) {
    // Syslog priorities grow toward less severe, so this keeps warnings, errors and worse, and
    // lets notices and information pass. Callers hold mutex_.
    if (priority <= LOG_WARNING) {
        last_ = text;
        const Scope::Sink &sink = Scope::current_;
        // The owner check keeps a Scope opened on another Diagnostics from receiving this one's
        // messages.
        if (sink.owner == this && sink.record) {
            sink.record->text_ = text;
        }
    }
}

std::string Diagnostics::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void Diagnostics::once(const std::string &key, int priority, const std::string &text) {
    std::lock_guard lock(mutex_);
    remember(priority, text);
    // emplace inserts only a new key, so .second is false once the key was reported: the text is
    // still remembered but not logged.
    if (seen_.emplace(key, Entry{system_.now(), 0}).second) {
        system_.log(priority, text);
    }
}

void Diagnostics::limited(const std::string &key, int priority, const std::string &text) {
    std::lock_guard lock(mutex_);
    remember(priority, text);
    if (Scope::current_.owner == this && Scope::current_.open) {
        openKeys_.insert(key);
    }
    const auto now = system_.now();
    const auto [found, inserted] = seen_.emplace(key, Entry{now, 0});
    if (inserted) {
        system_.log(priority, text);
        return;
    }
    Entry &entry = found->second;
    // Example: a report at t=0, then repeats at t=10 s and t=20 s raise heldBack to 2; a call at
    // t=70 s logs the text with "(2 more like this in the last 70 s)" and restarts the entry at 70
    // s.
    if (now - entry.reported < kRepeatInterval) {
        ++entry.heldBack;
        return;
    }
    system_.log(priority,
                entry.heldBack == 0
                    ? text
                    : text + " (" + std::to_string(entry.heldBack) +
                          " more like this in the last " +
                          std::to_string((now - entry.reported) / std::chrono::seconds(1)) + " s)");
    entry = Entry{now, 0};
}

} // namespace quillon_linux
