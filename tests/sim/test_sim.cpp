// Tests of the simulated adapter library, loaded at run time by its file name
// the way the bench programs load it.
//
// The library reads its bench settings once per process, at its first call.
// Each test class below is therefore one bench setup: its initTestCase sets
// the settings, and it runs in a process of its own. `test_sim SETUP [Qt Test
// options]` runs one setup; `test_sim` alone runs every setup in turn, each
// in a child process.

#include "quillon_api.h"
#include "settings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr quint8 kChipAddress = 0x10;

// The library's functions, looked up by name.
struct Quillon {
    // Each member takes the exact pointer type of the matching prototype in the header through
    // decltype, so every call made through it is type-checked against the library's interface. A
    // member stays null until loadLibrary binds it, and calling it while null would dereference a
    // null pointer.
    decltype(&QUIL_OpenDeviceInstance) open = nullptr;
    decltype(&QUIL_CloseDeviceInstance) close = nullptr;
    decltype(&QUIL_DetectDevice) detect = nullptr;
    decltype(&QUIL_WriteI2c) writeI2c = nullptr;
    decltype(&QUIL_ReadI2c) readI2c = nullptr;
    decltype(&QUIL_ConfigIoPorts) configIo = nullptr;
    decltype(&QUIL_WriteIoPorts) writeIo = nullptr;
    decltype(&QUIL_ReadIoPorts) readIo = nullptr;
    decltype(&QUIL_GetDllVersion) version = nullptr;
    decltype(&QUIL_GetDeviceCount) deviceCount = nullptr;
    decltype(&QUIL_GetDeviceInfo) deviceInfo = nullptr;
    decltype(&QUIL_GetSerialId) serialId = nullptr;
    decltype(&QUIL_OpenDeviceBySerialId) openBySerial = nullptr;
    decltype(&QUIL_GetIoConfig) ioConfig = nullptr;
    decltype(&QUIL_ReadDebugBuffer) debugBuffer = nullptr;
};

// The one table every test calls through. It is filled by loadLibrary, which runs from each
// class's initTestCase, so no test may call into the library before that.
Quillon quil;

