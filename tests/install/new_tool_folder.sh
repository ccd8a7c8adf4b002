#!/usr/bin/env bash
# A new bench program takes its tool folder and one add_subdirectory line,
# nothing more. In a copy of the source tree, tools/lnc310 becomes
# tools/lnc999 with every name in it renamed; then only what lnc999_i2c and
# its install rules need is built, its install component is installed, the
# package's component list carries it, and scripts/run starts it and clicks
# Open.
#   new_tool_folder.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/common.sh"
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/src
build=$work/build
prefix=$work/prefix
log=$work/log

# The source tree as it stands: its tracked and new files, no build tree.
mkdir "$copy"
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard) |
        while IFS= read -r -d '' file; do
            if [ -e "$source/$file" ]; then printf '%s\0' "$file"; fi
        done |
        tar -C "$source" --null -T - -cf - | tar -C "$copy" -xf -
else
    tar -C "$source" --exclude=./build --exclude='./build-*' -cf - . | tar -C "$copy" -xf -
fi
cd "$copy"
git init -q
git add -A
git -c user.name=test -c user.email=test@localhost -c commit.gpgsign=false \
    commit -q -m "the tree as it stands"

# The new tool: a copy of the LNC310 folder, renamed inside, and one line.
cp -r tools/lnc310 tools/lnc999
for file in tools/lnc999/*lnc310*; do
    mv "$file" "${file//lnc310/lnc999}"
done
sed -i 's/lnc310/lnc999/g; s/Lnc310/Lnc999/g; s/LNC310/LNC999/g' tools/lnc999/*
sed -i 's/^add_subdirectory(lnc510_lnc710)$/&\nadd_subdirectory(lnc999)/' tools/CMakeLists.txt
grep -rqi lnc310 tools/lnc999 && fail "tools/lnc999 still names lnc310"
edited=$(git status --porcelain --untracked-files=all | grep -v '^?? tools/lnc999/')
[ "$edited" = " M tools/CMakeLists.txt" ] || fail "the copy differs beyond tools/lnc999: $edited"
[ "$(git diff --numstat)" = "$(printf '1\t0\ttools/CMakeLists.txt')" ] ||
    fail "tools/CMakeLists.txt changed by more than one line: $(git diff)"

program=lnc999_i2c
cmake -S "$copy" -B "$build" -DCMAKE_BUILD_TYPE=Debug >"$log" 2>&1 ||
    fail "configuring the copy failed: $(tail -n 30 "$log")"
cmake --build "$build" -j2 --target $program lnc_icons_$program lnc_programs_list >"$log" 2>&1 ||
    fail "building $program failed: $(tail -n 30 "$log")"

# Its install component: the program, its menu entries, description, icons
# and manual page, and nothing else.
cmake --install "$build" --component $program --prefix "$prefix" >/dev/null
id=net.lncbench.lnc999
expected=$(
    echo "$prefix/bin/$program"
    echo "$prefix/share/applications/$id.desktop"
    echo "$prefix/share/applications/$id.simulated.desktop"
    echo "$prefix/share/icons/hicolor/128x128/apps/$id.png"
    echo "$prefix/share/icons/hicolor/256x256/apps/$id.png"
    echo "$prefix/share/icons/hicolor/48x48/apps/$id.png"
    echo "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
    echo "$prefix/share/man/man1/$program.1.gz"
    echo "$prefix/share/metainfo/$id.metainfo.xml"
)
installed=$(find "$prefix" -type f | sort)
[ "$installed" = "$expected" ] || fail "component $program installed:
$installed
instead of:
$expected"
[ -x "$prefix/bin/$program" ] || fail "$program is not executable"
grep -qx "Exec=$prefix/bin/$program" "$prefix/share/applications/$id.desktop" ||
    fail "the menu entry does not start $prefix/bin/$program"
grep -qx "Exec=$prefix/bin/lnc-sim $program" "$prefix/share/applications/$id.simulated.desktop" ||
    fail "the simulated-board menu entry does not start $prefix/bin/lnc-sim $program"
grep -qx "Name=LNC999 Single LNB Controller" "$prefix/share/applications/$id.desktop" ||
    fail "the menu entry does not carry the name lnc_add_tool gave"
grep -q ">LNC999<" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ||
    fail "the icon does not show LNC999"
zcat "$prefix/share/man/man1/$program.1.gz" | grep -q "^\.TH LNC999_I2C 1" ||
    fail "not the manual page of $program"
file "$prefix/share/icons/hicolor/48x48/apps/$id.png" | grep -q '48 x 48' ||
    fail "the 48x48 icon is not 48x48"

# The package packs every install component, and lnc-sim, which the
# simulated-board entry runs, starts the new program.
grep -q "^set(CPACK_COMPONENTS_ALL \"[^\"]*\b$program\b" "$build/CPackConfig.cmake" ||
    fail "the package leaves out $program: $(grep CPACK_COMPONENTS_ALL "$build/CPackConfig.cmake")"
grep -q "|$program|" "$build/bin/lnc-sim" || fail "lnc-sim does not start $program"
# Its window is LNC310's, so its Open button lies where LNC310's does.
[ "$(open_button_centre "$build" $program)" = "$(open_button_centre "$build" lnc310_i2c)" ] ||
    fail "programs.list: $(cat "$build/programs.list")"

# scripts/run from the copy, reusing its build: headless, it clicks Open and
# saves a screenshot. The simulated library's trace shows the click opened
# the adapter.
while IFS= read -r name; do
    unset "$name"
done < <(env | sed -n 's/^\(QUILLON_SIM_[A-Z_]*\)=.*/\1/p')
shot=$work/$program.png
trace=$work/trace.log
out=$(LNC_BUILD_DIR="$build" LNC_HEADLESS=1 LNC_SCREENSHOT="$shot" QUILLON_SIM_TRACE="$trace" \
    scripts/run $program 2>&1) || fail "scripts/run $program: $(tail -n 30 <<<"$out")"
[ -s "$shot" ] || fail "scripts/run saved no screenshot: $out"
grep -q 'QUIL_OpenDeviceInstance' "$trace" || fail "scripts/run's click did not open the adapter"
# At twice the size (QT_SCALE_FACTOR=2) the click still finds the button.
rm -f "$trace"
out=$(QT_SCALE_FACTOR=2 LNC_BUILD_DIR="$build" LNC_HEADLESS=1 LNC_SCREENSHOT="$shot" \
    QUILLON_SIM_TRACE="$trace" scripts/run $program 2>&1) ||
    fail "scripts/run $program at scale 2: $(tail -n 30 <<<"$out")"
grep -q 'QUIL_OpenDeviceInstance' "$trace" || fail "at scale 2, scripts/run's click missed Open"

# lnc-reg knows the new chip by the program's name: it reads the simulated
# board's four registers with the copied folder's tables.
cmake --build "$build" -j2 --target lnc-reg >"$log" 2>&1 ||
    fail "building lnc-reg failed: $(tail -n 30 "$log")"
shown=$("$build/bin/lnc-reg" lnc999 show 2>&1) || fail "lnc-reg lnc999 show: $shown"
grep -q '^lnc999 on adapter instance 0$' <<<"$shown" || fail "lnc-reg lnc999 show printed: $shown"
grep -q '^SR4 ' <<<"$shown" || fail "lnc-reg lnc999 show has no SR4: $shown"
echo "new tool folder: $program built, installed, packaged and run from tools/lnc999 and one line; lnc-reg reads lnc999"
