// Tests of the simulated adapters and boards (quillon/sim), each on a
// Simulator of its own, built with the bench settings and the clock it needs.
// test_sim_library.cpp checks the built library around it.
#include "settings.h"
#include "simulator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <vector>

// Every allocation of this test program is counted, so that a test can show
// that a call allocates nothing.
namespace {
// Incremented by the replaced operator new below on every thread of the program. It is atomic
// because boardStateKeepsEveryBitOfWritersAtOnce allocates from four threads at once. Tests read
// it as a difference taken before and after, never as an absolute count.
std::atomic<long> allocations{0};
} // namespace

// Replaces the global allocation function for the whole test program, so Qt's and the simulator's
// allocations are counted along with the test's. A zero-byte request asks malloc for one byte, so
// each call still gets a distinct non-null block. A failed malloc throws std::bad_alloc, as the
// language requires of operator new.
void *operator new(std::size_t size) {
    ++allocations;
    if (void *memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Returns each block to free, the allocator the operator new above took it from with malloc.
void operator delete(void *memory) noexcept {
    std::free(memory);
}
// The sized form is replaced too, so sized deallocations also end in free.
void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

using namespace quillon_sim;
using namespace std::chrono_literals;

namespace {

// The one address the simulated board's chip acknowledges. transferAcceptance shows that 0x11,
// 0x00 and 0x20 (0x10 shifted left one bit) are all refused.
constexpr quint8 kChipAddress = 0x10;

// A record as the programs build it: zeroed, then filled in.
I2cTransfer makeRecord(int count, const QByteArray &bytes = {}, quint8 address = kChipAddress) {
    // Zero-initialised, so every field not set below is 0, such as transferType, memoryAddress and
    // the data past the given bytes.
    I2cTransfer record{};
    record.slaveAddress = address;
    // The byte count is split low byte first. 8 gives {0x08, 0x00}, 66 gives {0x42, 0x00}, and
    // 65535 gives {0xFF, 0xFF}, which is how byteCountsOutOfRangeFail reaches counts above 255.
    record.byteCount[0] = static_cast<quint8>(count & 0xFF);
    record.byteCount[1] = static_cast<quint8>((count >> 8) & 0xFF);
    // The copy is capped at QUIL_I2C_MAX_DATA, so a longer array is cut instead of written past
    // data; transferAcceptance passes 72 bytes. The count field is not capped and may name more
    // bytes than were copied.
    std::memcpy(record.data, bytes.constData(),
                static_cast<size_t>(std::min<qsizetype>(bytes.size(), QUIL_I2C_MAX_DATA)));
    return record;
}

// Register contents are written as hex text, "02 20 4c".
QByteArray bytes(const char *hexText) {
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces drop out and "02
    // 20 4c" becomes three bytes.
    return QByteArray::fromHex(hexText);
}
QByteArray hexText(const QByteArray &data) {
    // Gives lower-case digits separated by single spaces, the form every expected value in these
    // tables is written in.
    return data.toHex(' ');
}

// count must be within the size of record.data. Callers pass either a transfer's result or
// QUIL_I2C_MAX_DATA.
QByteArray dataOf(const I2cTransfer &record, int count) {
    return QByteArray(reinterpret_cast<const char *>(record.data), count);
}

// Collects warnings instead of printing them.
struct Warnings {
    // Each warning passed to the sink, in the order it arrived.
    QStringList lines;
    // The returned lambda captures this, so a Warnings must outlive every Settings build or
    // Simulator it is handed to. The tests declare it before the Bench that uses it.
    Warn sink() {
        return [this](const std::string &message) { lines << QString::fromStdString(message); };
    }
};

using SettingList = std::initializer_list<std::pair<std::string, std::string>>;

// Settings from their text form, as the environment would give them. A
// setting the simulator does not accept fails the test using it.
Settings settingsOf(SettingList list) {
    // SettingValues is built straight from the key/value pairs, with no settings file: both file
    // arguments are empty.
    const SettingValues values(list.begin(), list.end());
    // QTest::qFail records the failure against the running test but, unlike QFAIL, does not return
    // from it. The test carries on with whatever the rejected setting leaves.
    return makeSettings({}, {}, values, [](const std::string &message) {
        QTest::qFail(message.c_str(), __FILE__, __LINE__);
    });
}

// One simulator, its settings and a clock the test moves by hand.
struct Bench {
    // The clock lambda captures this and reads now on each call, so moving now moves the
    // simulator's time. stateWait is how long a transfer waits for a board state file another
    // program holds; boardStateIsHeldFromReadToWrite passes 50 ms so that failure comes quickly.
    explicit Bench(SettingList values = {}, Warn warn = warnOnStderr,
                   std::chrono::milliseconds stateWait = Simulator::kStateWait)
        : sim(
              settingsOf(values), std::move(warn), [this] { return now; }, stateWait) {}

    // Declared before sim, so it is initialised before sim is constructed and the clock lambda
    // never reads it uninitialised. It starts at the clock's epoch, and tests move it forward by
    // hand.
    Clock::time_point now{};
    Simulator sim;

    // Always uses the adapter name "Quillon". The instance is passed through unchanged, so the
    // low-8-bit rule shown in openChecksNameAndInstance applies here too.
    int32_t open(uint32_t instance) { return sim.openDeviceInstance("Quillon", instance); }

    // Returns the simulator's result: the byte count on success, -1 on failure.
    int32_t writeBytes(int32_t handle, const QByteArray &data) {
        I2cTransfer record = makeRecord(static_cast<int>(data.size()), data);
        return sim.writeI2c(handle, &record);
    }

    // The bytes a read of `count` bytes filled in, as hex text; "failed" if it failed.
    QByteArray readHex(int32_t handle, int count) {
        // A zeroed record asking for count bytes; any bytes the read does not fill stay zero.
        I2cTransfer record = makeRecord(count);
        const int32_t result = sim.readI2c(handle, &record);
        // Only the result's bytes are shown, so a short read of 2 out of 8 gives two hex bytes,
        // not eight.
        return result < 0 ? QByteArray("failed") : hexText(dataOf(record, result));
    }

    // Writes the bytes to instance 0 and reads as many back.
    QByteArray writeThenReadBack(const QByteArray &written) {
        // Opens a fresh handle on each call and never closes it. Every caller uses a new Bench, so
        // this is its first open and the handle is 0x5100.
        const int32_t handle = open(0);
        const int count = static_cast<int>(written.size());
        // A failed or partial write returns text that no hex string can equal, so the row fails
        // with the reason inside the compared value.
        if (writeBytes(handle, written) != count) {
            return "write failed";
        }
        return readHex(handle, count);
    }
};

// Columns shared by the register tables: what is written, what reads back.
void registerColumns() {
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");
}

} // namespace

// Each private slot is one test, and QTEST_GUILESS_MAIN runs them in declaration order. Each _data
// slot fills the rows for the slot of the same name without the suffix.
class tst_Simulator : public QObject {
    Q_OBJECT

private slots:
    // --- no settings: one adapter, instance 0, board fitted ---
    void openAndClose();
    void openChecksNameAndInstance_data();
    void openChecksNameAndInstance();
    void handlesAreNeverReused();
    void defaultsReadBack_data();
    void defaultsReadBack();
    void registersSurviveCloseAndOpen();
    void ioPortsKeepTheirState();
    void unknownHandlesFail_data();
    void unknownHandlesFail();
    void nullPointersFail();
    void byteCountsOutOfRangeFail_data();
    void byteCountsOutOfRangeFail();
    void identification();
    void handleMinusOneSaysWhyTheLastOpenFailed_data();
    void handleMinusOneSaysWhyTheLastOpenFailed();
    void eachHandleSaysWhyItsCallFailed_data();
    void eachHandleSaysWhyItsCallFailed();
    void textIsCutToTheBuffer_data();
    void textIsCutToTheBuffer();

    // --- the chip's registers ---
    void powerOnState_data();
    void powerOnState();
    void bytesGoWhereTheirIndexBitsPoint_data();
    void bytesGoWhereTheirIndexBitsPoint();
    void statusBitsAreReadOnly_data();
    void statusBitsAreReadOnly();
    void eachAdapterHasItsOwnBoard();
    void transferAcceptance_data();
    void transferAcceptance();

    // --- bench settings ---
    void statusFlagsShowAndStayPut_data();
    void statusFlagsShowAndStayPut();
    void fixedChipWhateverTheCount_data();
    void fixedChipWhateverTheCount();
    void boardAbsentAcknowledgesNothing_data();
    void boardAbsentAcknowledgesNothing();
    void boardAbsentKeepsThePorts();
    void noInstancesNothingOpens_data();
    void noInstancesNothingOpens();
    void onlyInstanceFiveOpens_data();
    void onlyInstanceFiveOpens();
    void onlyInstanceFiveIdentifies();
    void unplugAndReplugByCalls();
    void unplugAndReplugByTime();
    void replugAtOnceIsAGlitch();
    void unplugEveryRepeats_data();
    void unplugEveryRepeats();
    void unplugEveryKeepsItsPeriodBetweenCalls();
    void shortReadsStopEarly_data();
    void shortReadsStopEarly();

    // --- the trace file ---
    void traceHasOneLinePerCall();
    void traceMarksUnplugAndReplug();
    void traceFileThatCannotBeOpened();
    void pollingWithoutATraceAllocatesNothing();

    // --- the board state file ---
    void boardStateSurvivesARestart();
    void boardStateKeepsWhatAWriteSets();
    void boardStateThatIsNotLoaded_data();
    void boardStateThatIsNotLoaded();
    void boardStateFollowsAnUnplug();
    void boardStateThatCannotBeSaved();
    void boardStateThatIsNotOursIsNeverReplaced_data();
    void boardStateThatIsNotOursIsNeverReplaced();
    void boardStateReplacedWhileHeldIsNotSavedOver_data();
    void boardStateReplacedWhileHeldIsNotSavedOver();
    void boardStateIsHeldFromReadToWrite();
    void boardStateKeepsEveryBitOfWritersAtOnce();

    // --- settings: text form, file and environment ---
    void settingAcceptsAndRejects_data();
    void settingAcceptsAndRejects();
    void triggerForms_data();
    void triggerForms();
    void unplugEveryNeedsAShorterReplug_data();
    void unplugEveryNeedsAShorterReplug();
    void listsAreRead();
    void fileAndEnvironmentCombine();
    void settingsFileIsBounded_data();
    void settingsFileIsBounded();
};

// ---------------------------------------------------------------------------
// No settings at all.

void tst_Simulator::openAndClose() {
    Bench bench;
    const int32_t handle = bench.open(0);
    QVERIFY(handle > 0);
    // Only the low 16 bits of detectDevice's result are tested here.
    // pollingWithoutATraceAllocatesNothing shows that an open handle gives 1.
    QVERIFY((bench.sim.detectDevice(handle) & 0xFFFF) != 0);
    QCOMPARE(bench.writeBytes(handle, bytes("02 80")), 2);

    // After the close the handle is dead: detect gives 0, a write gives -1, and a second close
    // gives -1, so a close cannot be repeated.
    QCOMPARE(bench.sim.closeDeviceInstance(handle), 0);
    QCOMPARE(bench.sim.detectDevice(handle), 0);
    QCOMPARE(bench.writeBytes(handle, bytes("02 80")), -1);
    QCOMPARE(bench.sim.closeDeviceInstance(handle), -1);
}

void tst_Simulator::openChecksNameAndInstance_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("nullName");
    QTest::addColumn<uint>("instance");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Quillon 0") << QByteArray("Quillon") << false << 0u << true;
    // 256 opens because only its low 8 bits count: 256 & 0xFF is 0, so it opens instance 0 and
    // gets the same handle, 0x5100.
    QTest::newRow("only the low 8 bits count") << QByteArray("Quillon") << false << 256u << true;
    QTest::newRow("instance 1") << QByteArray("Quillon") << false << 1u << false;
    QTest::newRow("instance 255") << QByteArray("Quillon") << false << 255u << false;
    // The name is compared with case: "quillon" is refused.
    QTest::newRow("name case") << QByteArray("quillon") << false << 0u << false;
    QTest::newRow("other name") << QByteArray("Adapter") << false << 0u << false;
    QTest::newRow("empty name") << QByteArray("") << false << 0u << false;
    // A separate flag is needed because QByteArray().constData() points at an empty string instead
    // of being null. This row is the only one that passes nullptr.
    QTest::newRow("null name") << QByteArray() << true << 0u << false;
}

void tst_Simulator::openChecksNameAndInstance() {
    QFETCH(QByteArray, name);
    QFETCH(bool, nullName);
    QFETCH(uint, instance);
    QFETCH(bool, opens);
    Bench bench;
    const int32_t handle =
        bench.sim.openDeviceInstance(nullName ? nullptr : name.constData(), instance);
    // A fresh Bench hands out 0x5100 for its first open, whether instance 0 or 256 was asked for.
    QCOMPARE(handle, opens ? 0x5100 : -1);
    if (opens) {
        QCOMPARE(bench.sim.closeDeviceInstance(handle), 0);
    }
}

// 0x5100 + instance, a sequence number above bit 16; two opens of one
// instance are two handles, and a closed handle is not handed out again.
void tst_Simulator::handlesAreNeverReused() {
    // Worked handle arithmetic: the low part is 0x5100 plus the instance, and bits 16 and up count
    // every open so far. The first open of 0 is 0x5100, the second 0x15100, and instance 7 as the
    // third is 0x25107. After the first is closed, the fourth open of 0 is 0x35100, not 0x5100
    // again.
    Bench bench({{"QUILLON_SIM_INSTANCES", "0,7"}});
    const int32_t first = bench.open(0);
    const int32_t second = bench.open(0);
    const int32_t seven = bench.open(7);
    QCOMPARE(first, 0x5100);
    QCOMPARE(second, 0x15100);
    QCOMPARE(seven, 0x25107);
    QCOMPARE(bench.sim.closeDeviceInstance(first), 0);
    QCOMPARE(bench.open(0), 0x35100);
    // Closing one handle of an instance leaves another handle of the same instance working.
    QVERIFY(bench.sim.detectDevice(second) != 0);
    QCOMPARE(bench.writeBytes(second, bytes("02 80")), 2);
}

void tst_Simulator::defaultsReadBack_data() {
    registerColumns();
    // Each byte carries its register's index bits. These defaults read back exactly as written.
    QTest::newRow("eight-register")
        << bytes("02 20 4c 60 82 a0 cc e0") << QByteArray("02 20 4c 60 82 a0 cc e0");
    QTest::newRow("four-register") << bytes("02 20 48 60") << QByteArray("02 20 48 60");
    QTest::newRow("two-register 80") << bytes("02 80") << QByteArray("02 80");
    QTest::newRow("two-register dc") << bytes("02 dc") << QByteArray("02 dc");
}

void tst_Simulator::defaultsReadBack() {
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    Bench bench;
    QCOMPARE(bench.writeThenReadBack(written), expected);
}

// Register contents belong to the simulated board, not to the handle, so they outlast the close.
void tst_Simulator::registersSurviveCloseAndOpen() {
    Bench bench;
    int32_t handle = bench.open(0);
    QCOMPARE(bench.writeBytes(handle, bytes("02 34 5f 7b")), 4);
    QCOMPARE(bench.sim.closeDeviceInstance(handle), 0);
    handle = bench.open(0);
    QCOMPARE(bench.readHex(handle, 4), QByteArray("02 34 5f 7b"));
}

// The levels go in the first word, the lines to change in the second.
void tst_Simulator::ioPortsKeepTheirState() {
    Bench bench;
    Simulator &sim = bench.sim;
    const int32_t handle = bench.open(0);
    // Preset so that a getIoConfig that did not write would show.
    uint32_t value = 0xDEAD;
    QCOMPARE(sim.configIoPorts(handle, 0x00F0), 0);
    QCOMPARE(sim.getIoConfig(handle, &value), 0);
    QCOMPARE(value, 0x00F0u);

    // Worked example of levels and mask. 0xFF under mask 0x0F sets bits 0-3, giving 0x0F. Then
    // 0x00 under 0x03 clears bits 0-1, giving 0x0C. Then 0xA0 under 0xF0 sets bits 5 and 7, giving
    // 0xAC. The earlier configIoPorts(0xF0) does not limit which lines these writes change.
    QCOMPARE(sim.writeIoPorts(handle, 0xFF, 0x0F), 0);
    QCOMPARE(sim.readIoPorts(handle, &value), 0);
    QCOMPARE(value, 0x0Fu);
    QCOMPARE(sim.writeIoPorts(handle, 0x00, 0x03), 0);
    QCOMPARE(sim.writeIoPorts(handle, 0xA0, 0xF0), 0);
    QCOMPARE(sim.readIoPorts(handle, &value), 0);
    QCOMPARE(value, 0xACu);
}

void tst_Simulator::unknownHandlesFail_data() {
    QTest::addColumn<int32_t>("handle");
    QTest::newRow("zero") << int32_t{0};
    QTest::newRow("-1") << int32_t{-1};
    QTest::newRow("instance 1 never opened") << int32_t{0x5101};
    QTest::newRow("made up") << int32_t{123456};
    // Opened and closed by the test body before the checks, so this row is a handle that once was
    // valid.
    QTest::newRow("closed") << int32_t{0x5100};
}

void tst_Simulator::unknownHandlesFail() {
    QFETCH(int32_t, handle);
    Bench bench;
    Simulator &sim = bench.sim;
    // Opens and closes instance 0, so that 0x5100 has existed and is now closed.
    QCOMPARE(sim.closeDeviceInstance(bench.open(0)), 0); // 0x5100, closed
    // The record, word and text hold known values, so each failing call can be seen to leave its
    // output untouched.
    I2cTransfer record = makeRecord(2, bytes("02 80"));
    uint32_t word = 0x1234;
    char text[16] = "untouched";
    QCOMPARE(sim.detectDevice(handle), 0);
    QCOMPARE(sim.writeI2c(handle, &record), -1);
    QCOMPARE(sim.readI2c(handle, &record), -1);
    // The failed read neither cleared nor filled the record.
    QCOMPARE(hexText(dataOf(record, 2)), QByteArray("02 80"));
    QCOMPARE(sim.configIoPorts(handle, 1), -1);
    QCOMPARE(sim.writeIoPorts(handle, 1, 1), -1);
    QCOMPARE(sim.readIoPorts(handle, &word), -1);
    QCOMPARE(sim.getIoConfig(handle, &word), -1);
    QCOMPARE(word, 0x1234u);
    QCOMPARE(sim.getSerialId(handle, text, sizeof text), -1);
    QCOMPARE(QByteArray(text), QByteArray("untouched"));
    // -1 asks why the last open failed (none did: the text is empty);
    // anything else that is not an open handle fails.
    QCOMPARE(sim.readDebugBuffer(handle, text, sizeof text), handle == -1 ? 0 : -1);
    QCOMPARE(QByteArray(text), QByteArray(handle == -1 ? "" : "untouched"));
    QCOMPARE(sim.closeDeviceInstance(handle), -1);
}

void tst_Simulator::nullPointersFail() {
    Bench bench;
    Simulator &sim = bench.sim;
    // The handle is still open at the end, so none of these failures closed it.
    const int32_t handle = bench.open(0);
    char text[16] = {};
    QCOMPARE(sim.writeI2c(handle, nullptr), -1);
    QCOMPARE(sim.readI2c(handle, nullptr), -1);
    QCOMPARE(sim.readIoPorts(handle, nullptr), -1);
    QCOMPARE(sim.getIoConfig(handle, nullptr), -1);
    QCOMPARE(sim.getSerialId(handle, nullptr, 16), -1);
    QCOMPARE(sim.readDebugBuffer(handle, nullptr, 16), -1);
    QCOMPARE(sim.getDeviceCount(nullptr), -1);
    // Both the name pointer and the buffer pointer are checked, for getDeviceInfo as for
    // openDeviceBySerialId below.
    QCOMPARE(sim.getDeviceInfo(nullptr, 0, text, sizeof text), -1);
    QCOMPARE(sim.getDeviceInfo("Quillon", 0, nullptr, 16), -1);
    QCOMPARE(sim.openDeviceBySerialId(nullptr, "SIM-0000"), -1);
    QCOMPARE(sim.openDeviceBySerialId("Quillon", nullptr), -1);
    QCOMPARE(sim.closeDeviceInstance(handle), 0);
}

void tst_Simulator::byteCountsOutOfRangeFail_data() {
    QTest::addColumn<int>("count");
    // 0 is below any chip's count. 66 and 200 fit in the low count byte, and 65535 sets both count
    // bytes.
    QTest::newRow("0") << 0;
    QTest::newRow("66") << 66;
    QTest::newRow("200") << 200;
    QTest::newRow("65535") << 65535;
}

void tst_Simulator::byteCountsOutOfRangeFail() {
    QFETCH(int, count);
    Bench bench;
    const int32_t handle = bench.open(0);
    // The data is full of 0x7f, so the count is what the write is refused for, not missing data.
    I2cTransfer record = makeRecord(count, QByteArray(QUIL_I2C_MAX_DATA, '\x7f'));
    QCOMPARE(bench.sim.writeI2c(handle, &record), -1);
    record = makeRecord(count);
    QCOMPARE(bench.sim.readI2c(handle, &record), -1);
    // A refused read leaves the whole data area zero, not just the first count bytes.
    QCOMPARE(dataOf(record, QUIL_I2C_MAX_DATA), QByteArray(QUIL_I2C_MAX_DATA, '\0'));
}

void tst_Simulator::identification() {
    Bench bench;
    Simulator &sim = bench.sim;
    // 0x0100 is the version the simulator reports. The library test expects the same value from
    // QUIL_GetDllVersion.
    QCOMPARE(sim.getDllVersion(), 0x0100);
    QCOMPARE(sim.getDeviceCount("Quillon"), 1);
    QCOMPARE(sim.getDeviceCount("Other"), 0);

    char text[80] = {};
    QCOMPARE(sim.getDeviceInfo("Quillon", 0, text, sizeof text), 0);
    // QVERIFY2's message shows the info text when the serial is not in it.
    QVERIFY2(QByteArray(text).contains("SIM-0000"), text);
    QCOMPARE(sim.getDeviceInfo("Quillon", 1, text, sizeof text), -1);

    const int32_t handle = sim.openDeviceBySerialId("Quillon", "SIM-0000");
    QVERIFY(handle > 0);
    // Serials are SIM- and the instance in four digits, so SIM-0001 names instance 1, which the
    // default settings do not have.
    QCOMPARE(sim.openDeviceBySerialId("Quillon", "SIM-0001"), -1);
    QCOMPARE(sim.getSerialId(handle, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray("SIM-0000"));
    // No call on this handle failed, so its reason text is empty.
    QCOMPARE(sim.readDebugBuffer(handle, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray(""));
    QCOMPARE(sim.closeDeviceInstance(handle), 0);
}

void tst_Simulator::handleMinusOneSaysWhyTheLastOpenFailed_data() {
    QTest::addColumn<QStringList>("settings"); // KEY=VALUE
    QTest::addColumn<QString>("open");         // "instance N", "serial S", "name", "detect"
    QTest::addColumn<QString>("says");

    // Each row gives its settings as KEY=VALUE, the kind of open to make, and the text handle -1
    // must read afterwards.
    QTest::newRow("no adapter") << QStringList{"QUILLON_SIM_INSTANCES=none"} << "instance 0"
                                << "no simulated adapter: QUILLON_SIM_INSTANCES is none";
    QTest::newRow("another instance")
        << QStringList{"QUILLON_SIM_INSTANCES=0,1"} << "instance 7"
        << "no simulated adapter at instance 7: QUILLON_SIM_INSTANCES is 0,1";
    QTest::newRow("unplugged")
        << QStringList{"QUILLON_SIM_UNPLUG_AFTER=1"} << "instance 0"
        << "the simulated adapter is unplugged: QUILLON_SIM_UNPLUG_AFTER=1, and no "
           "QUILLON_SIM_REPLUG_AFTER plugs it in again";
    QTest::newRow("unplugged, replug set")
        << QStringList{"QUILLON_SIM_UNPLUG_AFTER=1", "QUILLON_SIM_REPLUG_AFTER=2s"} << "instance 0"
        << "the simulated adapter is unplugged: QUILLON_SIM_UNPLUG_AFTER=1, and "
           "QUILLON_SIM_REPLUG_AFTER=2s plugs it in again";
    // SIM-4 does not have four digits, so no serial can match it, and the text explains the serial
    // form.
    QTest::newRow("unknown serial")
        << QStringList{"QUILLON_SIM_INSTANCES=3"} << "serial SIM-4"
        << "no simulated adapter has serial \"SIM-4\": the serials are SIM- and the instance "
           "in four digits (QUILLON_SIM_INSTANCES is 3)";
    // SIM-0002 has the right form, so the reason names instance 2 instead.
    QTest::newRow("serial of an instance that does not answer")
        << QStringList{"QUILLON_SIM_INSTANCES=3"} << "serial SIM-0002"
        << "no simulated adapter at instance 2: QUILLON_SIM_INSTANCES is 3";
    QTest::newRow("wrong name") << QStringList{} << "name"
                                << "unknown adapter name \"quillon\"; the name is \"Quillon\"";
    // In the "detect" rows the open succeeds. The unplug comes at the third call (getDllVersion,
    // open, detect), and its reason is still what handle -1 reads.
    QTest::newRow("Detect after the unplug")
        << QStringList{"QUILLON_SIM_UNPLUG_AFTER=2"} << "detect"
        << "the simulated adapter was unplugged after this handle was opened "
           "(QUILLON_SIM_UNPLUG_AFTER=2): close the handle and open the instance again";
    // With UNPLUG_EVERY set and no UNPLUG_AFTER, the first unplug follows UNPLUG_EVERY calls, here
    // after call 2. Detect, the third call, finds it.
    QTest::newRow("Detect after an unplug of many")
        << QStringList{"QUILLON_SIM_UNPLUG_EVERY=2", "QUILLON_SIM_REPLUG_AFTER=1"} << "detect"
        << "the simulated adapter was unplugged after this handle was opened "
           "(QUILLON_SIM_UNPLUG_EVERY=2): close the handle and open the instance again";
    // UNPLUG_AFTER=1 unplugs after getDllVersion, so the open is the first call to find the
    // adapter gone. The text names every setting behind the unplug.
    QTest::newRow("unplugged, the first of many")
        << QStringList{"QUILLON_SIM_UNPLUG_AFTER=1", "QUILLON_SIM_UNPLUG_EVERY=1000",
                       "QUILLON_SIM_REPLUG_AFTER=10"}
        << "instance 0"
        << "the simulated adapter is unplugged: QUILLON_SIM_UNPLUG_AFTER=1, "
           "QUILLON_SIM_UNPLUG_EVERY=1000, and QUILLON_SIM_REPLUG_AFTER=10 plugs it in again";
    QTest::newRow("the open succeeded") << QStringList{} << "instance 0"
                                        << "";
}

// Handle -1, what a failed open returns, reads why the last open failed,
// naming the setting; the open that succeeds leaves nothing to explain.
void tst_Simulator::handleMinusOneSaysWhyTheLastOpenFailed() {
    QFETCH(QStringList, settings);
    QFETCH(QString, open);
    QFETCH(QString, says);
    Settings chosen;
    // applySetting returns an empty string when it accepts a value. A row setting it rejects fails
    // the test here instead of changing what the open sees.
    for (const QString &setting : settings) {
        QVERIFY(applySetting(chosen, setting.section('=', 0, 0).toStdString(),
                             setting.section('=', 1).toStdString())
                    .empty());
    }
    // Built with the Simulator's default warning sink and clock. The rows count calls, so the
    // clock is never moved.
    Simulator sim(chosen);
    const QStringList words = open.split(' ');
    int32_t handle = -1;
    // This is call 1 in every row, so an UNPLUG_AFTER of 1 or 2 lands at a known call.
    QCOMPARE(sim.getDllVersion(), 0x0100); // the call before an unplug
    if (words[0] == "instance") {
        handle = sim.openDeviceInstance("Quillon", words[1].toUInt());
    } else if (words[0] == "serial") {
        handle = sim.openDeviceBySerialId("Quillon", qPrintable(words[1]));
    } else if (words[0] == "name") {
        handle = sim.openDeviceInstance("quillon", 0);
    } else {
        const int32_t opened = sim.openDeviceInstance("Quillon", 0);
        QCOMPARE(sim.detectDevice(opened), 0);
        QCOMPARE(sim.closeDeviceInstance(opened), 0);
    }
    // handle stays -1 in the "detect" rows too, where the open went into a local. Those rows also
    // expect a text, so the check holds.
    QCOMPARE(handle == -1, !says.isEmpty());
    // Starts as "untouched", so the empty expected text proves the buffer was written.
    char text[256] = "untouched";
    QCOMPARE(sim.readDebugBuffer(-1, text, sizeof text), 0);
    QCOMPARE(QString::fromUtf8(text), says);
}

void tst_Simulator::eachHandleSaysWhyItsCallFailed_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("says");

    QTest::newRow("no board") << "QUILLON_SIM_BOARD=absent" << 0x10 << 8
                              << "nothing acknowledges: no board on the simulated adapter "
                                 "(QUILLON_SIM_BOARD is absent)";
    QTest::newRow("another address") << "" << 0x11 << 8
                                     << "nothing acknowledges at address 0x11: the board's chip "
                                        "is at 0x10";
    // 3 bytes matches none of the chip families (8, 4 and 2 bytes) while QUILLON_SIM_CHIP is auto.
    QTest::newRow("no chip of that length")
        << "" << 0x10 << 3
        << "no chip answers a 3-byte transfer: the board's chips take 8, 4 or 2 bytes "
           "(QUILLON_SIM_CHIP is auto)";
    QTest::newRow("short read") << "QUILLON_SIM_SHORT_READ=2" << 0x10 << 8
                                << "a read of 8 bytes returned 2: QUILLON_SIM_SHORT_READ is 2";
    // The two opens are calls 1 and 2, so the read, call 3, is the first call after the unplug.
    QTest::newRow("unplugged")
        << "QUILLON_SIM_UNPLUG_AFTER=2" << 0x10 << 8
        << "the simulated adapter was unplugged after this handle was opened "
           "(QUILLON_SIM_UNPLUG_AFTER=2): close the handle and open the instance again";
}

// Each handle reads why its own last call failed, also once its adapter has
// gone; a second handle's failures never show there.
void tst_Simulator::eachHandleSaysWhyItsCallFailed() {
    QFETCH(QString, setting);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QString, says);
    Settings chosen;
    // An empty setting column means the default settings.
    if (!setting.isEmpty()) {
        QVERIFY(applySetting(chosen, setting.section('=', 0, 0).toStdString(),
                             setting.section('=', 1).toStdString())
                    .empty());
    }
    Simulator sim(chosen);
    const int32_t handle = sim.openDeviceInstance("Quillon", 0);
    // A second handle on the same instance, which never makes a failing call.
    const int32_t other = sim.openDeviceInstance("Quillon", 0);
    I2cTransfer record = makeRecord(count, {}, static_cast<quint8>(address));
    // A short read counts as a failed call here: 2 of 8 returns 2, which is not count.
    QVERIFY(sim.readI2c(handle, &record) != count);
    char text[256] = "untouched";
    QCOMPARE(sim.readDebugBuffer(handle, text, sizeof text), 0);
    QCOMPARE(QString::fromUtf8(text), says);
    QCOMPARE(sim.readDebugBuffer(other, text, sizeof text), 0);
    // The failure on the first handle left the second handle's text empty.
    QCOMPARE(QByteArray(text), QByteArray());
}

void tst_Simulator::textIsCutToTheBuffer_data() {
    QTest::addColumn<uint>("bufferSize");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("text");
    // A zero-size buffer has no room even for the terminator, so the call fails and writes
    // nothing.
    QTest::newRow("no room") << 0u << -1 << QByteArray("");
    QTest::newRow("terminator only") << 1u << 0 << QByteArray("");
    // Four bytes hold three characters and the terminator, giving "SIM".
    QTest::newRow("cut") << 4u << 0 << QByteArray("SIM");
    // Nine bytes hold "SIM-0000" (eight characters) and its terminator exactly.
    QTest::newRow("exact") << 9u << 0 << QByteArray("SIM-0000");
    QTest::newRow("roomy") << 32u << 0 << QByteArray("SIM-0000");
}

void tst_Simulator::textIsCutToTheBuffer() {
    QFETCH(uint, bufferSize);
    QFETCH(int, result);
    QFETCH(QByteArray, text);
    Bench bench;
    const int32_t handle = bench.open(0);
    // 40 bytes of '#', so both the written text and the untouched tail can be checked.
    QByteArray buffer(40, '#');
    QCOMPARE(bench.sim.getSerialId(handle, buffer.data(), bufferSize), result);
    // Only a call that succeeded wrote a terminator. For size 0, all 40 bytes must still be '#'.
    if (result == 0) {
        QCOMPARE(QByteArray(buffer.constData()), text);
    }
    // Nothing written past the buffer.
    QCOMPARE(buffer.mid(bufferSize), QByteArray(40 - static_cast<int>(bufferSize), '#'));
}

// ---------------------------------------------------------------------------
// The chip's registers. Every row starts from a board in its power-on state.

void tst_Simulator::powerOnState_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    // SR1 and SR5 of the eight-register chip power on with bit 1 set (02 and 82). The other
    // registers hold only their index bits.
    QTest::newRow("eight-register") << 8 << QByteArray("02 20 40 60 82 a0 c0 e0");
    QTest::newRow("four-register") << 4 << QByteArray("02 20 40 60");
    // The two-register chip's register is picked by the top bit, so at power on SR1 reads 00 and
    // SR2 reads 80.
    QTest::newRow("two-register") << 2 << QByteArray("00 80");
}

