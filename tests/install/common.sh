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
    echo "$p/share/bash-completion/completions/lnc-reg"
    for page in $programs lnc-reg lnc-sim quillon-list; do echo "$p/share/man/man1/$page.1.gz"; done
    echo "$p/bin/lnc-sim"
    echo "$p/bin/quillon-list"
    echo "$p/lib/lnc-tools/libquillon.so.1"
    echo "$p/lib/lnc-tools/sim/libquillon.so.1"
    echo "$p/lib/udev/rules.d/70-quillon-usb-i2c.rules"
    echo "$p/lib/modules-load.d/lnc-bench-tools.conf"
    for id in $ids; do
        echo "$p/share/applications/net.lncbench.$id.desktop"
        echo "$p/share/applications/net.lncbench.$id.simulated.desktop"
        echo "$p/share/metainfo/net.lncbench.$id.metainfo.xml"
        echo "$p/share/icons/hicolor/scalable/apps/net.lncbench.$id.svg"
        for size in 48 128 256; do
            echo "$p/share/icons/hicolor/${size}x${size}/apps/net.lncbench.$id.png"
        done
    done
    local doc=$p/share/doc/lnc-bench-tools
    for file in README.md README.simulated-board.md README.usb-bridges.md copyright \
        changelog.Debian.gz docs/lnc820_i2c.png docs/porting.md; do
        echo "$doc/$file"
    done
    echo "$p/share/lintian/overrides/lnc-bench-tools"
    # The Python module, for the distribution's python3.
    local module=$p/lib/python3/dist-packages/lnc_bench
    for file in __init__.py testing.py _layout.py _lnc_bench.pyi py.typed \
        "_lnc_bench$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"; do
        echo "$module/$file"
    done
}

# Every program the installation under prefix $1 puts in bin/, which all
# answer --version.
installed_programs() {
    for program in $programs lnc-reg lnc-sim quillon-list; do echo "$1/bin/$program"; done
}

# Checks the documentation of the installation under prefix $1: every manual
# page formats without a warning, and every relative link in the installed
# READMEs names a file of the installation.
check_documentation() {
    local p=$1
    for page in "$p"/share/man/man1/*.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
            fail "man cannot format ${page#"$p"/}: $warnings"
        [ -z "$warnings" ] || fail "man warns about ${page#"$p"/}: $warnings"
        # Debian's other formatter is stricter about the page's structure (a
        # block left open, fill mode switched twice) and style: nothing at all.
        warnings=$(mandoc -T lint "$page" 2>&1) ||
            fail "mandoc -T lint finds fault with ${page#"$p"/}: $warnings"
        [ -z "$warnings" ] || fail "mandoc -T lint says of ${page#"$p"/}: $warnings"
    done
    local doc=$p/share/doc/lnc-bench-tools
    for readme in "$doc"/*.md; do
        # [text](target) and ![alt](target), without URLs and anchors.
        while read -r target; do
            [ -e "$doc/${target%%#*}" ] ||
                fail "${readme#"$p"/} links $target, which is not installed"
        done < <(grep -o '\]([^)]*)' "$readme" | sed 's/^](//; s/)$//' | grep -v -E '^([a-z]+:|#)')
    done
}