// Looks up the exported symbol by name and casts the address to the member's own pointer type. It
// returns false when the name is not exported, and the member is then left null.
template <typename Function> bool bind(QLibrary &library, Function &function, const char *name) {
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

// The library file name comes from the QUILLON_SIM_LIBRARY macro. The error text is written only
// when loading or binding fails, so the caller's string is untouched on success.
bool loadLibrary(QString *error) {
    // Being static, the QLibrary lives until the process ends, and the library stays loaded for
    // every test in the class. A second call reuses the same object.
    static QLibrary library(QStringLiteral(QUILLON_SIM_LIBRARY));
    if (!library.load()) {
        *error = library.errorString();
        return false;
    }
    // The && chain stops at the first name that cannot be resolved, so the members after it stay
    // null. The whole result is false if even one of the fifteen names is missing.
    const bool all = bind(library, quil.open, "QUIL_OpenDeviceInstance") &&
                     bind(library, quil.close, "QUIL_CloseDeviceInstance") &&
                     bind(library, quil.detect, "QUIL_DetectDevice") &&
                     bind(library, quil.writeI2c, "QUIL_WriteI2c") &&
                     bind(library, quil.readI2c, "QUIL_ReadI2c") &&
                     bind(library, quil.configIo, "QUIL_ConfigIoPorts") &&
                     bind(library, quil.writeIo, "QUIL_WriteIoPorts") &&
                     bind(library, quil.readIo, "QUIL_ReadIoPorts") &&
                     bind(library, quil.version, "QUIL_GetDllVersion") &&
                     bind(library, quil.deviceCount, "QUIL_GetDeviceCount") &&
                     bind(library, quil.deviceInfo, "QUIL_GetDeviceInfo") &&
                     bind(library, quil.serialId, "QUIL_GetSerialId") &&
                     bind(library, quil.openBySerial, "QUIL_OpenDeviceBySerialId") &&
                     bind(library, quil.ioConfig, "QUIL_GetIoConfig") &&
                     bind(library, quil.debugBuffer, "QUIL_ReadDebugBuffer");
    // On a failed lookup, the error text reported is the library object's last error.
    if (!all) {
        *error = library.errorString();
    }
    return all;
}

// Sets the bench settings and loads the library; call before any library call.
[[nodiscard]] bool startLibrary(const QList<QPair<QByteArray, QByteArray>> &settings) {
    // The values are set in the process environment before the library is loaded, because it reads
    // them only at its first call, and anything set later would be ignored. main has already
    // removed every inherited QUILLON_SIM_ variable, so only the keys listed here differ from the
    // defaults.
    for (const auto &[key, value] : settings) {
        qputenv(key.constData(), value);
    }
    // Loading and resolving make no library call, so the settings are not read yet. The first real
    // call (open, version, …) is what reads them.
    QString error;
    if (!loadLibrary(&error)) {
        qWarning("cannot load %s: %s", QUILLON_SIM_LIBRARY, qPrintable(error));
        return false;
    }
    return true;
}

// A record as the programs build it: zeroed, then filled in.
I2cTransfer makeRecord(int count, const QByteArray &bytes = {}, quint8 address = kChipAddress) {
    // Value-initialising the record zeroes every field the caller does not set, including
    // transferType and memoryAddress. The count is stored low byte first: 300 gives byteCount
    // {0x2C, 0x01}, and 65535 gives {0xFF, 0xFF}. The copy is capped at QUIL_I2C_MAX_DATA, so a
    // longer array is cut while the count field can still claim more, as the out-of-range tests
    // need.
    I2cTransfer record{};
    record.slaveAddress = address;
    record.byteCount[0] = static_cast<quint8>(count & 0xFF);
    record.byteCount[1] = static_cast<quint8>((count >> 8) & 0xFF);
    std::memcpy(record.data, bytes.constData(),
                static_cast<size_t>(std::min<qsizetype>(bytes.size(), QUIL_I2C_MAX_DATA)));
    return record;
}

// Register contents are written as hex text, "02 20 4c".
QByteArray bytes(const char *hexText) {
    // fromHex skips characters that are not hex digits, so "02 20 4c" becomes the three bytes 0x02
    // 0x20 0x4C.
    return QByteArray::fromHex(hexText);
}
QByteArray hexText(const QByteArray &data) {
    // Gives lowercase hex pairs separated by single spaces, which is the form every expected value
    // in the tables uses.
    return data.toHex(' ');
}

// Copies the first count bytes of the record's data. The caller chooses count, for example the
// byte count a read reported.
QByteArray dataOf(const I2cTransfer &record, int count) {
    return QByteArray(reinterpret_cast<const char *>(record.data), count);
}

// The byte count is the data's own size, so the return value can be compared directly with
// data.size() on success.
int32_t writeBytes(int32_t handle, const QByteArray &data) {
    I2cTransfer record = makeRecord(static_cast<int>(data.size()), data);
    return quil.writeI2c(handle, &record);
}

// The bytes a read of `count` bytes filled in, as hex text; "failed" if it failed.
QByteArray readHex(int32_t handle, int count) {
    // The record starts zeroed, and only as many bytes as the call reports are shown. A read cut
    // to 3 of 8 bytes therefore shows "02 20 40" rather than eight bytes.
    I2cTransfer record = makeRecord(count);
    const int32_t result = quil.readI2c(handle, &record);
    // A negative result becomes the text "failed", so a failing read never compares equal to any
    // hex expectation.
    return result < 0 ? QByteArray("failed") : hexText(dataOf(record, result));
}

int32_t openInstance(uint32_t instance) {
    // Every test opens by the name "Quillon". Defaults shows that another name, a different letter
    // case or an empty name returns -1.
    return quil.open("Quillon", instance);
}

// Polls `condition` every few ms, for at most a second.
bool waitFor(const std::function<bool()> &condition) {
    // The condition is checked before any sleep, so a condition that is already true returns at
    // once. The timeout is checked only after a false result, and the loop sleeps 2 ms between
    // tries so it does not spin.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 1000) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Columns shared by the register tables: what is written, what reads back.
void registerColumns() {
    // written holds raw bytes built with bytes(), while expected holds hex text to compare with
    // readHex's result.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");
}

} // namespace

// ---------------------------------------------------------------------------
// No settings at all: one adapter, instance 0, board fitted.
class Defaults : public QObject {
    Q_OBJECT

private slots:
    // With no settings, every value is the library's default. A failure in initTestCase makes Qt
    // Test skip the class's test functions.
    void initTestCase() { QVERIFY(startLibrary({})); }

    // Runs nm -D --defined-only on the library and keeps the third field of each three-field line,
    // which is the symbol name. Lines with any other number of fields are dropped. The sorted list
    // must match the fifteen names exactly, so any extra defined export fails the test. The test
    // is skipped when nm cannot be started.
    void exportsOnlyTheInterface() {
        QProcess nm;
        nm.start("nm", {"-D", "--defined-only", QStringLiteral(QUILLON_SIM_LIBRARY)});
        if (!nm.waitForStarted()) {
            QSKIP("nm is not installed");
        }
        QVERIFY(nm.waitForFinished());
        QStringList names;
        for (const QString &line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n')) {
            const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
            if (fields.size() == 3) {
                names << fields[2];
            }
        }
        names.sort();
        const QStringList expected = {
            "QUIL_CloseDeviceInstance", "QUIL_ConfigIoPorts",   "QUIL_DetectDevice",
            "QUIL_GetDeviceCount",      "QUIL_GetDeviceInfo",   "QUIL_GetDllVersion",
            "QUIL_GetIoConfig",         "QUIL_GetSerialId",     "QUIL_OpenDeviceBySerialId",
            "QUIL_OpenDeviceInstance",  "QUIL_ReadDebugBuffer", "QUIL_ReadI2c",
            "QUIL_ReadIoPorts",         "QUIL_WriteI2c",        "QUIL_WriteIoPorts"};
        QCOMPARE(names, expected);
    }

    void openAndClose() {
        const int32_t handle = openInstance(0);
        QVERIFY(handle > 0);
        // Only the low 16 bits of the detect result are checked for a nonzero value.
        QVERIFY((quil.detect(handle) & 0xFFFF) != 0);
        QCOMPARE(writeBytes(handle, bytes("02 80")), 2);

        // After close, the same handle is dead. Detect gives 0, a write gives -1, and a second
        // close gives -1, so closing twice counts as an error.
        QCOMPARE(quil.close(handle), 0);
        QCOMPARE(quil.detect(handle), 0);
        QCOMPARE(writeBytes(handle, bytes("02 80")), -1);
        QCOMPARE(quil.close(handle), -1);
    }

    // nullName exists because the constData() of a null QByteArray does not give a null pointer,
    // so the null-name row needs its own flag to pass nullptr.
    void openChecksNameAndInstance_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("nullName");
        QTest::addColumn<uint>("instance");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Quillon 0") << QByteArray("Quillon") << false << 0u << true;
        // Instance 256 opens like instance 0. Every other number that is not configured fails,
        // including 255.
        QTest::newRow("only the low 8 bits count")
            << QByteArray("Quillon") << false << 256u << true;
        QTest::newRow("instance 1") << QByteArray("Quillon") << false << 1u << false;
        QTest::newRow("instance 255") << QByteArray("Quillon") << false << 255u << false;
        QTest::newRow("name case") << QByteArray("quillon") << false << 0u << false;
        QTest::newRow("other name") << QByteArray("Adapter") << false << 0u << false;
        QTest::newRow("empty name") << QByteArray("") << false << 0u << false;
        QTest::newRow("null name") << QByteArray() << true << 0u << false;
    }
    void openChecksNameAndInstance() {
        QFETCH(QByteArray, name);
        QFETCH(bool, nullName);
        QFETCH(uint, instance);
        QFETCH(bool, opens);
        const int32_t handle = quil.open(nullName ? nullptr : name.constData(), instance);
        // Only -1 counts as a refusal. When the open succeeds, the handle must also be positive
        // and must close cleanly.
        QCOMPARE(handle != -1, opens);
        if (opens) {
            QVERIFY(handle > 0);
            QCOMPARE(quil.close(handle), 0);
        }
    }

    // Every row uses instance 0 of the same board. Each write replaces what the earlier row left,
    // and the test expects exactly the written bytes back. The byte count decides which chip
    // answers, so the eight-, four- and two-register rows are separate chips here.
    void defaultsReadBack_data() {
        registerColumns();
        QTest::newRow("eight-register")
            << bytes("02 20 4c 60 82 a0 cc e0") << QByteArray("02 20 4c 60 82 a0 cc e0");
        QTest::newRow("four-register") << bytes("02 20 48 60") << QByteArray("02 20 48 60");
        QTest::newRow("two-register 80") << bytes("02 80") << QByteArray("02 80");
        QTest::newRow("two-register dc") << bytes("02 dc") << QByteArray("02 dc");
    }
    void defaultsReadBack() {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        const int32_t handle = openInstance(0);
        const int count = static_cast<int>(written.size());
        // The write must report every byte as sent before the read-back is compared.
        QCOMPARE(writeBytes(handle, written), count);
        QCOMPARE(readHex(handle, count), expected);
        QCOMPARE(quil.close(handle), 0);
    }

    // Register contents belong to the board, not to the handle. They survive close and reopen
    // within the process, which is why Registers gives each row an instance of its own.
    void registersSurviveCloseAndOpen() {
        int32_t handle = openInstance(0);
        QCOMPARE(writeBytes(handle, bytes("02 34 5f 7b")), 4);
        QCOMPARE(quil.close(handle), 0);
        handle = openInstance(0);
        QCOMPARE(readHex(handle, 4), QByteArray("02 34 5f 7b"));
        QCOMPARE(quil.close(handle), 0);
    }

    // word1 holds the levels, word2 the lines to change.
    void ioPortsKeepTheirState() {
        const int32_t handle = openInstance(0);
        // The value is preset to 0xDEAD so that a call which succeeds but leaves the value
        // untouched still fails the comparison.
        uint32_t value = 0xDEAD;
        QCOMPARE(quil.configIo(handle, 0x00F0), 0);
        QCOMPARE(quil.ioConfig(handle, &value), 0);
        QCOMPARE(value, 0x00F0u);

        QCOMPARE(quil.writeIo(handle, 0xFF, 0x0F), 0);
        QCOMPARE(quil.readIo(handle, &value), 0);
        QCOMPARE(value, 0x0Fu);
        QCOMPARE(quil.writeIo(handle, 0x00, 0x03), 0);
        QCOMPARE(quil.writeIo(handle, 0xA0, 0xF0), 0);
        QCOMPARE(quil.readIo(handle, &value), 0);
        QCOMPARE(value, 0xACu);
        QCOMPARE(quil.close(handle), 0);
    }

    // The data function runs before the test function, so the closed handle comes from an open and
    // close made while the rows are built. The row names state what each of the other made-up
    // values stands for.
    void unknownHandlesFail_data() {
        QTest::addColumn<int32_t>("handle");
        QTest::newRow("zero") << int32_t{0};
        QTest::newRow("-1") << int32_t{-1};
        QTest::newRow("instance 1 never opened") << int32_t{0x5101};
        QTest::newRow("made up") << int32_t{123456};
        const int32_t closed = openInstance(0);
        quil.close(closed);
        QTest::newRow("closed") << closed;
    }
    void unknownHandlesFail() {
        QFETCH(int32_t, handle);
        // Every out-parameter is preset (record bytes 02 80, word 0x1234, text "untouched"), so
        // the checks can show that a failing call changes none of them.
        I2cTransfer record = makeRecord(2, bytes("02 80"));
        uint32_t word = 0x1234;
        char text[16] = "untouched";
        QCOMPARE(quil.detect(handle), 0);
        QCOMPARE(quil.writeI2c(handle, &record), -1);
        QCOMPARE(quil.readI2c(handle, &record), -1);
        QCOMPARE(hexText(dataOf(record, 2)), QByteArray("02 80"));
        QCOMPARE(quil.configIo(handle, 1), -1);
        QCOMPARE(quil.writeIo(handle, 1, 1), -1);
        QCOMPARE(quil.readIo(handle, &word), -1);
        QCOMPARE(quil.ioConfig(handle, &word), -1);
        QCOMPARE(word, 0x1234u);
        QCOMPARE(quil.serialId(handle, text, sizeof text), -1);
        QCOMPARE(quil.debugBuffer(handle, text, sizeof text), -1);
        // This single comparison covers both serialId and debugBuffer, because both calls get the
        // same buffer.
        QCOMPARE(QByteArray(text), QByteArray("untouched"));
        QCOMPARE(quil.close(handle), -1);
    }

    // Each call passes null for exactly one pointer and valid values for everything else, so the
    // -1 can only come from that null argument. The final close returning 0 shows that the handle
    // stays usable.
    void nullPointersFail() {
        const int32_t handle = openInstance(0);
        char text[16] = {};
        QCOMPARE(quil.writeI2c(handle, nullptr), -1);
        QCOMPARE(quil.readI2c(handle, nullptr), -1);
        QCOMPARE(quil.readIo(handle, nullptr), -1);
        QCOMPARE(quil.ioConfig(handle, nullptr), -1);
        QCOMPARE(quil.serialId(handle, nullptr, 16), -1);
        QCOMPARE(quil.debugBuffer(handle, nullptr, 16), -1);
        QCOMPARE(quil.deviceCount(nullptr), -1);
        QCOMPARE(quil.deviceInfo(nullptr, 0, text, sizeof text), -1);
        QCOMPARE(quil.deviceInfo("Quillon", 0, nullptr, 16), -1);
        QCOMPARE(quil.openBySerial(nullptr, "SIM-0000"), -1);
        QCOMPARE(quil.openBySerial("Quillon", nullptr), -1);
        QCOMPARE(quil.close(handle), 0);
    }

    // 0 is below any transfer, 66 and 200 are past the limit, and 65535 sets both byteCount bytes
    // to 0xFF.
    void byteCountsOutOfRangeFail_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("0") << 0;
        QTest::newRow("66") << 66;
        QTest::newRow("200") << 200;
        QTest::newRow("65535") << 65535;
    }
    void byteCountsOutOfRangeFail() {
        QFETCH(int, count);
        const int32_t handle = openInstance(0);
        // The data is filled with 0x7F so that a write taken by mistake would carry nonzero bytes.
        I2cTransfer record = makeRecord(count, QByteArray(QUIL_I2C_MAX_DATA, '\x7f'));
        QCOMPARE(quil.writeI2c(handle, &record), -1);
        record = makeRecord(count);
        QCOMPARE(quil.readI2c(handle, &record), -1);
        // A rejected read must leave every data byte at the zero makeRecord put there.
        QCOMPARE(dataOf(record, QUIL_I2C_MAX_DATA), QByteArray(QUIL_I2C_MAX_DATA, '\0'));
        QCOMPARE(quil.close(handle), 0);
    }

    // Instance 0's serial is "SIM-0000". With one adapter, info for index 1 fails, and so does an
    // open by any other serial. The same text buffer is reused across calls, and each successful
    // call overwrites it.
    void identification() {
        QCOMPARE(quil.version(), 0x0100);
        QCOMPARE(quil.deviceCount("Quillon"), 1);
        QCOMPARE(quil.deviceCount("Other"), 0);

        char text[80] = {};
        QCOMPARE(quil.deviceInfo("Quillon", 0, text, sizeof text), 0);
        QVERIFY2(QByteArray(text).contains("SIM-0000"), text);
        QCOMPARE(quil.deviceInfo("Quillon", 1, text, sizeof text), -1);

        const int32_t handle = quil.openBySerial("Quillon", "SIM-0000");
        QVERIFY(handle > 0);
        QCOMPARE(quil.openBySerial("Quillon", "SIM-0001"), -1);
        QCOMPARE(quil.serialId(handle, text, sizeof text), 0);
        QCOMPARE(QByteArray(text), QByteArray("SIM-0000"));
        QCOMPARE(quil.debugBuffer(handle, text, sizeof text), 0);
        // A fresh handle's debug buffer reads as an empty string.
        QCOMPARE(QByteArray(text), QByteArray(""));
        QCOMPARE(quil.close(handle), 0);
    }

    // Each row's result is the serial cut to fit bufferSize bytes, terminator included. Size 4
    // gives "SIM" plus the terminator, size 9 gives exactly the eight characters and the
    // terminator, and size 0 fails with -1.
    void textIsCutToTheBuffer_data() {
        QTest::addColumn<uint>("bufferSize");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no room") << 0u << -1 << QByteArray("");
        QTest::newRow("terminator only") << 1u << 0 << QByteArray("");
        QTest::newRow("cut") << 4u << 0 << QByteArray("SIM");
        QTest::newRow("exact") << 9u << 0 << QByteArray("SIM-0000");
        QTest::newRow("roomy") << 32u << 0 << QByteArray("SIM-0000");
    }
    void textIsCutToTheBuffer() {
        QFETCH(uint, bufferSize);
        QFETCH(int, result);
        QFETCH(QByteArray, text);
        const int32_t handle = openInstance(0);
        // The buffer is 40 bytes of '#', so any byte written past bufferSize shows up in the tail
        // check below.
        QByteArray buffer(40, '#');
        QCOMPARE(quil.serialId(handle, buffer.data(), bufferSize), result);
        if (result == 0) {
            // The text is checked only on success; on failure, only the untouched tail matters.
            QCOMPARE(QByteArray(buffer.constData()), text);
        }
        // Nothing written past the buffer.
        QCOMPARE(buffer.mid(bufferSize), QByteArray(40 - static_cast<int>(bufferSize), '#'));
        QCOMPARE(quil.close(handle), 0);
    }
};

