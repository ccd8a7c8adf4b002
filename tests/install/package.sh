#!/usr/bin/env bash
# The Debian package: its files, its computed dependencies, its maintainer
# scripts; Debian's package checker finds nothing wrong with it; it is small;
# its programs say its version; its manual pages format and its READMEs'
# links resolve where they are installed.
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
# The Python module is built for the distribution's python3 version alone.
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
grep -q "python3 (>= $python)" <<<"$depends" && grep -q "python3 (<< " <<<"$depends" ||
    fail "Depends does not hold python3 to $python, which lnc_bench is built for: $depends"
[ "$(dpkg-deb -f "$deb" Package)" = "lnc-bench-tools" ] || fail "wrong package name"
# Without bash-completion, bash never loads lnc-reg's completion.
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qw "bash-completion" <<<"$recommends" || fail "Recommends lacks bash-completion: $recommends"

control=$(mktemp -d)
dpkg-deb -e "$deb" "$control"
for script in postinst postrm; do
    [ -x "$control/$script" ] || fail "no $script"
    grep -q 'udevadm control --reload-rules' "$control/$script" || fail "$script does not reload udev"
done
rm -rf "$control"

# lintian, the checker every Debian package passes: no error, no warning.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup test installs it)"
report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $report"

# Stripped, with no debug information: a few MiB.
size=$(dpkg-deb -f "$deb" Installed-Size)
[ "$size" -lt 6144 ] || fail "Installed-Size is $size KiB, not under 6 MiB"

# The package's files, unpacked as they would be installed: every program
# prints the package's version (the part before the Debian revision).
root=$out/root
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
while read -r program; do
    said=$(QT_QPA_PLATFORM=offscreen "$program" --version 2>&1) ||
        fail "${program#"$root"} --version failed: $said"
    [ "$said" = "$(basename "$program") $upstream" ] ||
        fail "${program#"$root"} --version says '$said', the package is $version"
done < <(installed_programs "$root/usr")
unstripped=$(find "$root" -type f -exec file {} + | grep 'ELF.*not stripped') &&
    fail "not stripped: $unstripped"
check_documentation "$root/usr"
# i2c-dev, which gives every bridge its /dev/i2c-N node, is loaded at boot:
# one module name a line, the rest comments.
modules=$(grep -v -e '^#' -e '^[[:space:]]*$' "$root/usr/lib/modules-load.d/lnc-bench-tools.conf")
[ "$modules" = "i2c-dev" ] || fail "modules-load.d/lnc-bench-tools.conf loads '$modules', not i2c-dev"
echo "package: ok ($(basename "$deb"); Installed-Size $size KiB; Depends: $depends)"
