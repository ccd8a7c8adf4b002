// The bytes on the wire: one line per I2C transfer, for -v/--verbose and
// for what --dry-run would have written.
#pragma once

#include "adapter_library.h"

#include <QString>
#include <QTextStream>

#include <cstdint>

// "write addr 0x10, 8 bytes: 02 20 50 60 82 A0 C8 F0 -> 8": the direction,
// the 7-bit address, the byte count asked for, the data bytes in hex and
// the library's result. A write shows the bytes sent; a read shows the bytes
// that came back (none when it failed, the first `result` of a short one).
QString transferLine(bool write, const I2cTransfer &transfer, int32_t result);

// The line of a write that --dry-run kept off the bus: as transferLine, with
// "not sent (dry run)" in place of a result.
QString unsentLine(const I2cTransfer &transfer);

// An adapter library that passes every call to another one: the base of
// those that watch the calls on their way through.
class ForwardingAdapter : public AdapterLibrary {
public:
    explicit ForwardingAdapter(AdapterLibrary &inner) : inner_(inner) {}

#define LNC_FORWARD_METHOD(name, method, parameters, arguments)                                    \
    int32_t method parameters override {                                                           \
        return inner_.method arguments;                                                            \
    }
    QUILLON_CALLED_FUNCTIONS(LNC_FORWARD_METHOD)
#undef LNC_FORWARD_METHOD

private:
    AdapterLibrary &inner_;
};

// The adapter library with every transfer told on `log` as it happens, one
// line each, flushed at once so that the lines keep their order with the
// program's other messages.
class LoggedAdapter final : public ForwardingAdapter {
public:
    LoggedAdapter(AdapterLibrary &inner, QTextStream &log) : ForwardingAdapter(inner), log_(log) {}

    int32_t writeI2c(int32_t handle, I2cTransfer *transfer) override;
    int32_t readI2c(int32_t handle, I2cTransfer *transfer) override;

private:
    QTextStream &log_;
};
