# Shell helpers for driving a bench program on a private virtual X display
# (Xvfb) the way a user would: wait for its window, click a button, take a
# screenshot. Sourced by scripts/run and the install tests.
#
# They hold on a loaded machine (the test suite runs them beside a virtual
# machine's boot and a package build): the server is used only once it
# answers a client, a window is searched for again until a time limit, and a
# failure prints the server's log and the program's output.

. "$(dirname "${BASH_SOURCE[0]}")/programs.sh"

# Starts Xvfb on a free display and exports DISPLAY. Arguments go to Xvfb.
# The screen is 1280x1024, times QT_SCALE_FACTOR, so that a scaled window
# still fits on it. -noreset: the server does not reset itself each time its
# last client leaves, which would refuse a program or xdotool that connects
# just then.
xsession_start() {
    XSESSION_FILE=$(mktemp)
    XSESSION_LOG=$(mktemp)
    XSESSION_APP_LOG=$(mktemp)
    local size
    size=$(awk -v s="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%dx%d\n", 1280 * s, 1024 * s }')
    Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp "$@" \
        3>"$XSESSION_FILE" >"$XSESSION_LOG" 2>&1 &
    XSESSION_PID=$!
    local deadline=$((SECONDS + ${XSESSION_TIMEOUT:-60}))
    while [ ! -s "$XSESSION_FILE" ] && [ $SECONDS -lt $deadline ] &&
        kill -0 "$XSESSION_PID" 2>/dev/null; do
        sleep 0.1
    done
    if [ ! -s "$XSESSION_FILE" ]; then
        echo "xsession: Xvfb did not start" >&2
        xsession_report >&2
        return 1
    fi
    DISPLAY=:$(head -n 1 "$XSESSION_FILE")
    export DISPLAY
    # The display number is written once the server listens; wait until it
    # also answers a client.
    until xdotool getdisplaygeometry >/dev/null 2>&1; do
        if [ $SECONDS -ge $deadline ] || ! kill -0 "$XSESSION_PID" 2>/dev/null; then
            echo "xsession: Xvfb on $DISPLAY does not answer a client" >&2
            xsession_report >&2
            return 1
        fi
        sleep 0.1
    done
}

xsession_stop() {
    [ -n "${XSESSION_PID:-}" ] && kill "$XSESSION_PID" 2>/dev/null || true
    [ -n "${XSESSION_FILE:-}" ] && rm -f "$XSESSION_FILE"
    [ -n "${XSESSION_LOG:-}" ] && rm -f "$XSESSION_LOG"
    [ -n "${XSESSION_APP_LOG:-}" ] && rm -f "$XSESSION_APP_LOG"
    XSESSION_PID=""
}

# Starts "$@" in the background with its output kept for xsession_report;
# $! is its process id.
xsession_launch() {
    "$@" >>"$XSESSION_APP_LOG" 2>&1 &
}

# Prints the server's log and the output of the programs started with
# xsession_launch, for a failure's report.
xsession_report() {
    echo "--- Xvfb (display ${DISPLAY:-none}, pid ${XSESSION_PID:-none}$(
        kill -0 "${XSESSION_PID:-0}" 2>/dev/null && echo ", running" || echo ", not running")):"
    [ -n "${XSESSION_LOG:-}" ] && tail -n 40 "$XSESSION_LOG"
    if [ -s "${XSESSION_APP_LOG:-}" ]; then
        echo "--- the program's output:"
        tail -n 40 "$XSESSION_APP_LOG"
    fi
    echo "---"
}

# Prints the id of the first visible window whose title matches $1, waiting
# up to $2 seconds (30) for it.
xsession_window() {
    local limit=${2:-30} ids
    local deadline=$((SECONDS + limit))
    while :; do
        ids=$(xdotool search --onlyvisible --name "$1" 2>/dev/null) || true
        if [ -n "$ids" ]; then
            head -n 1 <<<"$ids"
            return 0
        fi
        [ $SECONDS -lt $deadline ] || break
        sleep 0.2
    done
    echo "xsession: no window titled '$1' on $DISPLAY within ${limit}s" >&2
    xsession_report >&2
    return 1
}

# Clicks "Open  Device" in window $1 of program $3, made by build $2.
xsession_click_open() {
    # shellcheck disable=SC2046
    set -- "$1" $(open_button_centre "$2" "$3")
    # programs.list is in Qt's logical pixels; QT_SCALE_FACTOR makes every
    # one of them that many pixels on the screen.
    # shellcheck disable=SC2046
    set -- "$1" $(awk -v x="$2" -v y="$3" -v s="${QT_SCALE_FACTOR:-1}" \
        'BEGIN { printf "%d %d\n", x * s, y * s }')
    xdotool mousemove --window "$1" "$2" "$3" click 1
}