// ---------------------------------------------------------------------------
// The chip's registers. Many adapters answer so that every test row starts
// from a board of its own, in its power-on state.
class Registers : public QObject {
    Q_OBJECT

    uint32_t nextInstance_ = 0;
    // Each call opens the next instance number and never closes it, so a row always gets a board
    // nobody has written. The rows here use 28 of the 64 instances set up in initTestCase.
    int32_t freshBoard() { return openInstance(nextInstance_++); }
    // Writes the row's bytes to a fresh board and reads as many back.
    void writeThenReadBack() {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        const int32_t handle = freshBoard();
        const int count = static_cast<int>(written.size());
        QCOMPARE(writeBytes(handle, written), count);
        QCOMPARE(readHex(handle, count), expected);
    }

private slots:
    // The list is the text "0,1,...,63", so instances 0 through 63 all answer.
    void initTestCase() {
        QByteArrayList instances;
        for (int i = 0; i < 64; ++i) {
            instances << QByteArray::number(i);
        }
        QVERIFY(startLibrary({{"QUILLON_SIM_INSTANCES", instances.join(',')}}));
    }

    // These are values read before any write. Compare Defaults, where a written 4c reads back as
    // 4c, while here the third byte is 40.
    void powerOnState_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("eight-register") << 8 << QByteArray("02 20 40 60 82 a0 c0 e0");
        QTest::newRow("four-register") << 4 << QByteArray("02 20 40 60");
        QTest::newRow("two-register") << 2 << QByteArray("00 80");
    }
    void powerOnState() {
        QFETCH(int, count);
        QFETCH(QByteArray, expected);
        const int32_t handle = freshBoard();
        QVERIFY(handle > 0);
        QCOMPARE(readHex(handle, count), expected);
    }

    // A byte lands in the register named by its own index bits, whatever its
    // position in the transfer.
    void bytesGoWhereTheirIndexBitsPoint_data() {
        registerColumns();
        // In the eight-register rows, the 00 bytes read back as SR1's 02. This is the same result
        // statusBitsAreReadOnly's zeros row gives for SR1, so those bytes leave SR1 as it was.
        QTest::newRow("eight: SR2 byte first")
            << bytes("2c 00 00 00 00 00 00 00") << QByteArray("02 2c 40 60 82 a0 c0 e0");
        // 24 and 28 both go to the second register, and the later byte, 28, is the one read back.
        QTest::newRow("eight: last byte for a register wins")
            << bytes("24 28 00 00 00 00 00 00") << QByteArray("02 28 40 60 82 a0 c0 e0");
        QTest::newRow("eight: reversed")
            << bytes("ec c4 a8 90 6c 5f 3c 02") << QByteArray("02 3c 5f 6c 82 a8 c4 ec");
        QTest::newRow("four: reversed") << bytes("6f 5f 3f 1f") << QByteArray("02 3c 5f 6f");
        // On the four-register chip, these four bytes change nothing, and the read-back is the
        // power-on state.
        QTest::newRow("four: SR5..SR8 do not exist")
            << bytes("8f bf df ff") << QByteArray("02 20 40 60");
        // On the two-register chip, the order of the bytes in the transfer does not decide their
        // register either: fc is sent first yet reads back second.
        QTest::newRow("two: SR2 byte first") << bytes("fc 7e") << QByteArray("7e fc");
        QTest::newRow("two: both for SR1") << bytes("10 0c") << QByteArray("0c 80");
    }
    void bytesGoWhereTheirIndexBitsPoint() { writeThenReadBack(); }

    // Every field bit set, then every field bit clear: the status flags keep
    // the board's state either way.
    void statusBitsAreReadOnly_data() {
        registerColumns();
        // For example, SR1 reads 02 whether 1f or 00 was written, and SR5 reads 82 from both 9f
        // and 80. SR2 written 3f reads 3c, so only some of its bits follow the write.
        QTest::newRow("eight: ones")
            << bytes("1f 3f 5f 7f 9f bf df ff") << QByteArray("02 3c 5f 7f 82 bc df ff");
        QTest::newRow("eight: zeros")
            << bytes("00 20 40 60 80 a0 c0 e0") << QByteArray("02 20 40 60 82 a0 c0 e0");
        QTest::newRow("four: ones") << bytes("1f 3f 5f 7f") << QByteArray("02 3c 5f 7f");
        QTest::newRow("four: zeros") << bytes("00 20 40 60") << QByteArray("02 20 40 60");
        QTest::newRow("two: ones") << bytes("7f ff") << QByteArray("7e fc");
        QTest::newRow("two: zeros") << bytes("00 80") << QByteArray("00 80");
    }
    void statusBitsAreReadOnly() { writeThenReadBack(); }

    // A write through one handle must not show through another adapter's handle. The device count
    // reports all 64 configured instances.
    void eachAdapterHasItsOwnBoard() {
        const int32_t first = freshBoard();
        const int32_t second = freshBoard();
        QVERIFY(first > 0 && second > 0 && first != second);
        QCOMPARE(writeBytes(first, bytes("02 3c 5f 7f 82 bc df ff")), 8);
        QCOMPARE(readHex(second, 8), QByteArray("02 20 40 60 82 a0 c0 e0"));
        QCOMPARE(quil.deviceCount("Quillon"), 64);
    }

    // Anything the chip does not acknowledge fails and changes nothing.
    void transferAcceptance_data() {
        QTest::addColumn<quint8>("type");
        QTest::addColumn<quint8>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accepted");
        // Only transfer type 0, address 0x10 and a count of 2, 4 or 8 are accepted.
        QTest::newRow("8 bytes") << quint8{0} << kChipAddress << 8 << true;
        QTest::newRow("4 bytes") << quint8{0} << kChipAddress << 4 << true;
        QTest::newRow("2 bytes") << quint8{0} << kChipAddress << 2 << true;
        QTest::newRow("address 0x11") << quint8{0} << quint8{0x11} << 8 << false;
        QTest::newRow("8-bit address form 0x20") << quint8{0} << quint8{0x20} << 8 << false;
        QTest::newRow("address 0") << quint8{0} << quint8{0x00} << 8 << false;
        QTest::newRow("type 1") << quint8{1} << kChipAddress << 8 << false;
        QTest::newRow("no chip has 1 register") << quint8{0} << kChipAddress << 1 << false;
        QTest::newRow("no chip has 3 registers") << quint8{0} << kChipAddress << 3 << false;
        QTest::newRow("no chip has 65 registers") << quint8{0} << kChipAddress << 65 << false;
    }
    void transferAcceptance() {
        QFETCH(quint8, type);
        QFETCH(quint8, address);
        QFETCH(int, count);
        QFETCH(bool, accepted);
        // The data is 72 bytes, which makeRecord cuts to QUIL_I2C_MAX_DATA. The count field alone
        // decides how many bytes the chip is offered.
        const int32_t handle = freshBoard();
        // Every byte sets every field bit of the register it names.
        I2cTransfer record =
            makeRecord(count, bytes("3f 1f 5f 7f 9f bf df ff").repeated(9), address);
        record.transferType = type;
        record.memoryAddress[0] = 0x34; // not looked at
        record.memoryAddress[1] = 0x12;
        QCOMPARE(quil.writeI2c(handle, &record), accepted ? count : -1);

        // This read reuses the row's address and type, so it is refused exactly when the write
        // was.
        record = makeRecord(count, {}, address);
        record.transferType = type;
        QCOMPARE(quil.readI2c(handle, &record), accepted ? count : -1);
        if (!accepted) {
            QCOMPARE(dataOf(record, QUIL_I2C_MAX_DATA), QByteArray(QUIL_I2C_MAX_DATA, '\0'));
        }
        // Only an accepted 8-byte write shows in the eight-register read-back. The accepted 4- and
        // 2-byte rows still expect the eight-register power-on values.
        QCOMPARE(readHex(handle, 8), accepted && count == 8
                                         ? QByteArray("02 3c 5f 7f 82 bc df ff")
                                         : QByteArray("02 20 40 60 82 a0 c0 e0"));
    }
};

