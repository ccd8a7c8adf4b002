#!/usr/bin/env bash
# scripts/setup installs for each script only what that script needs: the
# first command of a fresh clone, scripts/run, builds and runs a program and
# fetches no virtual machine, formatter or package checker; scripts/test gets
# everything its tests use. Read from the lists, so nothing is installed.
#   setup.sh SOURCE_DIR
set -euo pipefail
setup=$1/scripts/setup

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

list() {
    "$setup" --list "$1" || fail "scripts/setup --list $1 failed"
}

run=$(list run)
for package in build-essential cmake qt6-base-dev fonts-liberation xvfb xdotool imagemagick \
    python3-dev pybind11-dev; do
    grep -qx "$package" <<<"$run" || fail "scripts/setup run leaves out $package: $run"
done
for package in qemu-system-x86 clang-format lintian; do
    grep -qx "$package" <<<"$run" && fail "scripts/setup run installs $package"
done

# Each other purpose installs what run does, and more.
for purpose in package bench test; do
    packages=$(list $purpose)
    while read -r package; do
        grep -qx "$package" <<<"$packages" || fail "scripts/setup $purpose leaves out $package"
    done <<<"$run"
done
all=$(list test)
for package in qemu-system-x86 clang-format lintian desktop-file-utils appstream man-db mandoc \
    bash-completion dpkg-dev x11-utils python3 at-spi2-core python3-pyatspi sigrok-cli python3-pytest; do
    grep -qx "$package" <<<"$all" || fail "scripts/setup test leaves out $package"
done
grep -qx lintian <<<"$(list package)" && fail "scripts/setup package installs lintian"

# Without a purpose, or with an unknown one, it installs nothing and says how.
for arguments in "" "--list" "all" "--list all"; do
    status=0
    out=$("$setup" $arguments 2>&1) || status=$?
    [ "$status" -eq 2 ] || fail "scripts/setup $arguments ended with $status, not 2: $out"
    grep -q '^usage: scripts/setup' <<<"$out" || fail "scripts/setup $arguments: $out"
done
echo "setup: run installs $(wc -l <<<"$run") packages, none of the tests' own"
