#!/usr/bin/env bash
# `cmake --install` into a scratch prefix lays out a desktop application that
# validates and carries no path of the build tree.
#   install_layout.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

out=$(cmake --install "$build" --prefix "$prefix/usr" 2>&1 >/dev/null)
# A prefix udev does not read: the install says where to copy the rule.
grep -q "sudo cp $prefix/usr/lib/udev/rules.d/70-quillon-usb-i2c.rules /etc/udev/rules.d/" <<<"$out" ||
    fail "the install does not say where to copy the udev rule: $out"
# Nor does systemd read its module list there.
grep -q "sudo cp $prefix/usr/lib/modules-load.d/lnc-bench-tools.conf /etc/modules-load.d/" <<<"$out" ||
    fail "the install does not say where to copy the list that loads i2c-dev: $out"
while read -r file; do
    [ -e "$file" ] || fail "not installed: ${file#"$prefix"}"
done < <(expected_files "$prefix/usr")

for program in $programs lnc-reg lnc-sim quillon-list; do
    [ -x "$prefix/usr/bin/$program" ] || fail "$program is not executable"
done
# The programs and the private libraries need only the system's libraries:
# they carry no library search path, installed or in the build tree (where a
# blank entry would send the loader through the working directory).
for file in "$prefix"/usr/bin/lnc*_i2c "$prefix"/usr/bin/lnc-reg "$prefix"/usr/bin/quillon-list \
    "$prefix"/usr/lib/lnc-tools/libquillon.so.1 "$prefix"/usr/lib/lnc-tools/sim/libquillon.so.1 \
    "$build"/bin/lnc*_i2c "$build"/bin/lnc-reg "$build"/bin/quillon-list; do
    search=$(readelf -d "$file" | grep -E 'RPATH|RUNPATH') &&
        fail "${file#"$prefix"} carries a library search path: $search"
done
grep -q "$build" "$prefix/usr/bin/lnc-sim" && fail "lnc-sim names the build tree"
# The hardware library is the installed default; the simulated one differs.
cmp -s "$prefix/usr/lib/lnc-tools/libquillon.so.1" "$prefix/usr/lib/lnc-tools/sim/libquillon.so.1" &&
    fail "the default adapter library is the simulated one"

for desktop in "$prefix"/usr/share/applications/*.desktop; do
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate $desktop: $out"
    [ -z "$out" ] || fail "desktop-file-validate $desktop: $out"
done
for metainfo in "$prefix"/usr/share/metainfo/*.xml; do
    appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null 2>&1 ||
        fail "appstreamcli validate: $(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)"
done
# Every menu entry starts a program that is installed, by its full path
# under a prefix other than /usr, where the desktop would not find it on
# PATH; and names an icon that is installed.
for desktop in "$prefix"/usr/share/applications/*.desktop; do
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    set -- $exec_line
    case "$1" in
        "$prefix/usr/bin/"*) ;;
        *) fail "$desktop runs '$exec_line', not a program of $prefix/usr/bin by its full path" ;;
    esac
    [ -x "$1" ] || fail "$desktop runs $1, which is not installed"
    [ $# -eq 1 ] || [ -x "$prefix/usr/bin/$2" ] || fail "$desktop starts $2, which is not installed"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -e "$prefix/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "$desktop: no icon $icon"
done
# Each entry names its windows' WM_CLASS: a program's own entry the program's
# name, its simulated-board entry the entry's own id, which lnc-sim gives the
# program as its X resource name (installed_programs.sh reads the windows').
for program in $programs; do
    id=net.lncbench.${program%_i2c}
    grep -qx "StartupWMClass=$program" "$prefix/usr/share/applications/$id.desktop" ||
        fail "$id.desktop does not say StartupWMClass=$program"
    grep -qx "StartupWMClass=$id.simulated" "$prefix/usr/share/applications/$id.simulated.desktop" ||
        fail "$id.simulated.desktop does not say StartupWMClass=$id.simulated"
done
count=$(wc -w <<<"$programs")
[ "$(ls "$prefix"/usr/share/applications/*.simulated.desktop | wc -l)" -eq "$count" ] ||
    fail "expected $count simulated-board menu entries, one per program"
file "$prefix/usr/share/icons/hicolor/48x48/apps/net.lncbench.lnc820.png" | grep -q '48 x 48' ||
    fail "the 48x48 icon is not 48x48"
check_documentation "$prefix/usr"

# Installed under /usr (staged with DESTDIR, as a package is built), the
# menu entries start the programs by name, from PATH.
staged=$prefix/staged
DESTDIR=$staged cmake --install "$build" --prefix /usr >/dev/null
for program in $programs; do
    id=net.lncbench.${program%_i2c}
    grep -qx "Exec=$program" "$staged/usr/share/applications/$id.desktop" ||
        fail "under /usr, $id.desktop does not say Exec=$program: $(grep Exec "$staged/usr/share/applications/$id.desktop")"
    grep -qx "Exec=lnc-sim $program" "$staged/usr/share/applications/$id.simulated.desktop" ||
        fail "under /usr, $id.simulated.desktop does not say Exec=lnc-sim $program"
done
echo "install layout: ok"
