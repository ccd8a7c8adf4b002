// The adapter library as the connection logic sees it: the eight calls the
// programs make, nothing more. The real binding (QuillonLibrary) forwards to
// the shared library; tests substitute a scripted fake.
#pragma once

#include "quillon_api.h"

#include <cstdint>

class Adapter {
public:
    virtual ~Adapter() = default;
#define QUILLON_DECLARE_METHOD(name, method, parameters, arguments)                                \
    virtual int32_t method parameters = 0;
    QUILLON_CALLED_FUNCTIONS(QUILLON_DECLARE_METHOD)
#undef QUILLON_DECLARE_METHOD
};