void tst_Simulator::powerOnState() {
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    Bench bench;
    QCOMPARE(bench.readHex(bench.open(0), count), expected);
}

// A byte lands in the register named by its own index bits, whatever its
// position in the transfer.
void tst_Simulator::bytesGoWhereTheirIndexBitsPoint_data() {
    registerColumns();
    // 0x2c has index bits 001, so it lands in SR2 although it is the first byte. The zero bytes
    // name SR1, whose bits take no write on this chip.
    QTest::newRow("eight: SR2 byte first")
        << bytes("2c 00 00 00 00 00 00 00") << QByteArray("02 2c 40 60 82 a0 c0 e0");
    // 0x24 and 0x28 both name SR2, and the later byte, 0x28, is kept.
    QTest::newRow("eight: last byte for a register wins")
        << bytes("24 28 00 00 00 00 00 00") << QByteArray("02 28 40 60 82 a0 c0 e0");
    // Trace of the reversed row: 0xec (index 111) goes to SR8, 0x6c (011) to SR4, 0x3c (001) to
    // SR2, and 0x02 to SR1. 0x90 lands in SR5, whose bits take no write, so SR5 still reads 82.
    QTest::newRow("eight: reversed")
        << bytes("ec c4 a8 90 6c 5f 3c 02") << QByteArray("02 3c 5f 6c 82 a8 c4 ec");
    QTest::newRow("four: reversed") << bytes("6f 5f 3f 1f") << QByteArray("02 3c 5f 6f");
    // The four-register chip has no SR5 to SR8, so bytes with index bits 100 to 111 are dropped
    // and the power-on values stay.
    QTest::newRow("four: SR5..SR8 do not exist")
        << bytes("8f bf df ff") << QByteArray("02 20 40 60");
    // The top bit picks the register: 0x7e (top bit 0) goes to SR1 and 0xfc (top bit 1) goes to
    // SR2.
    QTest::newRow("two: SR2 byte first") << bytes("fc 7e") << QByteArray("7e fc");
    // 0x10 and 0x0c both name SR1. The later one, 0x0c, is kept, and SR2 stays at 80.
    QTest::newRow("two: both for SR1") << bytes("10 0c") << QByteArray("0c 80");
}