// ---------------------------------------------------------------------------
// The board reports status flags chosen by the bench.
class StatusFlags : public QObject {
    Q_OBJECT

private slots:
    // The keys accept lower case (sr2), spaces after commas and hex or decimal values. SR5=0 is a
    // valid setting too.
    void initTestCase() {
        // SR3 has no status bits, so its value must not show.
        QVERIFY(startLibrary({{"QUILLON_SIM_STATUS", "SR1=0x1D, sr2=3,SR3=0xFF,SR5=0,SR6=0x01"}}));
    }

    void flagsShowAndStayPut_data() {
        registerColumns();
        // Worked example: SR1 written 00 reads 1d and SR2 written 20 reads 23. SR5 written 80
        // reads 80, where Registers read 82, because SR5=0 was set. SR6 written a0 reads a1, and
        // SR3's 40 stays 40 despite SR3=0xFF.
        QTest::newRow("eight: zeros")
            << bytes("00 20 40 60 80 a0 c0 e0") << QByteArray("1d 23 40 60 80 a1 c0 e0");
        QTest::newRow("eight: ones")
            << bytes("1f 3f 5f 7f 9f bf df ff") << QByteArray("1d 3f 5f 7f 80 bd df ff");
        QTest::newRow("four: zeros") << bytes("00 20 40 60") << QByteArray("1d 23 40 60");
        QTest::newRow("four: ones") << bytes("1f 3f 5f 7f") << QByteArray("1d 3f 5f 7f");
        QTest::newRow("two: zeros") << bytes("00 80") << QByteArray("01 83");
        QTest::newRow("two: ones") << bytes("7f ff") << QByteArray("7f ff");
    }
    // All rows share instance 0. Every row writes a full set before reading, so what the earlier
    // row left never shows.
    void flagsShowAndStayPut() {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        const int32_t handle = openInstance(0);
        const int count = static_cast<int>(written.size());
        QCOMPARE(writeBytes(handle, written), count);
        QCOMPARE(readHex(handle, count), expected);
        QCOMPARE(quil.close(handle), 0);
    }
};

