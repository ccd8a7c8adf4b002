/*
 * Entry point of lnc710_i2c: hands the command line and the LNC710/LNC730 tool to runTool and
 * exits with its result.
 */
#include "lnc510_lnc710.h"
#include "run_tool.h"

int main(int argc, char **argv) {
    return runTool(argc, argv, kLnc710Tool);
}