void tst_Simulator::bytesGoWhereTheirIndexBitsPoint() {
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    Bench bench;
    QCOMPARE(bench.writeThenReadBack(written), expected);
}

// Every field bit set, then every field bit clear: the status flags keep the
// board's state either way.
void tst_Simulator::statusBitsAreReadOnly_data() {
    registerColumns();
    // Worked example for SR2: 0x3f has field bits 0-4 set, but only bits 2-4 take a write, so 0x20
    // | 0x1c reads 0x3c. SR1 and SR5 keep 02 and 82 whatever is written.
    QTest::newRow("eight: ones") << bytes("1f 3f 5f 7f 9f bf df ff")
                                 << QByteArray("02 3c 5f 7f 82 bc df ff");
    QTest::newRow("eight: zeros") << bytes("00 20 40 60 80 a0 c0 e0")
                                  << QByteArray("02 20 40 60 82 a0 c0 e0");
    QTest::newRow("four: ones") << bytes("1f 3f 5f 7f") << QByteArray("02 3c 5f 7f");
    QTest::newRow("four: zeros") << bytes("00 20 40 60") << QByteArray("02 20 40 60");
    // On the two-register chip, bit 0 of SR1 and bits 0-1 of SR2 take no write, so 7f reads back
    // as 7e and ff as fc.
    QTest::newRow("two: ones") << bytes("7f ff") << QByteArray("7e fc");
    QTest::newRow("two: zeros") << bytes("00 80") << QByteArray("00 80");
}

void tst_Simulator::statusBitsAreReadOnly() {
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    Bench bench;
    QCOMPARE(bench.writeThenReadBack(written), expected);
}

void tst_Simulator::eachAdapterHasItsOwnBoard() {
    QStringList instances;
    // Instances 0 to 63, with one adapter and one board each.
    for (int i = 0; i < 64; ++i) {
        instances << QString::number(i);
    }
    Bench bench({{"QUILLON_SIM_INSTANCES", instances.join(',').toStdString()}});
    const int32_t first = bench.open(3);
    const int32_t second = bench.open(63);
    QVERIFY(first > 0 && second > 0 && first != second);
    QCOMPARE(bench.writeBytes(first, bytes("02 3c 5f 7f 82 bc df ff")), 8);
    // A write through instance 3 leaves instance 63's board at power-on.
    QCOMPARE(bench.readHex(second, 8), QByteArray("02 20 40 60 82 a0 c0 e0"));
    QCOMPARE(bench.readHex(first, 8), QByteArray("02 3c 5f 7f 82 bc df ff"));
    QCOMPARE(bench.sim.getDeviceCount("Quillon"), 64);
}

// Anything the chip does not acknowledge fails and changes nothing.
void tst_Simulator::transferAcceptance_data() {
    QTest::addColumn<quint8>("type");
    QTest::addColumn<quint8>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("8 bytes") << quint8{0} << kChipAddress << 8 << true;
    QTest::newRow("4 bytes") << quint8{0} << kChipAddress << 4 << true;
    QTest::newRow("2 bytes") << quint8{0} << kChipAddress << 2 << true;
    QTest::newRow("address 0x11") << quint8{0} << quint8{0x11} << 8 << false;
    // 0x20 is 0x10 shifted into the 8-bit form. Only the 7-bit 0x10 is acknowledged.
    QTest::newRow("8-bit address form 0x20") << quint8{0} << quint8{0x20} << 8 << false;
    QTest::newRow("address 0") << quint8{0} << quint8{0x00} << 8 << false;
    QTest::newRow("type 1") << quint8{1} << kChipAddress << 8 << false;
    QTest::newRow("no chip has 1 register") << quint8{0} << kChipAddress << 1 << false;
    QTest::newRow("no chip has 3 registers") << quint8{0} << kChipAddress << 3 << false;
    QTest::newRow("no chip has 65 registers") << quint8{0} << kChipAddress << 65 << false;
}

void tst_Simulator::transferAcceptance() {
    QFETCH(quint8, type);
    QFETCH(quint8, address);
    QFETCH(int, count);
    QFETCH(bool, accepted);
    Bench bench;
    const int32_t handle = bench.open(0);
    // Every byte sets every field bit of the register it names.
    I2cTransfer record = makeRecord(count, bytes("3f 1f 5f 7f 9f bf df ff").repeated(9), address);
    record.transferType = type;
    // Nonzero values, to show that the memory address is ignored. The type, slave address and
    // count decide acceptance.
    record.memoryAddress[0] = 0x34; // not looked at
    record.memoryAddress[1] = 0x12;
    QCOMPARE(bench.sim.writeI2c(handle, &record), accepted ? count : -1);

    record = makeRecord(count, {}, address);
    record.transferType = type;
    QCOMPARE(bench.sim.readI2c(handle, &record), accepted ? count : -1);
    // A refused read leaves the data area zero.
    if (!accepted) {
        QCOMPARE(dataOf(record, QUIL_I2C_MAX_DATA), QByteArray(QUIL_I2C_MAX_DATA, '\0'));
    }
    // Only an accepted 8-byte write changes the eight-register chip. 4- and 2-byte transfers reach
    // other chip families, so an 8-byte read still finds power-on values after them.
    QCOMPARE(bench.readHex(handle, 8), accepted && count == 8
                                           ? QByteArray("02 3c 5f 7f 82 bc df ff")
                                           : QByteArray("02 20 40 60 82 a0 c0 e0"));
}

