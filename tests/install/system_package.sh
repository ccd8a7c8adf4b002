#!/usr/bin/env bash
# In CI only (it changes the machine): installs the package for real, asks
# every installed program its version, runs one on the simulated board from
# the menu entry's command, then removes the package and checks that nothing
# is left behind.
#   system_package.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/common.sh"
if [ "${CI:-}" != "true" ] || [ "$(id -u)" -ne 0 ]; then
    echo "skipped: runs in CI as root only"
    exit 77
fi
. "$2/scripts/lib/xsession.sh"
build=$(cd "$1" && pwd)
out=$(mktemp -d)
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    xsession_stop
    rm -rf "$out"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack failed"
deb=$(ls "$out"/*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null || fail "apt-get install failed"

version=$(dpkg-query -W -f='${Version}' lnc-bench-tools)
while read -r installed; do
    said=$(QT_QPA_PLATFORM=offscreen "$installed" --version 2>&1) || fail "$installed --version failed: $said"
    [ "$said" = "$(basename "$installed") ${version%-*}" ] ||
        fail "$installed --version says '$said', the package is $version"
done < <(installed_programs /usr)

# The Python module, with the distribution's python3 and nothing on its
# path but its own, on the simulated board the package installs.
said=$(cd / && env -u PYTHONPATH /usr/bin/python3 -c '
import lnc_bench, lnc_bench.testing
board = lnc_bench.testing.SimBoard("'"$out"'/board")
with board.open("lnc820") as chip:
    print(chip.read().SR8)
' 2>&1) || fail "import lnc_bench failed: $said"
[ "$said" = 224 ] || fail "lnc_bench read SR8 as '$said', not 224"
echo "import lnc_bench: read the simulated board"

program=$(head -n 1 <<<"$programs")
command=$(sed -n 's/^Exec=//p' "/usr/share/applications/net.lncbench.${program%_i2c}.simulated.desktop")
xsession_start
unset LD_LIBRARY_PATH
QT_QPA_PLATFORM=xcb QUILLON_SIM_INSTANCES=0 xsession_launch $command
app=$!
window=$(xsession_window ' - no device') || fail "no window from '$command'"
sleep 0.3
# On a loaded machine a click that comes before the window takes input is
# lost: click again while the caption does not name the adapter.
for attempt in 1 2 3; do
    xsession_click_open "$window" "$build" "$program"
    xsession_window 'Quillon0' 10 >/dev/null 2>&1 && break
    [ "$attempt" -lt 3 ] || { xsession_report >&2; fail "Open did not find the simulated adapter"; }
done
grep -q '/usr/lib/lnc-tools/sim/libquillon.so.1' "/proc/$app/maps" ||
    fail "the simulated library is not the one loaded"
kill "$app"
wait "$app" 2>/dev/null || true
app=""
echo "installed $program ran on the simulated board"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -q lnc-bench-tools >/dev/null || fail "purge failed"
while read -r file; do
    [ ! -e "$file" ] || fail "left behind after removal: $file"
done < <(expected_files /usr)
[ ! -e /usr/lib/lnc-tools ] || fail "left behind after removal: /usr/lib/lnc-tools"
[ ! -e /usr/share/doc/lnc-bench-tools ] || fail "left behind after removal: /usr/share/doc/lnc-bench-tools"
echo "package removed without a trace"