// ---------------------------------------------------------------------------
// The four-register chip is fitted whatever the byte count.
class FixedChip : public QObject {
    Q_OBJECT

private slots:
    // The value 4 fixes the chip, so the byte count no longer picks it.
    void initTestCase() { QVERIFY(startLibrary({{"QUILLON_SIM_CHIP", "4"}})); }

    void countsFollowTheFittedChip_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("2: SR1, SR2") << 2 << QByteArray("02 20");
        // Registers rejects a 3-byte transfer, but with the chip fixed, 3 bytes read the first
        // three registers.
        QTest::newRow("3") << 3 << QByteArray("02 20 4c");
        QTest::newRow("4: every register") << 4 << QByteArray("02 20 4c 60");
        // An 8-byte read of the four-register chip returns its four registers twice over.
        QTest::newRow("8: wraps to SR1") << 8 << QByteArray("02 20 4c 60 02 20 4c 60");
    }
    void countsFollowTheFittedChip() {
        QFETCH(int, count);
        QFETCH(QByteArray, expected);
        const int32_t handle = openInstance(0);
        // An eight-register program's defaults: the SR5..SR8 bytes find no register.
        QCOMPARE(writeBytes(handle, bytes("02 20 4c 60 82 a0 cc e0")), 8);
        QCOMPARE(readHex(handle, count), expected);
        QCOMPARE(quil.close(handle), 0);
    }
};

// ---------------------------------------------------------------------------
// The adapter is plugged in but no board hangs off it.
class BoardAbsent : public QObject {
    Q_OBJECT

private slots:
    // With the board set to "absent", the adapter still answers, so opens succeed and detect is
    // nonzero. Every I2C transfer fails.
    void initTestCase() { QVERIFY(startLibrary({{"QUILLON_SIM_BOARD", "absent"}})); }

    void nothingAcknowledges_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("8") << 8;
        QTest::newRow("4") << 4;
        QTest::newRow("2") << 2;
    }
    void nothingAcknowledges() {
        QFETCH(int, count);
        const int32_t handle = openInstance(0);
        QVERIFY(handle > 0);
        QVERIFY(quil.detect(handle) != 0);
        I2cTransfer record = makeRecord(count, bytes("02 20 4c 60 82 a0 cc e0"));
        QCOMPARE(quil.writeI2c(handle, &record), -1);
        record = makeRecord(count);
        QCOMPARE(quil.readI2c(handle, &record), -1);
        // The failed read must leave every data byte at zero.
        QCOMPARE(dataOf(record, QUIL_I2C_MAX_DATA), QByteArray(QUIL_I2C_MAX_DATA, '\0'));
        QCOMPARE(quil.close(handle), 0);
    }

    void ioPortsStillWork() {
        const int32_t handle = openInstance(0);
        uint32_t state = 0;
        QCOMPARE(quil.writeIo(handle, 0x5, 0xF), 0);
        QCOMPARE(quil.readIo(handle, &state), 0);
        QCOMPARE(state, 0x5u);
        QCOMPARE(quil.close(handle), 0);
    }
};

// ---------------------------------------------------------------------------
// No adapter answers at all ("none", or an empty list).
class NoInstances : public QObject {
    Q_OBJECT

    QByteArray value_;

public:
    // The setting's text is a constructor argument so that one class serves both the "none" and
    // the empty-list setups.
    explicit NoInstances(QByteArray value) : value_(std::move(value)) {}

private slots:
    void initTestCase() { QVERIFY(startLibrary({{"QUILLON_SIM_INSTANCES", value_}})); }

    void nothingOpens() {
        // All 256 instance numbers are tried, and with no instances configured, none of them may
        // open.
        for (uint32_t instance = 0; instance < 256; ++instance) {
            QCOMPARE(openInstance(instance), -1);
        }
        QCOMPARE(quil.openBySerial("Quillon", "SIM-0000"), -1);
        QCOMPARE(quil.deviceCount("Quillon"), 0);
    }
};

// ---------------------------------------------------------------------------
// Only adapter instance 5 answers.
class OnlyInstanceFive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startLibrary({{"QUILLON_SIM_INSTANCES", "5"}})); }

    void onlyFiveOpens_data() {
        QTest::addColumn<uint>("instance");
        QTest::addColumn<bool>("opens");
        // The rows are instances 0 to 6 inclusive, and only row 5 expects to open.
        for (uint instance = 0; instance <= 6; ++instance) {
            QTest::addRow("instance %u", instance) << instance << (instance == 5);
        }
    }
    void onlyFiveOpens() {
        QFETCH(uint, instance);
        QFETCH(bool, opens);
        const int32_t handle = openInstance(instance);
        QCOMPARE(handle != -1, opens);
        if (opens) {
            // The four-register power-on values show that instance 5 starts untouched.
            QCOMPARE(readHex(handle, 4), QByteArray("02 20 40 60"));
            QCOMPARE(quil.close(handle), 0);
        }
    }

    // The serial follows the instance number: instance 5 answers as "SIM-0005", where instance 0
    // in Defaults answered as "SIM-0000".
    void identifiesAsFive() {
        QCOMPARE(quil.deviceCount("Quillon"), 1);
        const int32_t handle = quil.openBySerial("Quillon", "SIM-0005");
        QVERIFY(handle > 0);
        char serial[16] = {};
        QCOMPARE(quil.serialId(handle, serial, sizeof serial), 0);
        QCOMPARE(QByteArray(serial), QByteArray("SIM-0005"));
        QCOMPARE(quil.close(handle), 0);
    }
};

