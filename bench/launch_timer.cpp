// Starts a program and waits until it maps its first top-level window on the
// X display: the time a user waits between starting a program and seeing its
// window. Prints "PID WINDOW MILLISECONDS" and leaves the program running,
// so that the caller can go on measuring it.
//
//   launch_timer [--timeout SECONDS] PROGRAM [ARGUMENT ...]
//
// The program's standard output goes to /dev/null; its standard error is
// launch_timer's.
//
// The clock starts just before the fork. Only windows whose _NET_WM_PID is
// the program's count, so a window that another client maps meanwhile is not
// taken for it. With no window manager, a top-level window is a child of the
// root window, whose substructure events report every map.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

// The _NET_WM_PID a client set on `window`, or -1.
long windowPid(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t pidAtom) {
    const auto cookie = xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    long pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4) {
        pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return pid;
}

} // namespace

int main(int argc, char **argv) {
    int first = 1;
    double timeoutSeconds = 30;
    if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
        timeoutSeconds = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: launch_timer [--timeout SECONDS] PROGRAM [ARGUMENT ...]\n");
        return 2;
    }

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "launch_timer: cannot open the X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("launch_timer: fork");
        return 1;
    }
    if (child == 0) {
        // Standard output carries only the result line; the program's goes away.
        close(xcb_get_file_descriptor(connection));
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        close(nowhere);
        execvp(argv[first], argv + first);
        std::perror("launch_timer: exec");
        _exit(127);
    }

    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timeoutSeconds));
    pollfd display{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection)) {
                break;
            }
            poll(&display, 1, 50);
            continue;
        }
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const Clock::time_point mapped = Clock::now();
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (!map->override_redirect && windowPid(connection, map->window, pidAtom) == child) {
                const double ms = std::chrono::duration<double, std::milli>(mapped - start).count();
                std::printf("%ld %u %.2f\n", static_cast<long>(child), map->window, ms);
                std::free(event);
                xcb_disconnect(connection);
                return 0;
            }
        }
        std::free(event);
    }
    std::fprintf(stderr, "launch_timer: %s mapped no window in time\n", argv[first]);
    std::printf("%ld 0 -1\n", static_cast<long>(child));
    xcb_disconnect(connection);
    return 1;
}