// ---------------------------------------------------------------------------
// Bench settings.

// SR3 has no status bits, so its value must not show.
void tst_Simulator::statusFlagsShowAndStayPut_data() {
    registerColumns();
    // Worked example with SR1=0x1D, sr2=3, SR5=0 and SR6=0x01. SR1 reads 1d whatever is written.
    // SR2's 20 gains bits 0-1 and reads 23. SR5's power-on bit 1 is replaced by 0, so it reads 80.
    // SR6's a0 becomes a1. SR3=0xFF changes nothing.
    QTest::newRow("eight: zeros") << bytes("00 20 40 60 80 a0 c0 e0")
                                  << QByteArray("1d 23 40 60 80 a1 c0 e0");
    QTest::newRow("eight: ones") << bytes("1f 3f 5f 7f 9f bf df ff")
                                 << QByteArray("1d 3f 5f 7f 80 bd df ff");
    QTest::newRow("four: zeros") << bytes("00 20 40 60") << QByteArray("1d 23 40 60");
    QTest::newRow("four: ones") << bytes("1f 3f 5f 7f") << QByteArray("1d 3f 5f 7f");
    // On the two-register chip the flags fill SR1 bit 0 (from 0x1D) and SR2 bits 0-1 (from 3), so
    // 00 80 reads back as 01 83.
    QTest::newRow("two: zeros") << bytes("00 80") << QByteArray("01 83");
    QTest::newRow("two: ones") << bytes("7f ff") << QByteArray("7f ff");
}

void tst_Simulator::statusFlagsShowAndStayPut() {
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    // Register names are matched without regard to case ("sr2"), and a space after a comma is
    // allowed.
    Bench bench({{"QUILLON_SIM_STATUS", "SR1=0x1D, sr2=3,SR3=0xFF,SR5=0,SR6=0x01"}});
    QCOMPARE(bench.writeThenReadBack(written), expected);
}

// The four-register chip is fitted whatever the byte count.
void tst_Simulator::fixedChipWhateverTheCount_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("2: SR1, SR2") << 2 << QByteArray("02 20");
    // A 3-byte read, refused while the chip follows the count, is accepted once the chip is fixed.
    QTest::newRow("3") << 3 << QByteArray("02 20 4c");
    QTest::newRow("4: every register") << 4 << QByteArray("02 20 4c 60");
    // Eight bytes read from a four-register chip give SR1 to SR4 twice.
    QTest::newRow("8: wraps to SR1") << 8 << QByteArray("02 20 4c 60 02 20 4c 60");
}

void tst_Simulator::fixedChipWhateverTheCount() {
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    Bench bench({{"QUILLON_SIM_CHIP", "4"}});
    const int32_t handle = bench.open(0);
    // An eight-register program's defaults: the SR5..SR8 bytes find no register.
    QCOMPARE(bench.writeBytes(handle, bytes("02 20 4c 60 82 a0 cc e0")), 8);
    QCOMPARE(bench.readHex(handle, count), expected);
}

// The adapter is plugged in but no board hangs off it.
void tst_Simulator::boardAbsentAcknowledgesNothing_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("8") << 8;
    QTest::newRow("4") << 4;
    QTest::newRow("2") << 2;
}

void tst_Simulator::boardAbsentAcknowledgesNothing() {
    QFETCH(int, count);
    Bench bench({{"QUILLON_SIM_BOARD", "absent"}});
    const int32_t handle = bench.open(0);
    QVERIFY(handle > 0);
    // The adapter still answers detect; only the I2C transfers fail.
    QVERIFY(bench.sim.detectDevice(handle) != 0);
    I2cTransfer record = makeRecord(count, bytes("02 20 4c 60 82 a0 cc e0"));
    QCOMPARE(bench.sim.writeI2c(handle, &record), -1);
    record = makeRecord(count);
    QCOMPARE(bench.sim.readI2c(handle, &record), -1);
    // The refused read leaves the data zero.
    QCOMPARE(dataOf(record, QUIL_I2C_MAX_DATA), QByteArray(QUIL_I2C_MAX_DATA, '\0'));
    QCOMPARE(bench.sim.closeDeviceInstance(handle), 0);
}

void tst_Simulator::boardAbsentKeepsThePorts() {
    Bench bench({{"QUILLON_SIM_BOARD", "absent"}});
    const int32_t handle = bench.open(0);
    uint32_t state = 0;
    // The I/O ports belong to the adapter, so they work without a board.
    QCOMPARE(bench.sim.writeIoPorts(handle, 0x5, 0xF), 0);
    QCOMPARE(bench.sim.readIoPorts(handle, &state), 0);
    QCOMPARE(state, 0x5u);
}

// No adapter answers at all.
void tst_Simulator::noInstancesNothingOpens_data() {
    QTest::addColumn<QString>("instances");
    QTest::newRow("none") << "none";
    // An empty list means no instances, the same as "none".
    QTest::newRow("empty list") << "";
}

void tst_Simulator::noInstancesNothingOpens() {
    QFETCH(QString, instances);
    Bench bench({{"QUILLON_SIM_INSTANCES", instances.toStdString()}});
    // Tries every instance a handle can name, 0 to 255.
    for (uint32_t instance = 0; instance < 256; ++instance) {
        QCOMPARE(bench.open(instance), -1);
    }
    QCOMPARE(bench.sim.openDeviceBySerialId("Quillon", "SIM-0000"), -1);
    QCOMPARE(bench.sim.getDeviceCount("Quillon"), 0);
}

void tst_Simulator::onlyInstanceFiveOpens_data() {
    QTest::addColumn<uint>("instance");
    QTest::addColumn<bool>("opens");
    for (uint instance = 0; instance <= 6; ++instance) {
        QTest::addRow("instance %u", instance) << instance << (instance == 5);
    }
}

void tst_Simulator::onlyInstanceFiveOpens() {
    QFETCH(uint, instance);
    QFETCH(bool, opens);
    Bench bench({{"QUILLON_SIM_INSTANCES", "5"}});
    const int32_t handle = bench.open(instance);
    // 0x5105 is 0x5100 plus instance 5, with sequence 0.
    QCOMPARE(handle, opens ? 0x5105 : -1);
    if (opens) {
        // Reads the four-register power-on values, showing that the board behind instance 5
        // answers.
        QCOMPARE(bench.readHex(handle, 4), QByteArray("02 20 40 60"));
    }
}

void tst_Simulator::onlyInstanceFiveIdentifies() {
    Bench bench({{"QUILLON_SIM_INSTANCES", "5"}});
    QCOMPARE(bench.sim.getDeviceCount("Quillon"), 1);
    // SIM-0005 is instance 5's serial, the only one present.
    const int32_t handle = bench.sim.openDeviceBySerialId("Quillon", "SIM-0005");
    QVERIFY(handle > 0);
    char serial[16] = {};
    QCOMPARE(bench.sim.getSerialId(handle, serial, sizeof serial), 0);
    QCOMPARE(QByteArray(serial), QByteArray("SIM-0005"));
}

// Unplugged after 6 calls, back after 4 more. Every call counts, so this test
// makes its calls one by one, numbered.
void tst_Simulator::unplugAndReplugByCalls() {
    // Every simulator entry point counts as one call, failed calls included. readHex and
    // writeBytes each make one transfer call.
    Bench bench({{"QUILLON_SIM_UNPLUG_AFTER", "6"}, {"QUILLON_SIM_REPLUG_AFTER", "4"}});
    Simulator &sim = bench.sim;
    uint32_t state = 0;
    const int32_t handle = bench.open(0); // 1
    QVERIFY(handle > 0);
    QCOMPARE(bench.writeBytes(handle, bytes("02 3c 5f 7f 82 bc df ff")), 8);   // 2
    QVERIFY(sim.detectDevice(handle) != 0);                                    // 3
    QCOMPARE(sim.writeIoPorts(handle, 0x5, 0xF), 0);                           // 4
    QCOMPARE(bench.readHex(handle, 8), QByteArray("02 3c 5f 7f 82 bc df ff")); // 5
    QVERIFY(sim.detectDevice(handle) != 0);                                    // 6

    // Unplugged.
    QCOMPARE(sim.detectDevice(handle), 0);                  // 7
    QCOMPARE(bench.writeBytes(handle, bytes("02 80")), -1); // 8
    QCOMPARE(sim.readIoPorts(handle, &state), -1);          // 9
    // With REPLUG_AFTER=4, calls 7 to 10 find the adapter gone, so the failed open is call 10.
    QCOMPARE(bench.open(0), -1);                            // 10

    // Plugged in again: the old handle stays dead, a new one works and finds
    // the board in its power-on state.
    QCOMPARE(sim.detectDevice(handle), 0); // 11
    const int32_t again = bench.open(0);   // 12
    QVERIFY(again > 0);
    QVERIFY(again != handle);
    QVERIFY(sim.detectDevice(again) != 0);                                    // 13
    QCOMPARE(bench.readHex(again, 8), QByteArray("02 20 40 60 82 a0 c0 e0")); // 14
    QCOMPARE(sim.readIoPorts(again, &state), 0);                              // 15
    // The I/O port levels written at call 4 are gone as well.
    QCOMPARE(state, 0u);
    // Closing the dead handle still succeeds.
    QCOMPARE(sim.closeDeviceInstance(handle), 0); // 16
    QCOMPARE(sim.closeDeviceInstance(again), 0);  // 17
}

// Unplugged 30 ms after the first call, back 30 ms after that moment, even
// when no call came in between to see the unplug happen on time.
void tst_Simulator::unplugAndReplugByTime() {
    // The 30 ms times are counted from the first call, not from the clock's epoch.
    Bench bench({{"QUILLON_SIM_UNPLUG_AFTER", "30ms"}, {"QUILLON_SIM_REPLUG_AFTER", "30ms"}});
    Simulator &sim = bench.sim;
    bench.now += 1h; // the clock starts at the first call, not at zero
    const int32_t handle = bench.open(0);
    QVERIFY(handle > 0);
    bench.now += 29ms;
    QVERIFY(sim.detectDevice(handle) != 0);
    // The clock jumped from 29 ms to 50 ms with no call at 30 ms, yet detect sees the unplug.
    bench.now += 21ms; // 50 ms: unplugged since 30 ms
    QCOMPARE(sim.detectDevice(handle), 0);
    bench.now += 9ms; // 59 ms
    QCOMPARE(bench.open(0), -1);
    // Back at 30 ms + 30 ms = 60 ms.
    bench.now += 1ms; // 60 ms: back
    const int32_t again = bench.open(0);
    QVERIFY(again > 0);
    QVERIFY(sim.detectDevice(again) != 0);
    QCOMPARE(sim.detectDevice(handle), 0);
    // It happens once.
    bench.now += 1h;
    // Without UNPLUG_EVERY there is only one unplug.
    QVERIFY(sim.detectDevice(again) != 0);
}

// Replugged at once: the adapter answers again, but open handles are dead.
void tst_Simulator::replugAtOnceIsAGlitch() {
    // The open is call 1 and the write is call 2, so the unplug comes before call 3.
    Bench bench({{"QUILLON_SIM_UNPLUG_AFTER", "2"}, {"QUILLON_SIM_REPLUG_AFTER", "0"}});
    const int32_t handle = bench.open(0);
    QCOMPARE(bench.writeBytes(handle, bytes("02 3c 5f 7f")), 4);
    // The adapter answers again at once, but this handle was opened before the unplug.
    QCOMPARE(bench.sim.detectDevice(handle), 0);
    const int32_t again = bench.open(0);
    QVERIFY(again > 0);
    // The unplug also reset the board, so the write made at call 2 is gone.
    QCOMPARE(bench.readHex(again, 4), QByteArray("02 20 40 60"));
}

void tst_Simulator::unplugEveryRepeats_data() {
    QTest::addColumn<QStringList>("settings"); // KEY=VALUE, QUILLON_SIM_ left off
    QTest::addColumn<QString>("outages");      // "from-to" of each, in ms or call numbers

    // By time: the adapter is asked once a millisecond for a second.
    QTest::newRow("every 100 ms for 30 ms")
        << QStringList{"UNPLUG_EVERY=100ms", "REPLUG_AFTER=30ms"}
        << "100-130 200-230 300-330 400-430 500-530 600-630 700-730 800-830 900-930";
    // The first unplug, at 50 ms, lasts 100 ms, to 150. The next comes 300 ms after the previous
    // unplug began, at 350, then at 650 and 950. The last is still going when the loop ends at
    // 999, so it has no end.
    QTest::newRow("the first at UNPLUG_AFTER, then every 300 ms")
        << QStringList{"UNPLUG_AFTER=50ms", "UNPLUG_EVERY=300ms", "REPLUG_AFTER=100ms"}
        << "50-150 350-450 650-750 950-";
    // UNPLUG_AFTER counts calls here while the other settings are times. Call 101 falls at step
    // 100, so the outages run 100-200 and then recur every 300 ms from there.
    QTest::newRow("the first after 100 calls, then every 300 ms")
        << QStringList{"UNPLUG_AFTER=100", "UNPLUG_EVERY=300ms", "REPLUG_AFTER=100ms"}
        << "100-200 400-500 700-800";
    // By calls: the adapter is asked a thousand times; calls are numbered from 1.
    QTest::newRow("every 200 calls for 50")
        << QStringList{"UNPLUG_EVERY=200", "REPLUG_AFTER=50"} << "201-251 401-451 601-651 801-851";
    // After call 10 the adapter goes: call 11 finds it gone, and call 12 finds it back since
    // REPLUG_AFTER=1. The next outages come every 300 calls from 11.
    QTest::newRow("the first after 10 calls, then every 300")
        << QStringList{"UNPLUG_AFTER=10", "UNPLUG_EVERY=300", "REPLUG_AFTER=1"}
        << "11-12 311-312 611-612 911-912";
    // Without UNPLUG_EVERY, once.
    QTest::newRow("once") << QStringList{"UNPLUG_AFTER=100ms", "REPLUG_AFTER=30ms"} << "100-130";
}

