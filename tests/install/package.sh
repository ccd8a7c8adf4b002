#!/usr/bin/env bash
# The Debian package: its files, its computed dependencies, its maintainer
# scripts.
#   package.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
build=$(cd "$1" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack failed"
deb=$(ls "$out"/*.deb)
[ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "expected one package, got: $deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
while read -r file; do
    grep -qx "$file" <<<"$contents" || fail "package lacks $file"
done < <(expected_files /usr)

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q "(>=" <<<"$depends" || fail "Depends carries no versions, so it was not computed: $depends"
[ "$(dpkg-deb -f "$deb" Package)" = "lnc-bench-tools" ] || fail "wrong package name"

control=$(mktemp -d)
dpkg-deb -e "$deb" "$control"
for script in postinst postrm; do
    [ -x "$control/$script" ] || fail "no $script"
    grep -q 'udevadm control --reload-rules' "$control/$script" || fail "$script does not reload udev"
done
rm -rf "$control"
echo "package: ok ($(basename "$deb"); Depends: $depends)"
