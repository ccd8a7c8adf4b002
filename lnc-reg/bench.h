// One chip behind one adapter: how lnc-reg opens the adapter, by its
// instance or by its serial, moves all registers in one transfer and says
// what failed.
#pragma once

#include "adapter_library.h"
#include "chips.h"

#include <QString>
#include <QTextStream>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr size_t kMaxRegisters = 8;

using Registers = std::array<uint8_t, kMaxRegisters>;

// Two upper-case hex digits.
QString hexByte(uint8_t value);

// Why the adapter library says the last call on `handle` failed (-1: the
// last open), as "; the adapter library says: ...", or nothing when it does
// not say. The library keeps its messages off standard error while lnc-reg
// runs (main.cpp), so this is where they are shown, in lnc-reg's one line.
QString libraryReason(AdapterLibrary &adapter, int32_t handle);

// Why no instance of 0-127 opened, for lnc-reg's one line: what to do, and
// the library's reason.
QString noAdapterAnswered(AdapterLibrary &adapter);

// The adapter a bench opened, as lnc-reg tells it: exactly one of the two
// is set. Opened by its serial, the adapter's instance is not known (the
// library tells none), so it is never shown.
struct OpenedAdapter {
    std::optional<uint8_t> instance;
    QString serial;

    // "adapter instance 3", or "the adapter with serial SIM-0003".
    QString text() const;
};

// One chip behind one adapter, open for the lifetime of the object.
class Bench {
public:
    Bench(const NamedChip &chip, AdapterLibrary &adapter, QTextStream &err)
        : chip_(chip), adapter_(adapter), err_(err) {}
    ~Bench();
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    const OpenedAdapter &opened() const { return opened_; }
    int count() const { return static_cast<int>(chip_.tool.indexBits.size()); }
    std::span<const uint8_t> view(const Registers &registers) const {
        return std::span<const uint8_t>(registers).first(static_cast<size_t>(count()));
    }

    // Opens the adapter with `serial` when one is given, else the instance
    // `wanted`, else the first instance 0-127 that opens.
    int open(std::optional<uint8_t> wanted, const QString &serial);

    // The same as open(), saying nothing: why no adapter opened is left in
    // failure().
    int tryOpenAny(std::optional<uint8_t> wanted, const QString &serial);

    // All registers in one transfer. Returns kExitOk, or says what failed:
    // also when the bytes do not carry the index bits of the chip named
    // (kExitWrongChip), and then `registers` is left as it was.
    int read(Registers &registers);

    // open() and read() in one, as the commands that print once begin.
    int openAndRead(std::optional<uint8_t> wanted, const QString &serial, Registers &registers);

    // The same as read(), saying nothing: why it failed is left in
    // failure(). After close(), it opens the adapter again first, as it was
    // opened at the start: the same instance, or the same serial.
    int tryRead(Registers &registers);

    // The last failure: `told` as lnc-reg ends on it, `reason` as a watch
    // that keeps going says it (without the advice to run lnc-reg again).
    struct Failure {
        QString told;
        QString reason;
    };
    const Failure &failure() const { return failure_; }

    // Closes the handle of an adapter that has gone: a handle from before
    // an unplug stays dead, even once the adapter is back.
    void close();

    // The one transfer that writes all registers, each byte under its own
    // index bits.
    I2cTransfer writeTransfer(const Registers &registers) const;

    // All registers in one transfer, each byte under its own index bits.
    int write(const Registers &registers);

    // The same as write(), saying nothing: why it failed is left in
    // failure().
    int tryWrite(const Registers &registers);

private:
    // Why a read does not come from the chip named, or nothing when it may.
    QString wrongChip(std::span<const uint8_t> read) const;
    int notOpened(const QString &why);
    bool reopen();
    bool tryOpen(uint8_t instance);
    bool tryOpenSerial(const QString &serial);
    int failed(const QString &what, int32_t result);

    const NamedChip &chip_;
    AdapterLibrary &adapter_;
    QTextStream &err_;
    int32_t handle_ = -1;
    OpenedAdapter opened_;
    Failure failure_;
};