// QUILLON_SIM_UNPLUG_EVERY: the first unplug at UNPLUG_AFTER (or at
// UNPLUG_EVERY), then one every UNPLUG_EVERY from the one before, each
// REPLUG_AFTER long, for as long as the process asks.
void tst_Simulator::unplugEveryRepeats() {
    QFETCH(QStringList, settings);
    QFETCH(QString, outages);
    std::vector<std::pair<std::string, std::string>> values;
    bool byTime = false;
    for (const QString &setting : settings) {
        // The table leaves QUILLON_SIM_ off the keys, so it is added here.
        values.emplace_back("QUILLON_SIM_" + setting.section('=', 0, 0).toStdString(),
                            setting.section('=', 1).toStdString());
        // A value ending in s ("ms" or "s") makes the row count time. Steps are then recorded as
        // milliseconds from 0 instead of call numbers from 1.
        byTime = byTime || setting.endsWith('s');
    }
    Warnings warnings;
    Clock::time_point now{};
    // The settings are built with the Warnings sink, so a rejected row value shows in the check
    // below. The Simulator's own warnings go to warnOnStderr.
    Simulator sim(
        makeSettings({}, {}, SettingValues(values.begin(), values.end()), warnings.sink()),
        warnOnStderr, [&now] { return now; });
    // Every row's settings must be accepted, or the outages would follow the defaults.
    QCOMPARE(warnings.lines, QStringList());
    QStringList seen;
    bool plugged = true;
    for (int step = 0; step < 1000; ++step) {
        // By time, the first call is at 0 ms; by calls, it is call 1.
        const int at = byTime ? step : step + 1;
        // One call per millisecond: step n is at n ms.
        now = Clock::time_point{} + std::chrono::milliseconds(step);
        // getDeviceCount gives 1 while the single default adapter answers and 0 while it is
        // unplugged, so each call both counts and samples.
        const bool answers = sim.getDeviceCount("Quillon") == 1;
        // Only changes are recorded. An unplug opens an entry "at-", and the replug completes the
        // last entry with its number.
        if (answers != plugged) {
            if (answers) {
                seen.last() += QString::number(at);
            } else {
                seen << QString::number(at) + '-';
            }
            plugged = answers;
        }
    }
    QCOMPARE(seen.join(' '), outages);
}

// The schedule is kept however the calls fall: a call after several periods
// finds its handle dead (and the board powered down) even when no call saw
// the outages, and the next unplug comes on time.
void tst_Simulator::unplugEveryKeepsItsPeriodBetweenCalls() {
    // With UNPLUG_AFTER not set, the first unplug comes one UNPLUG_EVERY after the first call.
    Bench bench({{"QUILLON_SIM_UNPLUG_EVERY", "100ms"}, {"QUILLON_SIM_REPLUG_AFTER", "30ms"}});
    Simulator &sim = bench.sim;
    bench.now += 1h; // the schedule starts at the first call
    const int32_t handle = bench.open(0);
    QCOMPARE(bench.writeBytes(handle, bytes("02 3c 5f 7f")), 4);
    // The outages at 100, 200, 300, 400 and 500 ms have each lasted 30 ms. At 550 the adapter
    // answers, but this handle was opened before them.
    bench.now += 550ms; // five outages have come and gone
    QCOMPARE(sim.detectDevice(handle), 0);
    const int32_t again = bench.open(0);
    QVERIFY(again > 0);
    // The outages took the board's power, so the 4-byte write is gone.
    QCOMPARE(bench.readHex(again, 4), QByteArray("02 20 40 60"));
    bench.now += 49ms; // 599 ms
    QVERIFY(sim.detectDevice(again) != 0);
    bench.now += 1ms; // 600 ms: the sixth
    QCOMPARE(sim.detectDevice(again), 0);
    bench.now += 29ms;
    QCOMPARE(bench.open(0), -1);
    bench.now += 1ms; // 630 ms: back
    QVERIFY(bench.open(0) > 0);
    // Late calls do not shift it: 2 h on, in the middle of an outage.
    bench.now += 2h - 20ms; // 2 h 610 ms
    QCOMPARE(bench.open(0), -1);
    // At 2 h 630 ms that outage is over.
    bench.now += 20ms;
    QVERIFY(bench.open(0) > 0);
}

// Reads come back short; writes are not affected.
void tst_Simulator::shortReadsStopEarly_data() {
    QTest::addColumn<int>("shortCount");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("registers");
    for (const int shortCount : {3, 0}) {
        // Each row's registers are the chip's power-on values, which a full read would return.
        QTest::addRow("%d of 8", shortCount) << shortCount << 8 << bytes("02 20 40 60 82 a0 c0 e0");
        QTest::addRow("%d of 4", shortCount) << shortCount << 4 << bytes("02 20 40 60");
        QTest::addRow("%d of 2", shortCount) << shortCount << 2 << bytes("00 80");
    }
}

void tst_Simulator::shortReadsStopEarly() {
    QFETCH(int, shortCount);
    QFETCH(int, count);
    QFETCH(QByteArray, registers);
    Bench bench({{"QUILLON_SIM_SHORT_READ", std::to_string(shortCount)}});
    const int32_t handle = bench.open(0);
    // A short-read limit above the count changes nothing. With a limit of 0 the read returns 0
    // bytes.
    const int filled = std::min(shortCount, count);
    I2cTransfer record = makeRecord(count);
    // The result is the number of bytes filled, not the count asked for.
    QCOMPARE(bench.sim.readI2c(handle, &record), filled);
    // The bytes past the short count stay zero.
    QCOMPARE(hexText(dataOf(record, QUIL_I2C_MAX_DATA)),
             hexText(registers.left(filled) + QByteArray(QUIL_I2C_MAX_DATA - filled, '\0')));
    // The same register bytes still write at the full count.
    QCOMPARE(bench.writeBytes(handle, registers), count);
}

// ---------------------------------------------------------------------------
// The trace file: one line per call, written at once.

namespace {

// Empty lines are dropped, so a trailing newline adds no entry. A file that cannot be opened gives
// one line saying so, which fails any comparison with expected lines.
QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {"cannot read " + path};
    }
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

void tst_Simulator::traceHasOneLinePerCall() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("trace.log");
    Bench bench({{"QUILLON_SIM_TRACE", path.toStdString()}});
    Simulator &sim = bench.sim;
    const int32_t handle = bench.open(0);
    QCOMPARE(handle, 0x5100);
    bench.now += 1ms;
    QCOMPARE(bench.writeBytes(handle, bytes("02 20 4c 60 82 a0 cc e0")), 8);
    bench.now += 1ms;
    QCOMPARE(bench.readHex(handle, 2), QByteArray("00 80"));
    // A call on an unknown handle is traced and numbered like any other.
    QCOMPARE(sim.detectDevice(0x1234), 0);
    // 1.5 ms after the +2 ms mark the trace prints +3 ms: elapsed time is cut to whole
    // milliseconds.
    bench.now += 1500us;
    QCOMPARE(sim.writeIoPorts(handle, 0x5, 0xF), 0);
    QCOMPARE(sim.writeI2c(handle, nullptr), -1);
    QCOMPARE(sim.closeDeviceInstance(handle), 0);

    QStringList lines = fileLines(path);
    QVERIFY(!lines.isEmpty());
    // The first line marks the start and names the process id, which differs from run to run. It
    // is matched by pattern and then removed.
    QVERIFY2(QRegularExpression(R"(^-- quillon-sim started, pid \d+$)").match(lines[0]).hasMatch(),
             qPrintable(lines[0]));
    lines.removeFirst();
    // A record prints six bytes of its fields, a bar, then only count data bytes. A read shows the
    // record it was given and, after the result, the record it returned. Hex in the trace is upper
    // case.
    const QStringList expected = {
        R"(#1 +0ms QUIL_OpenDeviceInstance(name="Quillon", instance=0) -> 0x5100)",
        "#2 +1ms QUIL_WriteI2c(handle=0x5100, record=00 10 00 00 08 00 | 02 20 4C 60 82 A0 CC E0) "
        "-> 8",
        "#3 +2ms QUIL_ReadI2c(handle=0x5100, record=00 10 00 00 02 00 | 00 00) -> 2, "
        "record=00 10 00 00 02 00 | 00 80",
        "#4 +2ms QUIL_DetectDevice(handle=0x1234) -> 0",
        "#5 +3ms QUIL_WriteIoPorts(handle=0x5100, word1=0x00000005, word2=0x0000000F) -> 0",
        "#6 +3ms QUIL_WriteI2c(handle=0x5100, record=null) -> -1",
        "#7 +3ms QUIL_CloseDeviceInstance(handle=0x5100) -> 0",
    };
    QCOMPARE(lines, expected);
}

void tst_Simulator::traceMarksUnplugAndReplug() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("trace.log");
    Bench bench({{"QUILLON_SIM_TRACE", path.toStdString()},
                 {"QUILLON_SIM_UNPLUG_AFTER", "1"},
                 {"QUILLON_SIM_REPLUG_AFTER", "2"}});
    // This is call 1. With UNPLUG_AFTER=1, the next call is the first without the adapter.
    QCOMPARE(bench.sim.getDllVersion(), 0x0100);
    bench.now += 5ms;
    QCOMPARE(bench.sim.detectDevice(0x5100), 0);
    QCOMPARE(bench.sim.getDeviceCount("Quillon"), 0);
    QCOMPARE(bench.sim.getDeviceCount("Quillon"), 1);
    // The unplug and replug marks take the number and time of the call that found them, and come
    // before that call's own line. REPLUG_AFTER=2 keeps calls 2 and 3 unplugged.
    const QStringList expected = {
        "#1 +0ms QUIL_GetDllVersion() -> 0x0100",
        "#2 +5ms -- adapter unplugged",
        "#2 +5ms QUIL_DetectDevice(handle=0x5100) -> 0",
        "#3 +5ms QUIL_GetDeviceCount(name=\"Quillon\") -> 0",
        "#4 +5ms -- adapter plugged in again",
        "#4 +5ms QUIL_GetDeviceCount(name=\"Quillon\") -> 1",
    };
    // mid(1) drops the start line.
    QCOMPARE(fileLines(path).mid(1), expected);
}

void tst_Simulator::traceFileThatCannotBeOpened() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("no/such/dir/trace.log");
    Warnings warnings;
    // The warning comes while the Bench's Simulator is built, before any call.
    Bench bench({{"QUILLON_SIM_TRACE", path.toStdString()}}, warnings.sink());
    QCOMPARE(warnings.lines.size(), 1);
    QVERIFY2(warnings.lines[0].contains("QUILLON_SIM_TRACE=\"" + path + "\""),
             qPrintable(warnings.lines[0]));
    // A trace that cannot be opened does not stop the simulator.
    QVERIFY(bench.open(0) > 0);
    // No trace file appears at the path.
    QVERIFY(!QFile::exists(path));
}

// The programs poll ten times a second: Detect, then a read of every
// register. With no trace file, that formats no text and allocates nothing.
void tst_Simulator::pollingWithoutATraceAllocatesNothing() {
    Bench bench;
    const int32_t handle = bench.open(0);
    // The record is made before the count is taken and is reused for every read.
    I2cTransfer record = makeRecord(8);
    // Only allocations between here and the check count; the open and setup above are left out.
    const long before = allocations;
    for (int tick = 0; tick < 10; ++tick) {
        QCOMPARE(bench.sim.detectDevice(handle), 1);
        QCOMPARE(bench.sim.readI2c(handle, &record), 8);
    }
    QCOMPARE(allocations - before, 0L);
}

// ---------------------------------------------------------------------------
// The board state file: the registers kept between runs, as on a board that
// stays powered while the programs come and go.

namespace {

// True only if the whole content was written.
bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    // The fallback text cannot equal any state file these tests expect.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("cannot read");
}

} // namespace

// Each chip family and each adapter keeps its registers across simulators,
// one after the other on the same file; nothing is read before an open.
void tst_Simulator::boardStateSurvivesARestart() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("board.state").toStdString();
    // Two instances share one state file.
    const SettingList settings = {{"QUILLON_SIM_STATE", path}, {"QUILLON_SIM_INSTANCES", "0,1"}};
    {
        // The inner scope ends this Simulator before the next is built on the same file.
        Bench first(settings);
        const int32_t zero = first.open(0);
        const int32_t one = first.open(1);
        QCOMPARE(first.writeBytes(zero, bytes("02 3c 5f 7f 82 bc df ff")), 8);
        // A 4-byte write goes to instance 0's four-register chip, leaving its eight-register chip
        // as written above.
        QCOMPARE(first.writeBytes(zero, bytes("00 34 5c 6b")), 4);
        QCOMPARE(first.writeBytes(one, bytes("7e 80")), 2);
    }
    Bench second(settings);
    QCOMPARE(second.sim.getDeviceCount("Quillon"), 2);
    const int32_t zero = second.open(0);
    const int32_t one = second.open(1);
    QCOMPARE(second.readHex(zero, 8), QByteArray("02 3c 5f 7f 82 bc df ff"));
    // SR1 reads 02 although 00 was written: on the four-register chip SR1 takes no write.
    QCOMPARE(second.readHex(zero, 4), QByteArray("02 34 5c 6b"));
    // Instance 0's two-register chip was never written, so it is at power-on.
    QCOMPARE(second.readHex(zero, 2), QByteArray("00 80"));
    QCOMPARE(second.readHex(one, 2), QByteArray("7e 80"));
    // Instance 1's eight-register chip was never written either.
    QCOMPARE(second.readHex(one, 8), QByteArray("02 20 40 60 82 a0 c0 e0"));

    // Without the setting, the same run starts from the power-on state.
    Bench plain({{"QUILLON_SIM_INSTANCES", "0,1"}});
    QCOMPARE(plain.readHex(plain.open(0), 8), QByteArray("02 20 40 60 82 a0 c0 e0"));
}

