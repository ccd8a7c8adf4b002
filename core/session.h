// The window state of one bench tool and every handler that works on it:
// finding, polling and closing the adapter, writing and reading all chip
// registers, the bit toggles and the port I/O commands. It talks to the
// adapter library through AdapterLibrary and to the window through Panel, so it
// runs without either.
#pragma once

#include "adapter_library.h"
#include "panel.h"
#include "tool_behaviour.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The one adapter a program was started for (--instance N or --serial S).
// With neither, "Open  Device" scans instances 0-127 and opens the first that
// answers; with one, Open tries only that adapter, and the poll re-opens it.
// An adapter named by its serial keeps the serial: the library has no call
// that names the instance behind a handle, and instance numbers follow the
// USB ports, so the caption shows the serial in the instance's place.
struct OpenTarget {
    std::optional<uint8_t> instance;
    QString serial; // empty: none named

    bool named() const { return instance.has_value() || !serial.isEmpty(); }
};

class Session {
public:
    static constexpr int kMaxRegisters = 8;
    // The port configuration "Configure I/O" sends, one bit a port line, a
    // set bit making the line an output: lines 0-7 and 16-19 become outputs,
    // every other line stays an input. It is the word these tools have always
    // sent, kept as it is because bench procedures were written against it.
    static constexpr uint32_t kPortConfig = 0xF00FF;

    Session(const ToolBehaviour &tool, AdapterLibrary &adapter, Panel &panel);

    // The adapter Open and the poll use; set before the first Open.
    void setTarget(const OpenTarget &target) { target_ = target; }
    const OpenTarget &target() const { return target_; }

    // Window events.
    void load();
    void openClicked();
    void closeClicked();
    void tick();
    void writeClicked(); // cmdWriteI2C
    void readClicked();  // cmdReadI2C
    // A click on a bit button; buttons without a toggle binding do nothing.
    void bitClicked(const char *button);
    void configIoClicked();
    void writeIoClicked();
    void readIoClicked();
    void appExit();

    // The window procedures the handlers share.
    bool tryOpenInstance(uint8_t instance);
    bool tryOpenSerial(const QString &serial);
    void closeDevice();
    // Whether the adapter is there: detects the open one (closing it when it
    // has gone), or tries to re-open the last instance after a loss. Reads
    // nothing: the poll's read follows it in tick().
    bool checkDevice();
    void setControlsEnabled(bool present);
    // All registers in one I2C write of the write shadows; a result other
    // than the register count is reported.
    void writeAll();
    // All registers in one I2C read, decoded into the read-back panel; a
    // failure is always reported.
    void readAll();

    const ToolBehaviour &tool() const { return tool_; }
    int registerCount() const { return static_cast<int>(tool_.indexBits.size()); }
    int32_t handle() const { return hDevInstance_; }
    uint8_t instance() const { return byInstance_; }
    int32_t writeResult() const { return lWriteResult_; }
    bool lastPresent() const { return bLastPresent_; }
    std::span<const uint8_t> writeShadows() const { return {byWrSR_.data(), count()}; }
    std::span<const uint8_t> readBack() const { return {byRdSR_.data(), count()}; }
    // How many registers the last read delivered, from SR1 on.
    int deliveredRegisters() const { return delivered_; }
    // The poll's reads are failing, and the user has been told; it stays set
    // over a good read right after a re-open, until the adapter is found
    // still there.
    bool readFailing() const { return readFailing_; }
    void setWriteShadow(int reg, uint8_t value) { byWrSR_.at(static_cast<size_t>(reg)) = value; }

    QString noDeviceCaption() const;
    QString openedCaption(uint8_t instance) const;
    QString openedCaption(const QString &serial) const;

private:
    // Never: the caller tells the user itself (the board-absent box at Open).
    enum class Report { Always, OnceWhileFailing, Never };

    size_t count() const { return tool_.indexBits.size(); }
    void readAll(Report report);
    // Open's search: the instance it opened, or none.
    std::optional<uint8_t> findAdapter();
    // The write of writeAll() without its box; returns the library's result.
    int32_t sendWriteShadows();
    QString failureReason(int32_t handle);
    void pollRead();
    void message(const QString &text, const QString &title);
    void applyEnableList(std::span<const EnableSetting> list);

    const ToolBehaviour &tool_;
    AdapterLibrary &adapter_;
    Panel &panel_;

    QString sDevSymName_ = QString::fromLatin1(kSymbolicName);
    QString sTitle_;
    int32_t hDevInstance_ = -1;
    // 255 until the first Open: never a scanned instance (0-127), and the
    // poll, which re-opens this instance, only runs once an Open has set it.
    // Close sets it to 0 and stops the poll; the next Open sets it again
    // before the poll restarts, so neither value is ever opened.
    uint8_t byInstance_ = 255;
    int32_t lWriteResult_ = 0;
    bool bLastPresent_ = false;
    std::array<uint8_t, kMaxRegisters> byWrSR_{};
    std::array<uint8_t, kMaxRegisters> byRdSR_{};
    int delivered_ = 0;
    bool decoded_ = false; // the panel shows byRdSR_'s first delivered_ bytes
    bool readFailing_ = false;
    bool reopened_ = false; // the last checkDevice() re-opened a lost adapter
    bool messageOpen_ = false;
    OpenTarget target_;
};

// The bit-button click action: the new caption for `caption`, and the shadow
// byte after the click. The decision rests on the caption, not on the bit.
struct ToggleResult {
    QString caption;
    uint8_t shadow;
};
ToggleResult toggleBit(const QString &caption, uint8_t shadow, uint8_t mask);

// The read-back panel's byte format: the place of a sign, then the digits.
QString byteBoxText(uint8_t value);

// Writes one decoded read-back into the panel. `bytes` holds the registers
// the read delivered, from SR1 on; the boxes of the others are emptied.
void decodeReadBack(const ToolBehaviour &tool, std::span<const uint8_t> bytes, Panel &panel);

// Empties the read-back boxes of every register from `from` on (0-based).
void emptyReadBack(const ToolBehaviour &tool, size_t from, Panel &panel);

// How many registers a read of `count` that returned `result` delivered.
int deliveredBytes(int32_t result, int count);
