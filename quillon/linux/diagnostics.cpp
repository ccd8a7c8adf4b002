#include "diagnostics.h"

#include <syslog.h>

namespace quillon_linux {

void Diagnostics::remember(int priority, const std::string &text) {
    if (priority <= LOG_WARNING) {
        last_ = text;
    }
}

std::string Diagnostics::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void Diagnostics::once(const std::string &key, int priority, const std::string &text) {
    std::lock_guard lock(mutex_);
    remember(priority, text);
    if (seen_.emplace(key, Entry{system_.now(), 0}).second) {
        system_.log(priority, text);
    }
}

void Diagnostics::limited(const std::string &key, int priority, const std::string &text) {
    std::lock_guard lock(mutex_);
    remember(priority, text);
    const auto now = system_.now();
    const auto [found, inserted] = seen_.emplace(key, Entry{now, 0});
    if (inserted) {
        system_.log(priority, text);
        return;
    }
    Entry &entry = found->second;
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
