// The exported functions of libquillon.so.1 for real USB-to-I2C bridges.
// Every one hands its call to one Library over the real system.
#include "exported_functions.h"
#include "library.h"

#include <atomic>
#include <string>
#include <syslog.h>

using quillon_linux::Library;
using quillon_linux::PosixSystem;

namespace {

// Both created at the first call and never destroyed, so that a call made
// while the program exits still finds them.
PosixSystem &posixSystem() {
    static PosixSystem *const instance = new PosixSystem();
    return *instance;
}

std::atomic<Library *> made{nullptr};

Library &backend() {
    static Library *const instance = made = new Library(posixSystem());
    return *instance;
}

// The Library outlives the program's exit, but its watcher thread must not
// outlive the code it runs: when the program unloads the library (dlclose)
// or exits, the thread is stopped and joined first.
struct WatcherStop {
    ~WatcherStop() {
        if (Library *const library = made.load()) {
            library->stopWatching();
        }
    }
} watcherStop;

void report(const std::string &text) {
    posixSystem().log(LOG_ERR, text);
}

} // namespace

QUILLON_EXPORT_FUNCTIONS
