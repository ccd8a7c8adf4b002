# Shell helpers for driving a bench program on a private virtual X display
# (Xvfb) the way a user would: wait for its window, click a button, take a
# screenshot. Sourced by scripts/run and the install tests.

. "$(dirname "${BASH_SOURCE[0]}")/programs.sh"

# Starts Xvfb on a free display and exports DISPLAY. Arguments go to Xvfb.
# The screen is 1280x1024, times QT_SCALE_FACTOR, so that a scaled window
# still fits on it.
xsession_start() {
    XSESSION_FILE=$(mktemp)
    local size
    size=$(awk -v s="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%dx%d\n", 1280 * s, 1024 * s }')
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$XSESSION_FILE" >/dev/null 2>&1 &
    XSESSION_PID=$!
    for _ in $(seq 100); do
        [ -s "$XSESSION_FILE" ] && break
        sleep 0.1
    done
    if [ ! -s "$XSESSION_FILE" ]; then
        echo "xsession: Xvfb did not start" >&2
        return 1
    fi
    DISPLAY=:$(head -n 1 "$XSESSION_FILE")
    export DISPLAY
}

xsession_stop() {
    [ -n "${XSESSION_PID:-}" ] && kill "$XSESSION_PID" 2>/dev/null || true
    [ -n "${XSESSION_FILE:-}" ] && rm -f "$XSESSION_FILE"
    XSESSION_PID=""
}

# Prints the id of the first visible window whose title matches $1.
xsession_window() {
    timeout "${2:-20}" xdotool search --sync --onlyvisible --name "$1" | head -n 1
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
