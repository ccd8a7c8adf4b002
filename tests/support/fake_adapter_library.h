// A scripted in-process adapter library that records every call.
#pragma once

#include "adapter_library.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One entry of FakeAdapterLibrary::calls: which function ran, its arguments, and the result handed
// back.
struct AdapterCall {
    AdapterCall() = default;
    // Lets each method build its entry in one brace list; the two words default to zero for calls
    // that take none.
    AdapterCall(const QString &fn, int32_t h, uint32_t x = 0, uint32_t y = 0)
        : function(fn), handle(h), a(x), b(y) {}
    QString function;
    // Zero for both opens, which have no handle yet; their result carries the handle instead.
    int32_t handle = 0;
    uint32_t a = 0, b = 0;                             // instance, or port words
    QString name;                                      // symbolic name of an open
    QString serial;                                    // serial of an open by serial
    // A byte copy of the I2cTransfer taken on entry, so a read's entry shows the request before
    // the fake filled in data.
    std::array<uint8_t, sizeof(I2cTransfer)> record{}; // transfer record as passed in
    int32_t result = 0;
};

class FakeAdapterLibrary : public AdapterLibrary {
public:
    // Instances that open; their handle is 100 + instance.
    std::set<uint32_t> answering{0};
    // The serial of each adapter, as QUIL_OpenDeviceBySerialId takes it; a
    // serial opens while its instance is in `answering`.
    std::map<QString, uint32_t> serials{{QStringLiteral("SIM-0000"), 0}};
    // Value QUIL_DetectDevice returns for an open handle.
    int32_t detectValue = 1;
    // Results of the transfers; unset: the record's byte count.
    std::optional<int32_t> writeResult, readResult;
    // What a read stores into the record's data bytes; unset: what was last
    // written (a chip that echoes its registers).
    std::optional<std::vector<uint8_t>> readData;
    // The first byteCount[0] data bytes of the latest write; a read echoes them when readData is
    // unset.
    std::vector<uint8_t> lastWritten;
    std::vector<AdapterCall> calls;
    // Runs after the call is appended to calls and before its result is returned, so it sees the
    // current call as the last entry.
    std::function<void()> onCall; // runs inside every call
    std::string debugText;        // what QUIL_ReadDebugBuffer answers, for any handle

    static int32_t handleOf(uint32_t instance) { return static_cast<int32_t>(100 + instance); }

    int count(const QString &function) const {
        int n = 0;
        for (const auto &call : calls) {
            n += call.function == function ? 1 : 0;
        }
        return n;
    }
    QStringList functions() const {
        QStringList list;
        for (const auto &call : calls) {
            list << call.function;
        }
        return list;
    }
    // Searches from the newest entry; with no match it returns a shared default entry whose
    // function is empty.
    const AdapterCall &last(const QString &function) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->function == function) {
                return *it;
            }
        }
        static AdapterCall none;
        return none;
    }

    // Only the low byte of the instance is looked up, while the entry keeps the full word:
    // instance 0x105 opens as handle 105 when 5 is answering, and gives -1 otherwise.
    int32_t openDeviceInstance(const char *symbolicName, uint32_t instance) override {
        const int32_t result = answering.count(instance & 0xFF) ? handleOf(instance & 0xFF) : -1;
        AdapterCall call{QStringLiteral("open"), 0, instance};
        call.name = QString::fromLatin1(symbolicName);
        return record(call, result);
    }
    // An unknown serial, or one whose instance is not answering, gives -1; both strings are kept
    // in the entry.
    int32_t openDeviceBySerialId(const char *symbolicName, const char *serialId) override {
        const auto it = serials.find(QString::fromUtf8(serialId));
        const bool opens = it != serials.end() && answering.count(it->second) != 0;
        AdapterCall call{QStringLiteral("openSerial"), 0};
        call.name = QString::fromLatin1(symbolicName);
        call.serial = QString::fromUtf8(serialId);
        return record(call, opens ? handleOf(it->second) : -1);
    }
    int32_t closeDeviceInstance(int32_t handle) override {
        return record({QStringLiteral("close"), handle}, 0);
    }
    int32_t detectDevice(int32_t handle) override {
        return record({QStringLiteral("detect"), handle}, detectValue);
    }
    int32_t writeI2c(int32_t handle, I2cTransfer *transfer) override {
        AdapterCall call{QStringLiteral("write"), handle};
        std::memcpy(call.record.data(), transfer, sizeof(I2cTransfer));
        // Only the first byte-count word is used as the length; writeResult, when set, replaces it
        // as the result.
        const int n = transfer->byteCount[0];
        lastWritten.assign(transfer->data, transfer->data + n);
        return record(call, writeResult.value_or(n));
    }
    int32_t readI2c(int32_t handle, I2cTransfer *transfer) override {
        AdapterCall call{QStringLiteral("read"), handle};
        std::memcpy(call.record.data(), transfer, sizeof(I2cTransfer));
        const int n = transfer->byteCount[0];
        const std::vector<uint8_t> &data = readData ? *readData : lastWritten;
        // Copies at most n bytes from the source: with two bytes last written and n = 4, bytes 0
        // and 1 are filled and 2 and 3 are left as passed in. A set but empty readData fills
        // nothing.
        for (size_t i = 0; i < data.size() && i < static_cast<size_t>(n); ++i) {
            transfer->data[i] = data[i];
        }
        return record(call, readResult.value_or(n));
    }
    int32_t configIoPorts(int32_t handle, uint32_t config) override {
        return record({QStringLiteral("configIo"), handle, config}, 0);
    }
    int32_t writeIoPorts(int32_t handle, uint32_t values, uint32_t mask) override {
        return record({QStringLiteral("writeIo"), handle, values, mask}, 0);
    }
    int32_t readIoPorts(int32_t handle, uint32_t *portState) override {
        // a keeps the word the caller passed in, or 99 when the pointer is null; only then is the
        // fixed answer stored.
        AdapterCall call{QStringLiteral("readIo"), handle, portState != nullptr ? *portState : 99u};
        if (portState != nullptr) {
            *portState = 0x1234;
        }
        return record(call, 0);
    }

    int32_t readDebugBuffer(int32_t handle, char *buffer, uint32_t bufferSize) override {
        if (buffer != nullptr && bufferSize > 0) {
            // Keeps room for the terminator: bufferSize 4 with debugText "hello" gives "hel" and a
            // zero; a null buffer or zero size writes nothing, though the call is still recorded.
            const size_t length = std::min<size_t>(debugText.size(), bufferSize - 1);
            std::memcpy(buffer, debugText.data(), length);
            buffer[length] = '\0';
        }
        return record({QStringLiteral("readDebug"), handle}, 0);
    }

private:
    // Every override ends here, so each call is recorded once, with the result it returns.
    int32_t record(AdapterCall call, int32_t result) {
        call.result = result;
        calls.push_back(call);
        if (onCall) {
            onCall();
        }
        return result;
    }
};