// The file holds what the writes set: the status flags written, and those
// the board reports (QUILLON_SIM_STATUS), are the board's and stay out. It
// is replaced whole after each write, leaving no temporary file behind.
void tst_Simulator::boardStateKeepsWhatAWriteSets() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("board.state");
    // The SR1 and SR2 flags are reported by the board, so the registers read back differ from the
    // file.
    Bench bench(
        {{"QUILLON_SIM_STATE", path.toStdString()}, {"QUILLON_SIM_STATUS", "SR1=0x1f,SR2=0x03"}});
    const int32_t handle = bench.open(0);
    // Opening does not create the file; the first write does.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(bench.writeBytes(handle, bytes("1f 3f 4c 60 9f a3 c0 e0")), 8);
    QCOMPARE(bench.writeBytes(handle, bytes("1f 2b 4c 60 9f a3 c0 e1")), 8);
    // Worked example of what is saved from the second write, 1f 2b 4c 60 9f a3 c0 e1. SR1 has no
    // writable bits and saves 00. SR2 drops bits 0-1 to 28. SR5 saves only its index bits, 80. SR6
    // drops bits 0-1 to a0. Only the last write is in the file, in upper-case hex.
    QCOMPARE(readAll(path),
             QByteArray("# quillon-sim board state: the registers as written, saved after each "
                        "write\n"
                        "format=1\n"
                        "board=auto\n"
                        "instance0.chip8=00 28 4C 60 80 A0 C0 E1\n"));
    // The whole-file replacement leaves no temporary file in the directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"board.state"});
    // Reading adds the flags back. SR1 comes from the status setting (1f), and SR2 is 28 | 03 =
    // 2b. SR5 has its power-on 82, and SR6 is a0 since no flag is set for it.
    QCOMPARE(bench.readHex(handle, 8), QByteArray("1f 2b 4c 60 82 a0 c0 e1"));

    // A board with a fixed chip names it, and takes its own file back.
    const QString fixedPath = dir.filePath("fixed.state");
    {
        Bench fixed({{"QUILLON_SIM_STATE", fixedPath.toStdString()}, {"QUILLON_SIM_CHIP", "4"}});
        // The fixed four-register chip accepts three bytes, and SR4 keeps its power-on 60.
        QCOMPARE(fixed.writeBytes(fixed.open(0), bytes("00 24 5c")), 3);
    }
    // board=4 and a chip4 line record the fixed chip, and SR1 is saved as 00.
    QVERIFY(readAll(fixedPath).contains("\nboard=4\ninstance0.chip4=00 24 5C 60\n"));
    Bench fixed({{"QUILLON_SIM_STATE", fixedPath.toStdString()}, {"QUILLON_SIM_CHIP", "4"}});
    // The saved file is loaded back. SR1 reads its power-on 02, and SR2 to SR4 read what was
    // written.
    QCOMPARE(fixed.readHex(fixed.open(0), 4), QByteArray("02 24 5c 60"));
}

void tst_Simulator::boardStateThatIsNotLoaded_data() {
    QTest::addColumn<QByteArray>("content"); // "<missing>", "<directory>", "<fifo>": no file
    QTest::addColumn<QString>("chip");       // QUILLON_SIM_CHIP
    QTest::addColumn<QString>("warning");    // empty: none

    const QByteArray header = "format=1\nboard=auto\n";
    const auto row = [](const char *name, const QByteArray &content, const char *warning,
                        const char *chip = "auto") {
        // The warning column is matched as a prefix of the real warning, so a row may give only
        // its start.
        QTest::newRow(name) << content << QString(chip) << QString(warning);
    };
    row("missing: a board just switched on", "<missing>", "");
    row("a directory", "<directory>", "it is a directory, not a regular file");
    row("a FIFO, never waited on", "<fifo>", "it is a FIFO, not a regular file");
    row("an empty file", "", "no format line");
    row("no board line", "format=1\ninstance0.chip8=00 20 40 60 80 A0 C0 E0\n", "no board line");
    row("a later format", "format=2\nboard=auto\n",
        "format 2 is not one this simulator reads (it reads 1)");
    row("another board", "format=1\nboard=8\ninstance0.chip8=00 24 40 60 80 A0 C0 E0\n",
        "it belongs to another board (board=8; this board is auto, as QUILLON_SIM_CHIP fits it)");
    // A chip4 line in a board=auto file does not fit a board fixed to 4.
    row("another board, the other way", header + "instance0.chip4=00 24 40 60\n",
        "it belongs to another board (board=auto; this board is 4,", "4");
    row("a line without =", header + "instance0.chip8\n", "line 3: expected KEY=VALUE");
    row("an unknown key", header + "instance0.chip3=00 20 40\n",
        "line 3: unknown key \"instance0.chip3\"");
    // Instances go up to 255, so instance256 makes an unknown key.
    row("an instance out of range", header + "instance256.chip2=00 80\n",
        "line 3: unknown key \"instance256.chip2\"");
    row("too few bytes", header + "instance0.chip4=00 24 40\n",
        "line 3: expected 4 register bytes in hex, each with its index bits");
    row("too many bytes", header + "instance0.chip2=00 80 00\n", "line 3: expected 2 register");
    // 40 carries the index bits of SR3, so it cannot stand in the SR2 slot.
    row("a byte in the wrong place", header + "instance0.chip4=00 40 24 60\n",
        "line 3: expected 4 register");
    row("not hex", header + "instance0.chip2=0g 80\n", "line 3: expected 2 register");
    // About 70 KiB. Its second line is itself far over 1024 bytes, yet the one warning is about
    // the size.
    row("too large", header + "#" + QByteArray(70 * 1024, 'x').replace(1000, 1, "\n") + "\n",
        "it is larger than 64 KiB");
    // "# " plus 1100 bytes makes a line of 1102, over 1024.
    row("a line too long", header + "# " + QByteArray(1100, 'x') + "\n",
        "line 3 is longer than 1024 bytes");
}

// A file that cannot be used gets one warning, and the boards start in their
// power-on state, as if there were none; a missing file is no fault.
void tst_Simulator::boardStateThatIsNotLoaded() {
    QFETCH(QByteArray, content);
    QFETCH(QString, chip);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("board.state");
    // Three placeholder contents make a directory, a FIFO or no file at all, instead of writing
    // text.
    if (content == "<directory>") {
        QVERIFY(QDir(dir.path()).mkdir("board.state"));
    } else if (content == "<fifo>") {
        QCOMPARE(::mkfifo(qPrintable(path), 0600), 0);
    } else if (content != "<missing>") {
        QVERIFY(writeFile(path, content));
    }
    Warnings warnings;
    Bench bench(
        {{"QUILLON_SIM_STATE", path.toStdString()}, {"QUILLON_SIM_CHIP", chip.toStdString()}},
        warnings.sink());
    const int32_t handle = bench.open(0);
    QVERIFY(handle > 0);
    // With the chip auto this is an 8-byte read; with a fixed chip, the chip's own count.
    const int count = chip == "auto" ? 8 : chip.toInt();
    // Each hex byte takes three characters, less the last space. A 4-byte read is compared with
    // the first 11 characters, "02 20 40 60".
    QCOMPARE(bench.readHex(handle, count),
             QByteArray("02 20 40 60 82 a0 c0 e0").left(count * 3 - 1));
    if (warning.isEmpty()) {
        QCOMPARE(warnings.lines, QStringList());
        return;
    }
    QCOMPARE(warnings.lines.size(), 1);
    const QString expected = "board state QUILLON_SIM_STATE=\"" + path + "\": " + warning;
    QVERIFY2(warnings.lines[0].startsWith(expected), qPrintable(warnings.lines[0]));
    QVERIFY2(warnings.lines[0].endsWith("; the boards start in their power-on state"),
             qPrintable(warnings.lines[0]));
}

// An unplug takes the board's power, and the file follows it: the next run
// finds the power-on state.
void tst_Simulator::boardStateFollowsAnUnplug() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("board.state");
    {
        // The open is call 1 and the write is call 2, so the unplug comes before call 3.
        Bench bench({{"QUILLON_SIM_STATE", path.toStdString()}, {"QUILLON_SIM_UNPLUG_AFTER", "2"}});
        QCOMPARE(bench.writeBytes(bench.open(0), bytes("02 3c 5f 7f 82 bc df ff")), 8);
        // The write saved the registers at once.
        QVERIFY(readAll(path).contains("instance0.chip8="));
        // getDeviceCount, call 3, finds the adapter unplugged, and by then the saved registers are
        // gone from the file.
        QCOMPARE(bench.sim.getDeviceCount("Quillon"), 0);
        QVERIFY(!readAll(path).contains("instance0.chip8="));
    }
    Bench bench({{"QUILLON_SIM_STATE", path.toStdString()}});
    // The next run reads the file as the unplug left it.
    QCOMPARE(bench.readHex(bench.open(0), 8), QByteArray("02 20 40 60 82 a0 c0 e0"));
}

// A file that cannot be written is reported once; the board keeps working.
void tst_Simulator::boardStateThatCannotBeSaved() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A path under directories that do not exist.
    const QString path = dir.filePath("no/such/dir/board.state");
    Warnings warnings;
    Bench bench({{"QUILLON_SIM_STATE", path.toStdString()}}, warnings.sink());
    const int32_t handle = bench.open(0);
    // Nothing is saved at open, so nothing has been reported yet.
    QCOMPARE(warnings.lines, QStringList());
    QCOMPARE(bench.writeBytes(handle, bytes("02 3c 5f 7f 82 bc df ff")), 8);
    QCOMPARE(bench.writeBytes(handle, bytes("02 34 5f 7f 82 bc df ff")), 8);
    // The registers in memory follow both writes.
    QCOMPARE(bench.readHex(handle, 8), QByteArray("02 34 5f 7f 82 bc df ff"));
    // Two failed saves give one warning.
    QCOMPARE(warnings.lines.size(), 1);
    QVERIFY2(warnings.lines[0].startsWith("cannot save the board state to QUILLON_SIM_STATE=\"" +
                                          path + "\" ("),
             qPrintable(warnings.lines[0]));
    QVERIFY(warnings.lines[0].endsWith("); the registers last only until the program ends"));
}

namespace {

// What a path is, to tell that nothing replaced it: its kind, its inode, the
// device it stands for, where it points and what it holds.
struct PathLook {
    // Only the S_IFMT bits of st_mode: regular file, directory, link, FIFO or device.
    mode_t type = 0;
    ino_t inode = 0;
    // st_rdev, the device a device node stands for.
    dev_t device = 0;
    // Empty unless the path is a symbolic link.
    QByteArray target;
    // Read only for a regular file.
    QByteArray content;
    // Defaulted comparison, member by member, so two looks are equal only if none of the fields
    // above changed.
    bool operator==(const PathLook &) const = default;
};

PathLook lookAt(const QString &path) {
    PathLook look;
    struct stat info {};
    // lstat does not follow a link, so a link is seen as itself. A path that does not exist gives
    // a look with every member zero or empty.
    if (::lstat(qPrintable(path), &info) != 0) {
        return look;
    }
    look.type = info.st_mode & S_IFMT;
    look.inode = info.st_ino;
    look.device = info.st_rdev;
    // QFile::symLinkTarget gives an empty string for a path that is not a link.
    look.target = QFile::symLinkTarget(path).toUtf8();
    if (S_ISREG(info.st_mode)) {
        look.content = readAll(path);
    }
    return look;
}

// A state this board (board=auto, chip8) would accept, used as a link target so that any write
// through the link would show.
const QByteArray kSavedState = "format=1\nboard=auto\ninstance0.chip8=00 24 40 60 80 A0 C0 E0\n";

// Makes `kind` at `path`; false when this machine will not let the test.
bool makeHostile(const QString &kind, const QString &path, const QDir &dir) {
    // Making a character device node usually needs privileges. When this fails, the row is skipped
    // instead of failed.
    if (kind == "device") {
        // A node of its own for /dev/zero's device, never the machine's.
        return ::mknod(qPrintable(path), S_IFCHR | 0666, makedev(1, 5)) == 0;
    }
    if (kind == "FIFO") {
        return ::mkfifo(qPrintable(path), 0600) == 0;
    }
    if (kind == "directory") {
        // Only the last path component is passed, since dir.mkdir takes a name relative to dir.
        return dir.mkdir(QFileInfo(path).fileName());
    }
    if (kind == "symbolic link") {
        // The link points at a real state file, so following it on a save would change
        // target.state.
        return writeFile(dir.filePath("target.state"), kSavedState) &&
               QFile::link(dir.filePath("target.state"), path);
    }
    if (kind == "dangling symbolic link") {
        // nowhere.state is never created.
        return QFile::link(dir.filePath("nowhere.state"), path);
    }
    // Any other kind gets a regular file for board 8, which this board (auto) refuses as another
    // board's.
    return writeFile(path, "format=1\nboard=8\ninstance0.chip8=00 24 40 60 80 A0 C0 E0\n");
}

} // namespace

