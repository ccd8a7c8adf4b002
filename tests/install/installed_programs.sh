#!/usr/bin/env bash
# Each installed program loads the installed hardware library by default, and
# the simulated one when started through lnc-sim. Driven as a user would, on
# a virtual display: the library is loaded at the first click on Open.
#   installed_programs.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/common.sh"
. "$2/scripts/lib/xsession.sh"
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    xsession_stop
    rm -rf "$prefix"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
xsession_start
unset LD_LIBRARY_PATH
export QT_QPA_PLATFORM=xcb QUILLON_SIM_INSTANCES=0

# Starts $@, clicks Open, and prints the adapter library the process mapped.
library_after_open() {
    local program=$1
    shift
    xsession_launch "$@"
    app=$!
    local window
    window=$(xsession_window ' - no device') || fail "$program: no window"
    # The window's WM_CLASS, instance and class, for the caller.
    xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\1 \2/p' \
        >"$prefix/wm_class"
    sleep 0.3
    xsession_click_open "$window" "$build" "$program"
    # On a loaded machine a click that comes before the window takes input
    # is lost: click again every 5 s until the library is there.
    local deadline=$((SECONDS + 30)) next_click=$((SECONDS + 5))
    until grep -q 'libquillon' "/proc/$app/maps" 2>/dev/null || [ $SECONDS -ge $deadline ]; do
        if [ $SECONDS -ge $next_click ]; then
            xsession_click_open "$window" "$build" "$program"
            next_click=$((SECONDS + 5))
        fi
        sleep 0.1
    done
    grep -o '/[^ ]*libquillon[^ ]*' "/proc/$app/maps" | sort -u ||
        xsession_report >&2
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=""
}

# A dock tells a window's menu entry by its WM_CLASS, instance first, which
# the entry's StartupWMClass names: each window belongs to the entry it was
# started from, the program's own or its "(simulated board)" entry.
startup_class() {
    sed -n 's/^StartupWMClass=//p' "$prefix/usr/share/applications/$1.desktop"
}
for program in $programs; do
    id=net.lncbench.${program%_i2c}
    loaded=$(library_after_open "$program" "$prefix/usr/bin/$program")
    [ "$loaded" = "$prefix/usr/lib/lnc-tools/libquillon.so.1" ] ||
        fail "$program loaded '$loaded', not the installed hardware library"
    [ "$(cat "$prefix/wm_class")" = "$program $program" ] ||
        fail "$program's window has WM_CLASS '$(cat "$prefix/wm_class")'"
    [ "$(startup_class "$id")" = "$program" ] ||
        fail "$id.desktop says StartupWMClass=$(startup_class "$id"), its window's WM_CLASS is $program"
    loaded=$(library_after_open "$program" "$prefix/usr/bin/lnc-sim" "$program")
    [ "$loaded" = "$prefix/usr/lib/lnc-tools/sim/libquillon.so.1" ] ||
        fail "lnc-sim $program loaded '$loaded', not the simulated library"
    [ "$(cat "$prefix/wm_class")" = "$id.simulated $program" ] ||
        fail "lnc-sim $program's window has WM_CLASS '$(cat "$prefix/wm_class")'"
    [ "$(startup_class "$id.simulated")" = "$id.simulated" ] ||
        fail "$id.simulated.desktop says StartupWMClass=$(startup_class "$id.simulated")"
    echo "$program: hardware library by default, simulated through lnc-sim; each window of its own menu entry"
done

# lnc-reg the same way, without a window. The simulated library leaves a
# trace when it is the one loaded.
trace="$prefix/trace.log"
out=$(QUILLON_SIM_TRACE="$trace" QUILLON_SIM_STATUS=SR1=0x12 \
    "$prefix/usr/bin/lnc-sim" lnc-reg lnc820 show) || fail "lnc-sim lnc-reg lnc820 show failed: $out"
grep -q '^SR1  0x12 ' <<<"$out" || fail "lnc-sim lnc-reg did not read the simulated board: $out"
[ -s "$trace" ] || fail "lnc-sim lnc-reg did not load the simulated library"
rm -f "$trace"
status=0
QUILLON_SIM_TRACE="$trace" "$prefix/usr/bin/lnc-reg" --list >/dev/null 2>&1 || status=$?
[ "$status" -ne 5 ] || fail "the installed lnc-reg found no adapter library"
[ ! -e "$trace" ] || fail "the installed lnc-reg loaded the simulated library, not the hardware one"
echo "lnc-reg: hardware library by default, simulated through lnc-sim"

# The installed bash completion, as bash-completion loads it on first use,
# asks the installed lnc-reg for its lists.
completion="$prefix/usr/share/bash-completion/completions/lnc-reg"
# shellcheck disable=SC2016
offered=$(PATH="$prefix/usr/bin:$PATH" bash -c '
    source "$1" && complete -p lnc-reg >/dev/null || exit 1
    COMP_LINE="lnc-reg lnc710 write S" COMP_POINT=22
    COMP_WORDS=(lnc-reg lnc710 write S) COMP_CWORD=3
    compopt() { :; }
    _lnc_reg && echo "${COMPREPLY[*]}"' bash "$completion") ||
    fail "the installed bash completion does not load: $offered"
[ "$offered" = "SR1= SR2=" ] || fail "the installed bash completion offers '$offered', not SR1= SR2="
echo "lnc-reg: bash completion from the installed program"
