// The built simulated library, loaded at run time by its file name the way
// the bench programs load it: it exports nothing but the interface, every
// exported function reaches the simulator, and the settings come from the
// environment and the file QUILLON_SIM_CONFIG names, read at the first call.
#include "quillon_api.h"

#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every function of the interface, sorted as nm lists them.
QStringList exportedNames() {
#define QUILLON_NAME(name, method, parameters, arguments) QStringLiteral(#name),
    QStringList names{QUILLON_FUNCTIONS(QUILLON_NAME)};
#undef QUILLON_NAME
    names.sort();
    return names;
}

// Runs `call` with stderr going to a file; returns its lines.
template <typename Call> QStringList stderrOf(const QString &file, Call call) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int capture = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT, 0600);
    if (saved < 0 || capture < 0) {
        return {"cannot capture stderr"};
    }
    dup2(capture, STDERR_FILENO);
    ::close(capture);
    call();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile captured(file);
    if (!captured.open(QIODevice::ReadOnly)) {
        return {"cannot read " + file};
    }
    return QString::fromLocal8Bit(captured.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class tst_SimLibrary : public QObject {
    Q_OBJECT

    QLibrary library_{QStringLiteral(QUILLON_SIM_LIBRARY)};
    QTemporaryDir dir_;

    template <typename Function> Function resolve(const char *name) {
        return reinterpret_cast<Function>(library_.resolve(name));
    }

private slots:
    void exportsOnlyTheInterface();
    void settingsFromFileAndEnvironment();
};

void tst_SimLibrary::exportsOnlyTheInterface() {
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
    QCOMPARE(names, exportedNames());
}

// The file chooses instance 2 and no board, and a chip that does not exist;
// the environment fits the board again, adds a bad unplug time and a trace
// file. Then every exported function is called once: the trace shows each
// reached the simulator, under its own name.
void tst_SimLibrary::settingsFromFileAndEnvironment() {
    QVERIFY(dir_.isValid());
    const QString config = dir_.filePath("bench.conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# bench 3\n"
               "QUILLON_SIM_INSTANCES = 2\n"
               "QUILLON_SIM_BOARD=absent\n"
               "QUILLON_SIM_CHIP=5\n");
    file.close();
    const QString trace = dir_.filePath("trace.log");
    // The developer's own bench settings must not reach the test.
    for (const QString &key : QProcessEnvironment::systemEnvironment().keys()) {
        if (key.startsWith("QUILLON_SIM_")) {
            qunsetenv(key.toLocal8Bit().constData());
        }
    }
    qputenv("QUILLON_SIM_CONFIG", config.toLocal8Bit());
    qputenv("QUILLON_SIM_BOARD", "present");
    qputenv("QUILLON_SIM_UNPLUG_AFTER", "soon");
    qputenv("QUILLON_SIM_TRACE", trace.toLocal8Bit());
    QVERIFY2(library_.load(), qPrintable(library_.errorString()));

    // The settings are read, and warned about, at the first call.
    const auto version = resolve<decltype(&QUIL_GetDllVersion)>("QUIL_GetDllVersion");
    QVERIFY(version);
    int32_t reported = 0;
    const QStringList warnings =
        stderrOf(dir_.filePath("stderr.txt"), [&] { reported = version(); });
    QCOMPARE(reported, 0x0100);
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings.filter(R"(quillon-sim: warning: ignoring QUILLON_SIM_CHIP="5")").size() == 1,
             qPrintable(warnings.join('\n')));
    QVERIFY2(warnings.filter(R"(quillon-sim: warning: ignoring QUILLON_SIM_UNPLUG_AFTER="soon")")
                     .size() == 1,
             qPrintable(warnings.join('\n')));

    const auto open = resolve<decltype(&QUIL_OpenDeviceInstance)>("QUIL_OpenDeviceInstance");
    const auto close = resolve<decltype(&QUIL_CloseDeviceInstance)>("QUIL_CloseDeviceInstance");
    const auto detect = resolve<decltype(&QUIL_DetectDevice)>("QUIL_DetectDevice");
    const auto writeI2c = resolve<decltype(&QUIL_WriteI2c)>("QUIL_WriteI2c");
    const auto readI2c = resolve<decltype(&QUIL_ReadI2c)>("QUIL_ReadI2c");
    const auto configIo = resolve<decltype(&QUIL_ConfigIoPorts)>("QUIL_ConfigIoPorts");
    const auto writeIo = resolve<decltype(&QUIL_WriteIoPorts)>("QUIL_WriteIoPorts");
    const auto readIo = resolve<decltype(&QUIL_ReadIoPorts)>("QUIL_ReadIoPorts");
    const auto count = resolve<decltype(&QUIL_GetDeviceCount)>("QUIL_GetDeviceCount");
    const auto info = resolve<decltype(&QUIL_GetDeviceInfo)>("QUIL_GetDeviceInfo");
    const auto serial = resolve<decltype(&QUIL_GetSerialId)>("QUIL_GetSerialId");
    const auto bySerial =
        resolve<decltype(&QUIL_OpenDeviceBySerialId)>("QUIL_OpenDeviceBySerialId");
    const auto ioConfig = resolve<decltype(&QUIL_GetIoConfig)>("QUIL_GetIoConfig");
    const auto debug = resolve<decltype(&QUIL_ReadDebugBuffer)>("QUIL_ReadDebugBuffer");
    QVERIFY(open && close && detect && writeI2c && readI2c && configIo && writeIo && readIo &&
            count && info && serial && bySerial && ioConfig && debug);

    QCOMPARE(open("Quillon", 0), -1);
    const int32_t handle = open("Quillon", 2);
    QCOMPARE(handle, 0x5102);
    QCOMPARE(detect(handle), 1);
    // The environment's "present" wins over the file's "absent"; the bad chip
    // value leaves the chip following the byte count.
    I2cTransfer record{};
    record.slaveAddress = 0x10;
    record.byteCount[0] = 8;
    std::memcpy(record.data, "\x02\x3c\x5f\x7f\x82\xbc\xdf\xff", 8);
    QCOMPARE(writeI2c(handle, &record), 8);
    std::memset(record.data, 0, sizeof record.data);
    QCOMPARE(readI2c(handle, &record), 8);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(record.data), 8).toHex(' '),
             QByteArray("02 3c 5f 7f 82 bc df ff"));
    uint32_t word = 0;
    QCOMPARE(configIo(handle, 0xF0), 0);
    QCOMPARE(writeIo(handle, 0x5, 0xF), 0);
    QCOMPARE(readIo(handle, &word), 0);
    QCOMPARE(word, 0x5u);
    QCOMPARE(ioConfig(handle, &word), 0);
    QCOMPARE(word, 0xF0u);
    QCOMPARE(count("Quillon"), 1);
    char text[64] = {};
    QCOMPARE(info("Quillon", 2, text, sizeof text), 0);
    QCOMPARE(serial(handle, text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray("SIM-0002"));
    QCOMPARE(debug(handle, text, sizeof text), 0);
    const int32_t second = bySerial("Quillon", "SIM-0002");
    QCOMPARE(second, 0x15102);
    QCOMPARE(close(second), 0);
    QCOMPARE(close(handle), 0);

    QFile traced(trace);
    QVERIFY(traced.open(QIODevice::ReadOnly));
    QStringList called;
    const QRegularExpression callLine(R"(^#\d+ \+\d+ms (QUIL_\w+)\()");
    for (const QString &line : QString::fromUtf8(traced.readAll()).split('\n')) {
        if (const auto match = callLine.match(line); match.hasMatch()) {
            called << match.captured(1);
        }
    }
    const QStringList expected = {
        "QUIL_GetDllVersion",       "QUIL_OpenDeviceInstance", "QUIL_OpenDeviceInstance",
        "QUIL_DetectDevice",        "QUIL_WriteI2c",           "QUIL_ReadI2c",
        "QUIL_ConfigIoPorts",       "QUIL_WriteIoPorts",       "QUIL_ReadIoPorts",
        "QUIL_GetIoConfig",         "QUIL_GetDeviceCount",     "QUIL_GetDeviceInfo",
        "QUIL_GetSerialId",         "QUIL_ReadDebugBuffer",    "QUIL_OpenDeviceBySerialId",
        "QUIL_CloseDeviceInstance", "QUIL_CloseDeviceInstance"};
    QCOMPARE(called, expected);
}

QTEST_GUILESS_MAIN(tst_SimLibrary)
#include "tst_sim_library.moc"