void tst_Simulator::boardStateThatIsNotOursIsNeverReplaced_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");
    // Each row's warning is matched as the start of the one warning allowed.
    QTest::newRow("a device") << "device"
                              << "it is a device, not a regular file";
    QTest::newRow("a FIFO") << "FIFO"
                            << "it is a FIFO, not a regular file";
    QTest::newRow("a directory") << "directory"
                                 << "it is a directory, not a regular file";
    QTest::newRow("a symbolic link to a board state")
        << "symbolic link"
        << "it is a symbolic link, not a regular file";
    QTest::newRow("a symbolic link to nothing") << "dangling symbolic link"
                                                << "it is a symbolic link, not a regular file";
    QTest::newRow("a file that was refused") << "refused file"
                                             << "it belongs to another board";
}

// A path that names anything but a board state file this simulator may
// replace is said once and left as it is, through every write, an unplug and
// a second session: no rename over it, nothing written through a link, no
// temporary file left beside it.
void tst_Simulator::boardStateThatIsNotOursIsNeverReplaced() {
    QFETCH(QString, kind);
    QFETCH(QString, warning);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir dir(temporary.path());
    const QString path = dir.filePath("board.state");
    // When the node cannot be made, the row is skipped.
    if (!makeHostile(kind, path, dir)) {
        QSKIP("this machine does not let the test make the node");
    }
    // Taken before the simulator runs and compared after it is gone.
    const PathLook before = lookAt(path);
    // System and Hidden bring in FIFOs, device nodes and dot files, so any new entry beside the
    // path would show.
    const QStringList filesBefore = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
    Warnings warnings;
    {
        // With UNPLUG_AFTER=6 the calls run: open 1, read 2, write 3, close 4, open 5, write 6.
        // The read at call 7 finds the adapter gone.
        Bench bench({{"QUILLON_SIM_STATE", path.toStdString()}, {"QUILLON_SIM_UNPLUG_AFTER", "6"}},
                    warnings.sink());
        const int32_t handle = bench.open(0);
        // The path's content is not loaded, so the board starts at power-on, even for a link to a
        // valid state.
        QCOMPARE(bench.readHex(handle, 8), QByteArray("02 20 40 60 82 a0 c0 e0"));
        QCOMPARE(bench.writeBytes(handle, bytes("02 3c 5f 7f 82 bc df ff")), 8);
        QCOMPARE(bench.sim.closeDeviceInstance(handle), 0);
        const int32_t again = bench.open(0);
        QCOMPARE(bench.writeBytes(again, bytes("02 34 5f 7f 82 bc df ff")), 8);
        QCOMPARE(bench.readHex(again, 8), QByteArray("failed")); // unplugged
    }
    // Nothing about the path changed: not its kind, inode, device, target or content.
    QCOMPARE(lookAt(path), before);
    QCOMPARE(dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden), filesBefore);
    if (kind == "symbolic link") {
        // No write went through the link to its target.
        QCOMPARE(readAll(dir.filePath("target.state")), kSavedState);
    }
    // Exactly one warning covers the whole session: the load, both writes and the unplug.
    QCOMPARE(warnings.lines.size(), 1);
    QVERIFY2(
        warnings.lines[0].startsWith("board state QUILLON_SIM_STATE=\"" + path + "\": " + warning),
        qPrintable(warnings.lines[0]));
    QVERIFY2(warnings.lines[0].endsWith("; it is left as it is and nothing is saved to it; the "
                                        "boards start in their power-on state"),
             qPrintable(warnings.lines[0]));
}

// A file that becomes something else while a program holds it is not saved
// over either: the save says so once, and the registers stay the program's.
void tst_Simulator::boardStateReplacedWhileHeldIsNotSavedOver_data() {
    QTest::addColumn<QString>("kind");
    // Row names are the words the warning prints after "it is now a".
    QTest::newRow("a FIFO") << "FIFO";
    QTest::newRow("a symbolic link") << "symbolic link";
}

void tst_Simulator::boardStateReplacedWhileHeldIsNotSavedOver() {
    QFETCH(QString, kind);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir dir(temporary.path());
    const QString path = dir.filePath("board.state");
    Warnings warnings;
    Bench bench({{"QUILLON_SIM_STATE", path.toStdString()}}, warnings.sink());
    const int32_t handle = bench.open(0);
    // The first read, with no file present, starts from power-on.
    QCOMPARE(bench.readHex(handle, 8), QByteArray("02 20 40 60 82 a0 c0 e0"));
    // The path is replaced after the simulator first looked at it and before it saves.
    QVERIFY(makeHostile(kind, path, dir));
    const PathLook before = lookAt(path);
    QCOMPARE(bench.writeBytes(handle, bytes("02 3c 5f 7f 82 bc df ff")), 8);
    QCOMPARE(bench.writeBytes(handle, bytes("02 34 5f 7f 82 bc df ff")), 8);
    // The registers still follow both writes in memory.
    QCOMPARE(bench.readHex(handle, 8), QByteArray("02 34 5f 7f 82 bc df ff"));
    // Neither save went through the new FIFO or link.
    QCOMPARE(lookAt(path), before);
    // One warning, from the first save; the second save adds none.
    QCOMPARE(warnings.lines,
             QStringList("cannot save the board state to QUILLON_SIM_STATE=\"" + path +
                         "\" (it is now a " + kind +
                         ", which is never replaced); the registers last only until the "
                         "program ends"));
}

// A program holds the file from its first read until it has saved its write,
// or closed the adapter: another program's transfer waits for it, and fails
// with the reason when it waits too long. What the first wrote, the second
// reads, and writes on top of.
void tst_Simulator::boardStateIsHeldFromReadToWrite() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("board.state").toStdString();
    Warnings warnings;
    // Two simulators on one file stand for two programs, and each waits at most 50 ms for the
    // other.
    Bench first({{"QUILLON_SIM_STATE", path}}, warnings.sink(), 50ms);
    Bench second({{"QUILLON_SIM_STATE", path}}, warnings.sink(), 50ms);
    const int32_t one = first.open(0);
    const int32_t two = second.open(0);
    // The first transfer takes hold of the file for the first program.
    QCOMPARE(first.readHex(one, 8), QByteArray("02 20 40 60 82 a0 c0 e0"));

    // The second program's read waits 50 ms for the first, then fails.
    QCOMPARE(second.readHex(two, 8), QByteArray("failed"));
    char reason[512] = {};
    // The failure's reason is kept on the second handle.
    QCOMPARE(second.sim.readDebugBuffer(two, reason, sizeof reason), 0);
    QCOMPARE(QString(reason),
             "the simulated board is in use by another program through QUILLON_SIM_STATE=\"" +
                 QString::fromStdString(path) +
                 "\": another program holds it and did not let go within 50 ms (a program holds "
                 "it from its first transfer until it has saved its next write, or closed the "
                 "adapter)");

    // The first program saves its write and lets go.
    QCOMPARE(first.writeBytes(one, bytes("02 20 40 70 82 a0 c0 e0")), 8);
    // The second now reads the first's write from the file, with SR4 changed from 60 to 70.
    QCOMPARE(second.readHex(two, 8), QByteArray("02 20 40 70 82 a0 c0 e0"));
    // It writes on top of that, changing SR3 from 40 to 48.
    QCOMPARE(second.writeBytes(two, bytes("02 20 48 70 82 a0 c0 e0")), 8);

    // A program that only reads holds the file until it closes the adapter.
    QCOMPARE(first.sim.closeDeviceInstance(one), 0);
    const int32_t again = first.open(0);
    // The first program reads the second's write, and this read holds the file again.
    QCOMPARE(first.readHex(again, 8), QByteArray("02 20 48 70 82 a0 c0 e0"));
    // The second program's write waits its 50 ms and fails with -1.
    QCOMPARE(second.writeBytes(two, bytes("02 20 48 78 82 a0 c0 e0")), -1);
    QCOMPARE(first.sim.closeDeviceInstance(again), 0);
    // After the close, the same write goes through.
    QCOMPARE(second.writeBytes(two, bytes("02 20 48 78 82 a0 c0 e0")), 8);
    // The file has the saved form (SR1 00, SR5 80), with SR3 48 and SR4 78 from the last write.
    QVERIFY(readAll(QString::fromStdString(path)).contains("instance0.chip8=00 20 48 78 80"));
    // Waiting for a held file, and failing, goes to the debug text, not to the warnings.
    QCOMPARE(warnings.lines, QStringList());
}

// Programs that each read the registers, set a bit of their own and write
// them all back, at once and over and over, keep every bit: each writes on
// top of what the one before it wrote.
void tst_Simulator::boardStateKeepsEveryBitOfWritersAtOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("board.state").toStdString();
    // The writable bits of the eight-register chip: SR2 and SR6 bits 2-4,
    // SR3, SR4, SR7 and SR8 bits 0-4.
    std::vector<std::pair<int, int>> bits;
    // reg is an index into data. 1 and 5 are SR2 and SR6, which take bits 2-4. 2, 3, 6 and 7 are
    // SR3, SR4, SR7 and SR8, which take bits 0-4. That makes 3 + 3 + 4 × 5 = 26 bits in all.
    for (const int reg : {1, 2, 3, 5, 6, 7}) {
        for (int bit = (reg == 1 || reg == 5) ? 2 : 0; bit <= 4; ++bit) {
            bits.emplace_back(reg, bit);
        }
    }
    constexpr size_t kWriters = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (size_t writer = 0; writer < kWriters; ++writer) {
        // Each thread builds its own Bench, so four separate simulators share the file like four
        // programs.
        writers.emplace_back([&, writer] {
            Bench bench({{"QUILLON_SIM_STATE", path}});
            // Writer w takes bits w, w + 4, w + 8 and so on, so each of the 26 bits is set by
            // exactly one writer.
            for (size_t k = writer; k < bits.size(); k += kWriters) {
                const auto [reg, bit] = bits[k];
                const int32_t handle = bench.open(0);
                I2cTransfer record = makeRecord(8);
                // A read that fails or comes back short counts as a failure. The write below still
                // runs on whatever the record holds.
                if (bench.sim.readI2c(handle, &record) != 8) {
                    ++failures;
                }
                // Sets one bit on top of what the read returned, so the write keeps the bits
                // others set before it.
                record.data[reg] = static_cast<uint8_t>(record.data[reg] | (1u << bit));
                if (bench.sim.writeI2c(handle, &record) != 8) {
                    ++failures;
                }
                // The close lets go of the file if this program still holds it.
                bench.sim.closeDeviceInstance(handle);
            }
        });
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    QCOMPARE(failures.load(), 0);
    Bench bench({{"QUILLON_SIM_STATE", path}});
    // Every writable bit is set: SR2 is 0x20 | 0x1c = 3c, SR3 is 0x40 | 0x1f = 5f, and so on. SR1
    // and SR5 keep their power-on 02 and 82.
    QCOMPARE(bench.readHex(bench.open(0), 8), QByteArray("02 3c 5f 7f 82 bc df ff"));
}

// ---------------------------------------------------------------------------
// Settings: the text form of each, and a file combined with the environment.

void tst_Simulator::settingAcceptsAndRejects_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    // The row name is KEY=VALUE.
    const auto row = [](const char *key, const char *value, bool valid) {
        QTest::addRow("%s=%s", key, value) << QString(key) << QString(value) << valid;
    };
    // Spaces around list entries are allowed.
    row("QUILLON_SIM_INSTANCES", "0,1, 7", true);
    // Keywords are matched without regard to case: NONE here and Absent below.
    row("QUILLON_SIM_INSTANCES", "NONE", true);
    row("QUILLON_SIM_INSTANCES", "255", true);
    row("QUILLON_SIM_INSTANCES", "256", false);
    // An empty entry between commas is refused.
    row("QUILLON_SIM_INSTANCES", "1,,2", false);
    row("QUILLON_SIM_INSTANCES", "-1", false);
    row("QUILLON_SIM_INSTANCES", "two", false);
    row("QUILLON_SIM_BOARD", "Absent", true);
    row("QUILLON_SIM_BOARD", "gone", false);
    row("QUILLON_SIM_UNPLUG_AFTER", "0", true);
    row("QUILLON_SIM_UNPLUG_AFTER", "250ms", true);
    row("QUILLON_SIM_UNPLUG_AFTER", "2s", true);
    row("QUILLON_SIM_UNPLUG_AFTER", "never", true);
    // A time is a whole number with ms or s: 1.5s, a bare ms and 5 min are all refused.
    row("QUILLON_SIM_UNPLUG_AFTER", "1.5s", false);
    row("QUILLON_SIM_UNPLUG_AFTER", "ms", false);
    row("QUILLON_SIM_UNPLUG_AFTER", "5 min", false);
    row("QUILLON_SIM_UNPLUG_EVERY", "20s", true);
    row("QUILLON_SIM_UNPLUG_EVERY", "never", true);
    // UNPLUG_EVERY must be more than 0 however it is written, while UNPLUG_AFTER accepts 0.
    row("QUILLON_SIM_UNPLUG_EVERY", "0", false);
    row("QUILLON_SIM_UNPLUG_EVERY", "0ms", false);
    row("QUILLON_SIM_UNPLUG_EVERY", "0s", false);
    row("QUILLON_SIM_UNPLUG_EVERY", "often", false);
    row("QUILLON_SIM_REPLUG_AFTER", "-3", false);
    // A number too large to hold is refused.
    row("QUILLON_SIM_REPLUG_AFTER", "99999999999999999999", false);
    row("QUILLON_SIM_SHORT_READ", "0", true);
    row("QUILLON_SIM_SHORT_READ", "off", true);
    row("QUILLON_SIM_SHORT_READ", "66", false);
    row("QUILLON_SIM_STATUS", "SR1=0x12,SR2=0x01,SR6=0x01", true);
    row("QUILLON_SIM_STATUS", "sr8=255", true);
    // Register names run from SR1 to SR8, and the value must fit a byte, so 0x100 is refused.
    row("QUILLON_SIM_STATUS", "SR9=1", false);
    row("QUILLON_SIM_STATUS", "SR0=1", false);
    row("QUILLON_SIM_STATUS", "SR1=0x100", false);
    row("QUILLON_SIM_STATUS", "SR1", false);
    row("QUILLON_SIM_CHIP", "2", true);
    row("QUILLON_SIM_CHIP", "auto", true);
    row("QUILLON_SIM_CHIP", "6", false);
    // An unknown key, BORAD instead of BOARD, is refused like a bad value.
    row("QUILLON_SIM_BORAD", "absent", false);
}

