# Shared by the install tests: failure reporting and the expected layout.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The programs the build in $1 makes, as its programs.list names them, and
# the ids of their menu entries (net.lncbench.<id>).
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/programs.sh"
programs=$(program_names "$1") || fail "the build lists no programs: no $1/programs.list"
ids=$(sed 's/_i2c$//' <<<"$programs")

# Files an installation under prefix $1 (or a package rooted at $1) holds.
expected_files() {
    local p=$1
    for program in $programs; do echo "$p/bin/$program"; done
    echo "$p/bin/lnc-reg"
    echo "$p/share/man/man1/lnc-reg.1"
    echo "$p/share/bash-completion/completions/lnc-reg"
    for page in $programs lnc-sim quillon-list; do echo "$p/share/man/man1/$page.1"; done
    echo "$p/bin/lnc-sim"
    echo "$p/bin/quillon-list"
    echo "$p/lib/lnc-tools/libquillon.so.1"
    echo "$p/lib/lnc-tools/sim/libquillon.so.1"
    echo "$p/lib/udev/rules.d/70-quillon-usb-i2c.rules"
    for id in $ids; do
        echo "$p/share/applications/net.lncbench.$id.desktop"
        echo "$p/share/applications/net.lncbench.$id.simulated.desktop"
        echo "$p/share/metainfo/net.lncbench.$id.metainfo.xml"
        echo "$p/share/icons/hicolor/scalable/apps/net.lncbench.$id.svg"
        for size in 48 128 256; do
            echo "$p/share/icons/hicolor/${size}x${size}/apps/net.lncbench.$id.png"
        done
    done
    echo "$p/share/doc/lnc-tools/README.md"
    echo "$p/share/doc/lnc-tools/docs/lnc820_i2c.png"
}
