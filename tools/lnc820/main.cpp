/*
 * Runs the LNC820 tool: runTool gets its behaviour and window.
 */
#include "lnc820.h"
#include "run_tool.h"

int main(int argc, char **argv) {
    return runTool(argc, argv, kLnc820Tool);
}