// ---------------------------------------------------------------------------
// Unplugged after 6 library calls, back after 4 more. Every library call
// counts, so this test makes its calls one by one, numbered.
class UnplugByCalls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(
            startLibrary({{"QUILLON_SIM_UNPLUG_AFTER", "6"}, {"QUILLON_SIM_REPLUG_AFTER", "4"}}));
    }

    // writeBytes, readHex and openInstance each make exactly one library call, and
    // QVERIFY/QCOMPARE make none. Adding any other library call, even a detect, shifts every later
    // expectation. Calls 1 to 6 see the adapter, calls 7 to 10 see it unplugged, and calls from 11
    // on see it back.
    void unplugAndReplug() {
        uint32_t state = 0;
        const int32_t handle = openInstance(0); // 1
        QVERIFY(handle > 0);
        QCOMPARE(writeBytes(handle, bytes("02 3c 5f 7f 82 bc df ff")), 8);   // 2
        QVERIFY(quil.detect(handle) != 0);                                   // 3
        QCOMPARE(quil.writeIo(handle, 0x5, 0xF), 0);                         // 4
        QCOMPARE(readHex(handle, 8), QByteArray("02 3c 5f 7f 82 bc df ff")); // 5
        QVERIFY(quil.detect(handle) != 0);                                   // 6

        // Unplugged.
        QCOMPARE(quil.detect(handle), 0);                 // 7
        QCOMPARE(writeBytes(handle, bytes("02 80")), -1); // 8
        QCOMPARE(quil.readIo(handle, &state), -1);        // 9
        // While unplugged, even a new open fails.
        QCOMPARE(openInstance(0), -1);                    // 10

        // Plugged in again: the old handle stays dead, a new one works and
        // finds the board in its power-on state.
        QCOMPARE(quil.detect(handle), 0);      // 11
        const int32_t again = openInstance(0); // 12
        QVERIFY(again > 0);
        QVERIFY(again != handle);
        QVERIFY(quil.detect(again) != 0);                                   // 13
        QCOMPARE(readHex(again, 8), QByteArray("02 20 40 60 82 a0 c0 e0")); // 14
        // The GPIO state written before the unplug (0x5) is gone after it, and the lines read 0.
        QCOMPARE(quil.readIo(again, &state), 0);                            // 15
        QCOMPARE(state, 0u);
        // Unlike in Defaults, the handle that died in the unplug still closes with 0.
        QCOMPARE(quil.close(handle), 0); // 16
        QCOMPARE(quil.close(again), 0);  // 17
    }
};

// ---------------------------------------------------------------------------
// Unplugged 30 ms after the first call, back 30 ms later.
class UnplugByTime : public QObject {
    Q_OBJECT

private slots:
    // The "ms" suffix makes both triggers measured in time rather than counted in calls.
    void initTestCase() {
        QVERIFY(startLibrary(
            {{"QUILLON_SIM_UNPLUG_AFTER", "30ms"}, {"QUILLON_SIM_REPLUG_AFTER", "30ms"}}));
    }

    void unplugAndReplug() {
        // The first call starts the clock, so it always finds the adapter.
        const int32_t handle = openInstance(0);
        QVERIFY(handle > 0);
        // waitFor polls for up to a second, which leaves wide margin over the 30 ms delays.
        QVERIFY(waitFor([&] { return quil.detect(handle) == 0; }));
        int32_t again = -1;
        // The lambda stores each attempt's result in again, so after the wait it holds the handle
        // that finally opened. It stays -1 if the wait times out, and the QVERIFY then stops the
        // test.
        QVERIFY(waitFor([&] { return (again = openInstance(0)) != -1; }));
        QVERIFY(quil.detect(again) != 0);
        QCOMPARE(quil.detect(handle), 0);
    }
};

// ---------------------------------------------------------------------------
// Reads come back short.
class ShortRead : public QObject {
    Q_OBJECT

    int shortCount_;

public:
    // The short count is a constructor argument so that the short-read-3 and short-read-0 setups
    // share this class.
    explicit ShortRead(int shortCount) : shortCount_(shortCount) {}

private slots:
    void initTestCase() {
        QVERIFY(startLibrary({{"QUILLON_SIM_SHORT_READ", QByteArray::number(shortCount_)}}));
    }

    void readsStopEarly_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("registers");
        QTest::newRow("8") << 8 << bytes("02 20 40 60 82 a0 c0 e0");
        QTest::newRow("4") << 4 << bytes("02 20 40 60");
        QTest::newRow("2") << 2 << bytes("00 80");
    }
    void readsStopEarly() {
        QFETCH(int, count);
        QFETCH(QByteArray, registers);
        const int32_t handle = openInstance(0);
        // Worked example: with a short count of 3, an 8-byte read fills 3 bytes and a 2-byte read
        // fills 2. With a short count of 0, every read fills nothing.
        const int filled = std::min(shortCount_, count);
        I2cTransfer record = makeRecord(count);
        QCOMPARE(quil.readI2c(handle, &record), filled);
        // The whole data area is compared. It holds the filled bytes of the power-on values, and
        // every byte after them must stay zero.
        QCOMPARE(hexText(dataOf(record, QUIL_I2C_MAX_DATA)),
                 hexText(registers.left(filled) + QByteArray(QUIL_I2C_MAX_DATA - filled, '\0')));
        // Writes are not affected.
        QCOMPARE(writeBytes(handle, registers), count);
        QCOMPARE(quil.close(handle), 0);
    }
};

// ---------------------------------------------------------------------------
// Every call goes to the trace file, one line each, written at once.
class Trace : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The file sits in a temporary directory that is removed with the test object.
    QString path() const { return dir_.filePath("trace.log"); }

    // The call lines, without their "#N +Tms " prefix; checks the numbering.
    QStringList callLines() {
        // The file is read while the library may still hold it open, so every line must already be
        // on disk when this runs.
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly)) {
            return {"cannot read " + path()};
        }
        QStringList calls;
        const QRegularExpression prefix(R"(^#(\d+) \+\d+ms (.*)$)");
        for (const QString &line :
             QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // Lines starting with "--" are not call lines, and they are skipped without taking a
            // number.
            if (line.startsWith("--")) {
                continue;
            }
            const auto match = prefix.match(line);
            // The numbers must run 1, 2, 3… with no gap. Any line that breaks the pattern or the
            // count turns the whole result into a one-item list that names that line, so the
            // failure output shows it.
            if (!match.hasMatch() || match.captured(1).toInt() != calls.size() + 1) {
                return {"bad line: " + line};
            }
            calls << match.captured(2);
        }
        return calls;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(startLibrary({{"QUILLON_SIM_TRACE", path().toLocal8Bit()}}));
    }

    void oneLinePerCall() {
        const int32_t handle = openInstance(0);
        // The handle value is compared exactly because the trace text below contains it.
        QCOMPARE(handle, 0x5100);
        QCOMPARE(writeBytes(handle, bytes("02 20 4c 60 82 a0 cc e0")), 8);
        QCOMPARE(readHex(handle, 2), QByteArray("00 80"));
        // A call with a handle never issued is traced too.
        QCOMPARE(quil.detect(0x1234), 0);
        QCOMPARE(quil.writeIo(handle, 0x5, 0xF), 0);
        // A null record is traced as "record=null".
        QCOMPARE(quil.writeI2c(handle, nullptr), -1);
        QCOMPARE(quil.close(handle), 0);

        // Each record shows its six header bytes, then "|" and the data in uppercase hex. A read
        // is traced twice, first as passed in and then as filled.
        const QStringList expected = {
            R"(QUIL_OpenDeviceInstance(name="Quillon", instance=0) -> 0x5100)",
            "QUIL_WriteI2c(handle=0x5100, record=00 10 00 00 08 00 | 02 20 4C 60 82 A0 CC E0) -> 8",
            "QUIL_ReadI2c(handle=0x5100, record=00 10 00 00 02 00 | 00 00) -> 2, "
            "record=00 10 00 00 02 00 | 00 80",
            "QUIL_DetectDevice(handle=0x1234) -> 0",
            "QUIL_WriteIoPorts(handle=0x5100, word1=0x00000005, word2=0x0000000F) -> 0",
            "QUIL_WriteI2c(handle=0x5100, record=null) -> -1",
            "QUIL_CloseDeviceInstance(handle=0x5100) -> 0",
        };
        QCOMPARE(callLines(), expected);
    }
};

