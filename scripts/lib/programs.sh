# The bench programs a build makes, as it lists them in BUILD/programs.list:
# one line per program, its name and the centre of its "Open  Device" button
# in pixels from the client area's top-left corner ("lnc820_i2c 516 636").
# The build target lnc_programs_list writes it.

# Prints the programs' names, one a line, in the build's order. $1: the build
# directory.
program_names() {
    cut -d ' ' -f 1 "$1/programs.list"
}

# Prints "x y", the centre of "Open  Device" in the window of program $2 of
# build $1; fails for a program the build does not make.
open_button_centre() {
    awk -v program="$2" '$1 == program { print $2, $3; found = 1 } END { exit !found }' \
        "$1/programs.list"
}