void tst_Simulator::settingAcceptsAndRejects() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, valid);
    Settings settings;
    // The untouched Settings below gets the same change, so every other field can be compared with
    // an unchanged default.
    settings.boardPresent = false; // a rejected value must leave the rest alone
    const QString expected =
        QString::fromStdString(applySetting(settings, key.toStdString(), value.toStdString()));
    QVERIFY2(expected.isEmpty() == valid, qPrintable("expected " + expected));
    if (!valid) {
        Settings untouched;
        untouched.boardPresent = false;
        QVERIFY(settings.instances == untouched.instances);
        QCOMPARE(settings.boardPresent, false);
        // The optional settings stay unset after a rejected value.
        QVERIFY(!settings.unplugAfter && !settings.replugAfter && !settings.shortRead);
        QVERIFY(!settings.unplugEvery);
        QVERIFY(!settings.chip);
        QVERIFY(settings.status == untouched.status);
    }
}

void tst_Simulator::triggerForms_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("byTime");
    QTest::addColumn<qint64>("amount");
    // A bare number counts calls.
    QTest::newRow("calls") << "12" << false << qint64{12};
    QTest::newRow("ms") << "250ms" << true << qint64{250};
    // 2s is stored as 2000 ms.
    QTest::newRow("s") << "2s" << true << qint64{2000};
    QTest::newRow("upper case") << "3S" << true << qint64{3000};
}

void tst_Simulator::triggerForms() {
    QFETCH(QString, value);
    QFETCH(bool, byTime);
    QFETCH(qint64, amount);
    Settings settings;
    QVERIFY(applySetting(settings, "QUILLON_SIM_UNPLUG_AFTER", value.toStdString()).empty());
    QVERIFY(settings.unplugAfter);
    const auto &trigger = *settings.unplugAfter;
    // A Trigger holds either a time or a number of calls, and kind says which field to read.
    QCOMPARE(trigger.kind == Trigger::Kind::Time, byTime);
    QCOMPARE(byTime ? static_cast<qint64>(trigger.time.count())
                    : static_cast<qint64>(trigger.calls),
             amount);
}

void tst_Simulator::unplugEveryNeedsAShorterReplug_data() {
    QTest::addColumn<QString>("every");
    QTest::addColumn<QString>("replug");  // empty: not set
    QTest::addColumn<QString>("warning"); // empty: taken
    // %1 takes the UNPLUG_EVERY value and %2 what was expected of it.
    const QString ignoring = R"(ignoring QUILLON_SIM_UNPLUG_EVERY="%1" (expected %2); )"
                             "using the default";
    const auto row = [&](const char *name, const char *every, const char *replug,
                         const char *expected) {
        // An empty expected text means the row expects no warning.
        QTest::newRow(name) << every << replug
                            << (*expected ? ignoring.arg(every, expected) : QString());
    };
    row("times", "20s", "2s", "");
    row("calls", "200", "50", "");
    row("zero", "0", "2s", "a number of calls or a time such as 20s, more than 0, or never");
    row("zero ms", "0ms", "0ms", "a number of calls or a time such as 20s, more than 0, or never");
    row("no replug", "20s", "", "QUILLON_SIM_REPLUG_AFTER set too, to how long each unplug lasts");
    row("replug never", "20s", "never",
        "QUILLON_SIM_REPLUG_AFTER set too, to how long each unplug lasts");
    // UNPLUG_EVERY and REPLUG_AFTER must both count calls or both count time.
    row("a time with calls", "20s", "40", "a number of calls, as QUILLON_SIM_REPLUG_AFTER=40 is");
    row("calls with a time", "200", "2s", "a time, as QUILLON_SIM_REPLUG_AFTER=2s is");
    // 2s and 2000ms are the same length, and UNPLUG_EVERY must be strictly longer.
    row("as long as the outage", "2s", "2000ms",
        "more than QUILLON_SIM_REPLUG_AFTER=2s, the length of each unplug");
    row("shorter than the outage", "50", "100",
        "more than QUILLON_SIM_REPLUG_AFTER=100, the length of each unplug");
}

// A repeating unplug must let the adapter come back before it goes again:
// anything else is warned about, as every bad setting is, and unplugs as if
// it were not set.
void tst_Simulator::unplugEveryNeedsAShorterReplug() {
    QFETCH(QString, every);
    QFETCH(QString, replug);
    QFETCH(QString, warning);
    SettingValues environment{{"QUILLON_SIM_UNPLUG_EVERY", every.toStdString()}};
    if (!replug.isEmpty()) {
        environment["QUILLON_SIM_REPLUG_AFTER"] = replug.toStdString();
    }
    Warnings warnings;
    const Settings settings = makeSettings({}, {}, environment, warnings.sink());
    QCOMPARE(warnings.lines, warning.isEmpty() ? QStringList() : QStringList{warning});
    // A refused UNPLUG_EVERY is left unset, so no repeating unplug happens.
    QCOMPARE(settings.unplugEvery.has_value(), warning.isEmpty());

    // From the settings file as from the environment.
    std::istringstream text("QUILLON_SIM_UNPLUG_EVERY=" + every.toStdString() + "\n" +
                            (replug.isEmpty() ? "" : "QUILLON_SIM_REPLUG_AFTER=") +
                            replug.toStdString() + "\n");
    // When replug is empty, the text above has a blank second line. The file parser skips it
    // silently, so the two warning lists can still be equal.
    Warnings fromFile;
    // Uses the file's values with no environment. It must warn with exactly the same text as the
    // environment did.
    const Settings filed = makeSettings(parseSettingsFile(text, "bench.conf", fromFile.sink()),
                                        "bench.conf", {}, fromFile.sink());
    QCOMPARE(fromFile.lines, warnings.lines);
    QCOMPARE(filed.unplugEvery.has_value(), warning.isEmpty());
}

void tst_Simulator::listsAreRead() {
    Settings settings;
    // Spaces around entries are ignored. instances acts as a set of instance numbers, queried
    // through count and test.
    QVERIFY(applySetting(settings, "QUILLON_SIM_INSTANCES", " 3 ,200").empty());
    QCOMPARE(settings.instances.count(), size_t{2});
    QVERIFY(settings.instances.test(3) && settings.instances.test(200));
    QVERIFY(applySetting(settings, "QUILLON_SIM_STATUS", "SR1=0x12, sr6=1").empty());
    // status holds one optional byte per register, with SR1 at index 0. value_or(0xEE) makes an
    // unset entry fail the comparison.
    QCOMPARE(int{settings.status[0].value_or(0xEE)}, 0x12);
    QCOMPARE(int{settings.status[5].value_or(0xEE)}, 0x01);
    // SR2 was not named, so its entry is empty.
    QVERIFY(!settings.status[1]);
}

// The file's settings, overridden by the environment's; every bad line,
// unknown name and bad value gets one warning and leaves its default.
void tst_Simulator::fileAndEnvironmentCombine() {
    std::istringstream text("# bench 3\n"
                            "\n"
                            "QUILLON_SIM_INSTANCES = 2\n"
                            "QUILLON_SIM_BOARD=absent\n"
                            "  QUILLON_SIM_SHORT_READ=3\n"
                            "QUILLON_SIM_CHIP=5\n"
                            "QUILLON_SIM_FLAVOUR=mild\n"
                            "just words\n");
    Warnings warnings;
    const SettingValues file = parseSettingsFile(text, "bench.conf", warnings.sink());
    // QUILLON_SIM_CONFIG in the environment is a known key and gets no warning.
    const Settings settings = makeSettings(file, "bench.conf",
                                           {{"QUILLON_SIM_BOARD", "present"},
                                            {"QUILLON_SIM_UNPLUG_AFTER", "soon"},
                                            {"QUILLON_SIM_SPEED", "fast"},
                                            {"QUILLON_SIM_CONFIG", "bench.conf"}},
                                           warnings.sink());
    // The parse warning comes first, then the unknown keys of the file and of the environment,
    // then the rejected values.
    const QStringList expectedWarnings = {
        R"(bench.conf:8: expected KEY=VALUE, got "just words")",
        "unknown setting QUILLON_SIM_FLAVOUR in bench.conf",
        "unknown setting QUILLON_SIM_SPEED in the environment",
        R"(ignoring QUILLON_SIM_UNPLUG_AFTER="soon" (expected a number of calls, a time such as )"
        R"(250ms or 2s, or never); using the default)",
        R"(ignoring QUILLON_SIM_CHIP="5" (expected 8, 4, 2 or auto); using the default)",
    };
    QCOMPARE(warnings.lines, expectedWarnings);

    Clock::time_point now{};
    Simulator sim(settings, warnOnStderr, [&] { return now; });
    // Only instance 2, from the file, answers.
    QCOMPARE(sim.openDeviceInstance("Quillon", 0), -1);
    const int32_t handle = sim.openDeviceInstance("Quillon", 2);
    QVERIFY(handle > 0);
    // The environment's "present" wins over the file's "absent"; the bad chip
    // value leaves the chip following the byte count.
    I2cTransfer record = makeRecord(8, bytes("02 3c 5f 7f 82 bc df ff"));
    QCOMPARE(sim.writeI2c(handle, &record), 8);
    record = makeRecord(3, bytes("02 20 4c"));
    // A 3-byte write is refused: with the chip following the count, no chip takes 3 bytes.
    QCOMPARE(sim.writeI2c(handle, &record), -1);
    record = makeRecord(8);
    // The file's SHORT_READ=3 cuts the 8-byte read to 3 bytes, so the fourth byte stays zero.
    QCOMPARE(sim.readI2c(handle, &record), 3);
    QCOMPARE(hexText(dataOf(record, 4)), QByteArray("02 3c 5f 00"));
    // Never unplugged.
    for (int i = 0; i < 20; ++i) {
        // 20 s of clock pass with no unplug, since the bad UNPLUG_AFTER fell back to its default.
        now += 1s;
        QVERIFY(sim.detectDevice(handle) != 0);
    }
}

void tst_Simulator::settingsFileIsBounded_data() {
    QTest::addColumn<QString>("path");       // "<dir>/..." is made in a fresh directory
    QTest::addColumn<QByteArray>("content"); // of a file made there; "<fifo>": a FIFO
    QTest::addColumn<QString>("warning");    // empty: read, and its setting used

    const QByteArray setting = "QUILLON_SIM_BOARD=absent\n";
    // /dev/zero is a device that never ends, and it is refused for its kind.
    QTest::newRow("an endless device")
        << "/dev/zero" << QByteArray() << "it is a device, not a regular file";
    QTest::newRow("a directory") << "/" << QByteArray() << "it is a directory, not a regular file";
    QTest::newRow("a FIFO, never waited on")
        << "<dir>/bench.conf" << QByteArray("<fifo>") << "it is a FIFO, not a regular file";
    QTest::newRow("missing") << "<dir>/none.conf" << QByteArray() << "it does not exist";
    // The 25-byte setting line plus 65536 newlines is one file over 64 KiB.
    QTest::newRow("larger than 64 KiB")
        << "<dir>/bench.conf" << setting + QByteArray(64 * 1024, '\n')
        << "it is larger than 64 KiB";
    // 25 + 65536 − 25 = 65536 bytes exactly, which is accepted.
    QTest::newRow("64 KiB") << "<dir>/bench.conf" << setting + QByteArray(64 * 1024 - 25, '\n')
                            << "";
    QTest::newRow("a line over 1 KiB")
        << "<dir>/bench.conf" << setting + "# " + QByteArray(1023, 'x') + "\n"
        << "line 2 is longer than 1024 bytes";
    // "# " plus 1022 x's is exactly 1024 bytes, which is accepted, and the setting follows it.
    QTest::newRow("a line of 1 KiB") << "<dir>/bench.conf"
                                     << "# " + QByteArray(1022, 'x') + "\n" + setting << "";
}

// Only a readable regular file within the bounds is read: anything else
// gets one warning, returns at once, and none of its settings are used.
void tst_Simulator::settingsFileIsBounded() {
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Paths under <dir> go into this row's temporary directory; /dev/zero and / are used as they
    // are.
    path.replace("<dir>", dir.path());
    if (content == "<fifo>") {
        QCOMPARE(::mkfifo(qPrintable(path), 0600), 0);
    } else if (!content.isEmpty()) {
        QVERIFY(writeFile(path, content));
    }
    Warnings warnings;
    const SettingValues values = readSettingsFile(path.toStdString(), warnings.sink());
    if (warning.isEmpty()) {
        QCOMPARE(warnings.lines, QStringList());
        // Only the one setting line is read; comment and blank lines add no values.
        QCOMPARE(values.size(), size_t{1});
        QCOMPARE(values.at("QUILLON_SIM_BOARD"), std::string("absent"));
        return;
    }
    QCOMPARE(warnings.lines, QStringList{"settings file QUILLON_SIM_CONFIG=\"" + path +
                                         "\": " + warning + "; its settings are not used"});
    // A refused file gives no settings at all, not even those on lines before the problem.
    QVERIFY(values.empty());
}

// QTEST_GUILESS_MAIN builds a main that runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_simulator.moc"
