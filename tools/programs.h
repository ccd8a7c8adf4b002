// The four bench programs and the tool each one runs.
#pragma once

#include "layout.h"
#include "lnc310.h"
#include "lnc510_lnc710.h"
#include "lnc820.h"

struct Program {
    const char *name;
    const Tool *tool;
};

inline constexpr Program kPrograms[] = {
    {"lnc820_i2c", &kLnc820Tool},
    {"lnc310_i2c", &kLnc310Tool},
    {"lnc510_i2c", &kLnc510Tool},
    {"lnc710_i2c", &kLnc710Tool},
};