// ---------------------------------------------------------------------------
// Settings from a file, overridden by the environment; bad values are
// reported on stderr and fall back to their defaults.
class ConfigFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The lines the library wrote to stderr at its first call, captured by initTestCase.
    QStringList warnings_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString config = dir_.filePath("bench.conf");
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file has a comment line, a blank line, spaces around "=" and before a key.
        // QUILLON_SIM_CHIP=5 is the one bad value in it.
        file.write("# bench 3\n"
                   "\n"
                   "QUILLON_SIM_INSTANCES = 2\n"
                   "QUILLON_SIM_BOARD=absent\n"
                   "  QUILLON_SIM_SHORT_READ=3\n"
                   "QUILLON_SIM_CHIP=5\n");
        file.close();
        const QByteArray unwritable = dir_.filePath("no/such/dir/trace.log").toLocal8Bit();
        // The environment sets QUILLON_SIM_BOARD against the file's value, and adds two bad values
        // of its own. The trace path is under a directory that does not exist.
        QVERIFY(startLibrary({{"QUILLON_SIM_CONFIG", config.toLocal8Bit()},
                              {"QUILLON_SIM_BOARD", "present"},
                              {"QUILLON_SIM_UNPLUG_AFTER", "soon"},
                              {"QUILLON_SIM_TRACE", unwritable}}));

        // The settings are read, and warned about, at the first call.
        const QString errors = dir_.filePath("stderr.txt");
        // Anything still buffered for stderr is flushed first, so it is not written into the
        // capture file.
        std::fflush(stderr);
        // The duplicate keeps the real stderr so that it can be restored after the capture.
        const int saved = dup(STDERR_FILENO);
        const int capture = ::open(QFile::encodeName(errors).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(saved >= 0 && capture >= 0);
        // From here until the restore, descriptor 2, and so any stderr output, goes to the capture
        // file.
        dup2(capture, STDERR_FILENO);
        ::close(capture);
        // Loading made no library call, so this is the first call, and the one that reads the
        // settings and warns about them.
        quil.version();
        // The flush must happen before the restore, or buffered warnings would go to the real
        // stderr instead of the file.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        ::close(saved);

        QFile captured(errors);
        QVERIFY(captured.open(QIODevice::ReadOnly));
        warnings_ = QString::fromLocal8Bit(captured.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    void oneWarningPerBadValue_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("chip") << "QUILLON_SIM_CHIP"
                              << "5";
        QTest::newRow("unplug") << "QUILLON_SIM_UNPLUG_AFTER"
                                << "soon";
        QTest::newRow("trace") << "QUILLON_SIM_TRACE"
                               << "no/such/dir/trace.log";
    }
    void oneWarningPerBadValue() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Exactly three warnings are expected, one for each bad value. The valid INSTANCES and
        // SHORT_READ values from the file raise none.
        QCOMPARE(warnings_.size(), 3);
        // filter matches a substring, so each key must appear in exactly one warning line. The
        // trace warning need only contain the path's tail.
        const auto naming = warnings_.filter(key);
        QCOMPARE(naming.size(), 1);
        QVERIFY2(naming[0].contains(value), qPrintable(naming[0]));
    }

    void fileAndEnvironmentCombine() {
        // The file's instance list "2" applies, so instance 0 no longer answers.
        QCOMPARE(openInstance(0), -1);
        const int32_t handle = openInstance(2);
        QVERIFY(handle > 0);
        // The environment's "present" wins over the file's "absent"; the bad
        // chip value leaves the chip following the byte count.
        QCOMPARE(writeBytes(handle, bytes("02 3c 5f 7f 82 bc df ff")), 8);
        // The 3-byte write fails just as it does in Registers.
        QCOMPARE(writeBytes(handle, bytes("02 20 4c")), -1);
        I2cTransfer record = makeRecord(8);
        // The file's short read of 3 applies on top of the environment settings. The fourth byte
        // stays 00 from makeRecord.
        QCOMPARE(quil.readI2c(handle, &record), 3);
        QCOMPARE(hexText(dataOf(record, 4)), QByteArray("02 3c 5f 00"));
        // Never unplugged.
        for (int i = 0; i < 20; ++i) {
            QVERIFY(quil.detect(handle) != 0);
        }
        QCOMPARE(quil.close(handle), 0);
    }
};

// ---------------------------------------------------------------------------
// The text form of each setting, checked without the library.
class SettingsSyntax : public QObject {
    Q_OBJECT

private slots:
    // applySetting is called directly on a Settings value, so no library is loaded and each row is
    // independent of the others.
    void acceptsAndRejects_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        // Each row is named "key=value", which makes a failing row name the exact input.
        const auto row = [](const char *key, const char *value, bool valid) {
            QTest::addRow("%s=%s", key, value) << QString(key) << QString(value) << valid;
        };
        row("QUILLON_SIM_INSTANCES", "0,1, 7", true);
        // Keywords are matched without regard to case: "NONE", "Absent" and, in triggerForms, "3S"
        // are all accepted.
        row("QUILLON_SIM_INSTANCES", "NONE", true);
        row("QUILLON_SIM_INSTANCES", "255", true);
        row("QUILLON_SIM_INSTANCES", "256", false);
        row("QUILLON_SIM_INSTANCES", "1,,2", false);
        row("QUILLON_SIM_INSTANCES", "-1", false);
        row("QUILLON_SIM_INSTANCES", "two", false);
        row("QUILLON_SIM_BOARD", "Absent", true);
        row("QUILLON_SIM_BOARD", "gone", false);
        row("QUILLON_SIM_UNPLUG_AFTER", "0", true);
        row("QUILLON_SIM_UNPLUG_AFTER", "250ms", true);
        row("QUILLON_SIM_UNPLUG_AFTER", "2s", true);
        row("QUILLON_SIM_UNPLUG_AFTER", "never", true);
        row("QUILLON_SIM_UNPLUG_AFTER", "1.5s", false);
        row("QUILLON_SIM_UNPLUG_AFTER", "ms", false);
        row("QUILLON_SIM_UNPLUG_AFTER", "5 min", false);
        row("QUILLON_SIM_REPLUG_AFTER", "-3", false);
        // A number too large to store is rejected rather than wrapped.
        row("QUILLON_SIM_REPLUG_AFTER", "99999999999999999999", false);
        row("QUILLON_SIM_SHORT_READ", "0", true);
        row("QUILLON_SIM_SHORT_READ", "off", true);
        row("QUILLON_SIM_SHORT_READ", "66", false);
        row("QUILLON_SIM_STATUS", "SR1=0x12,SR2=0x01,SR6=0x01", true);
        row("QUILLON_SIM_STATUS", "sr8=255", true);
        row("QUILLON_SIM_STATUS", "SR9=1", false);
        row("QUILLON_SIM_STATUS", "SR0=1", false);
        row("QUILLON_SIM_STATUS", "SR1=0x100", false);
        row("QUILLON_SIM_STATUS", "SR1", false);
        row("QUILLON_SIM_CHIP", "2", true);
        row("QUILLON_SIM_CHIP", "auto", true);
        row("QUILLON_SIM_CHIP", "6", false);
        // A misspelled key is rejected like a bad value.
        row("QUILLON_SIM_BORAD", "absent", false);
    }
    void acceptsAndRejects() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, valid);
        quillon_sim::Settings settings;
        settings.boardPresent = false; // a rejected value must leave the rest alone
        // An empty returned string means the value was accepted. Otherwise the string is the error
        // text, and it is shown in the failure message.
        const QString expected = QString::fromStdString(
            quillon_sim::applySetting(settings, key.toStdString(), value.toStdString()));
        QVERIFY2(expected.isEmpty() == valid, qPrintable("expected " + expected));
        // On rejection, every field is compared with a fresh Settings that has the same
        // boardPresent, so a partial update of any one field would show.
        if (!valid) {
            quillon_sim::Settings untouched;
            untouched.boardPresent = false;
            QVERIFY(settings.instances == untouched.instances);
            QCOMPARE(settings.boardPresent, false);
            QVERIFY(!settings.unplugAfter && !settings.replugAfter && !settings.shortRead);
            QVERIFY(!settings.chip);
            QVERIFY(settings.status == untouched.status);
        }
    }

    void triggerForms_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("byTime");
        QTest::addColumn<qint64>("amount");
        QTest::newRow("calls") << "12" << false << qint64{12};
        QTest::newRow("ms") << "250ms" << true << qint64{250};
        QTest::newRow("s") << "2s" << true << qint64{2000};
        QTest::newRow("upper case") << "3S" << true << qint64{3000};
    }
    // The time amounts are in milliseconds: "2s" and "3S" become 2000 and 3000. A plain number is
    // a call count, not a time.
    void triggerForms() {
        QFETCH(QString, value);
        QFETCH(bool, byTime);
        QFETCH(qint64, amount);
        quillon_sim::Settings settings;
        QVERIFY(quillon_sim::applySetting(settings, "QUILLON_SIM_UNPLUG_AFTER", value.toStdString())
                    .empty());
        QVERIFY(settings.unplugAfter);
        const auto &trigger = *settings.unplugAfter;
        QCOMPARE(trigger.kind == quillon_sim::Trigger::Kind::Time, byTime);
        QCOMPARE(byTime ? static_cast<qint64>(trigger.time.count())
                        : static_cast<qint64>(trigger.calls),
                 amount);
    }

    // Spaces around the list entries are allowed, and instances holds exactly the two numbers
    // given.
    void listsAreRead() {
        quillon_sim::Settings settings;
        QVERIFY(quillon_sim::applySetting(settings, "QUILLON_SIM_INSTANCES", " 3 ,200").empty());
        QCOMPARE(settings.instances.count(), size_t{2});
        QVERIFY(settings.instances.test(3) && settings.instances.test(200));
        QVERIFY(
            quillon_sim::applySetting(settings, "QUILLON_SIM_STATUS", "SR1=0x12, sr6=1").empty());
        // status is indexed from 0, so SR1 is entry 0 and sr6 is entry 5. The 0xEE fallback only
        // makes a missing entry fail the comparison.
        QCOMPARE(int{settings.status[0].value_or(0xEE)}, 0x12);
        QCOMPARE(int{settings.status[5].value_or(0xEE)}, 0x01);
        // SR2 was not named, so its entry stays empty.
        QVERIFY(!settings.status[1]);
    }
};

// ---------------------------------------------------------------------------

namespace {

// name is both the command-line word that selects a setup and the argument passed to the child
// process. make returns a new test object that the caller owns.
struct Setup {
    const char *name;
    std::function<QObject *()> make;
};

// The list is built once, on first use. Its order is the order in which runEverySetup runs the
// setups.
const std::vector<Setup> &setups() {
    static const std::vector<Setup> all = {
        {"defaults", [] { return new Defaults; }},
        {"registers", [] { return new Registers; }},
        {"status-flags", [] { return new StatusFlags; }},
        {"fixed-chip", [] { return new FixedChip; }},
        {"board-absent", [] { return new BoardAbsent; }},
        {"no-instances", [] { return new NoInstances("none"); }},
        {"empty-instance-list", [] { return new NoInstances(""); }},
        {"only-instance-5", [] { return new OnlyInstanceFive; }},
        {"unplug-by-calls", [] { return new UnplugByCalls; }},
        {"unplug-by-time", [] { return new UnplugByTime; }},
        {"short-read-3", [] { return new ShortRead(3); }},
        {"short-read-0", [] { return new ShortRead(0); }},
        {"trace", [] { return new Trace; }},
        {"config-file", [] { return new ConfigFile; }},
        {"settings-syntax", [] { return new SettingsSyntax; }},
    };
    return all;
}

// Runs this same program once per setup in a child process and waits for each one. Any exit code
// other than 0 counts as a failure, including a child that could not start or crashed. No Qt Test
// options are passed to the children. Returns 1 if any setup failed.
int runEverySetup(const QString &program) {
    int failed = 0;
    for (const Setup &setup : setups()) {
        failed += QProcess::execute(program, {setup.name}) == 0 ? 0 : 1;
    }
    std::printf("%d passed, %d failed\n", static_cast<int>(setups().size()) - failed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // QCoreApplication is created first so that arguments() and applicationFilePath() are
    // available below.
    QCoreApplication app(argc, argv);
    // The developer's own bench settings must not reach the tests.
    for (const QString &key : QProcessEnvironment::systemEnvironment().keys()) {
        // The variables are removed before any child is started, so the children inherit the
        // cleaned environment as well.
        if (key.startsWith("QUILLON_SIM_")) {
            qunsetenv(key.toLocal8Bit().constData());
        }
    }

    QStringList arguments = app.arguments();
    // With no setup named, every setup runs in turn.
    if (arguments.size() < 2) {
        return runEverySetup(app.applicationFilePath());
    }
    for (const Setup &setup : setups()) {
        if (arguments[1] == QLatin1String(setup.name)) {
            // The setup name is removed so that qExec sees only the program name and the Qt Test
            // options that follow it.
            arguments.removeAt(1);
            // The unique_ptr deletes the test object after qExec returns, which also removes any
            // temporary directory it owns.
            std::unique_ptr<QObject> test(setup.make());
            return QTest::qExec(test.get(), arguments);
        }
    }
    // An unknown setup name prints the usage and every setup name, then exits with 2, which is
    // distinct from a test failure's 1.
    std::fprintf(stderr, "usage: test_sim [SETUP [Qt Test options]]\nsetups:");
    for (const Setup &setup : setups()) {
        std::fprintf(stderr, " %s", setup.name);
    }
    std::fprintf(stderr, "\n");
    return 2;
}

#include "test_sim.moc"
