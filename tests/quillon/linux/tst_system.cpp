// The real seam (quillon/linux/system.cpp) where the fake cannot stand in:
// reading the kernel's uevents, letting go of a descriptor in place, and the
// watcher's wait on /dev.
#include "system.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quillon_linux;

namespace {

std::string uevent(const std::string &action, const std::string &devpath) {
    std::string text = action + "@" + devpath;
    text += '\0';
    for (const std::string &field : {"ACTION=" + action, "DEVPATH=" + devpath,
                                     std::string("SUBSYSTEM=i2c"), std::string("SEQNUM=4711")}) {
        text += field;
        text += '\0';
    }
    return text;
}

} // namespace

class tst_System : public QObject {
    Q_OBJECT

private slots:
    void parseUevent_data();
    void parseUevent();
    void closeInPlaceLetsGoAndKeepsTheNumber();
    void watchSeesNodesDeletedFromDev();
};

void tst_System::parseUevent_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("removal");
    QTest::addColumn<QString>("path");

    const std::string adapter = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/i2c-2";
    const auto bytes = [](const std::string &text) {
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    };
    QTest::newRow("adapter removed")
        << bytes(uevent("remove", adapter)) << true << QString::fromStdString("/sys" + adapter);
    QTest::newRow("adapter added") << bytes(uevent("add", adapter)) << false << "";
    QTest::newRow("unbound") << bytes(uevent("unbind", adapter)) << false << "";
    QTest::newRow("no DEVPATH") << QByteArray("remove@/devices/x\0ACTION=remove\0", 32) << false
                                << "";
    QTest::newRow("empty") << QByteArray() << false << "";
}

void tst_System::parseUevent() {
    QFETCH(QByteArray, message);
    QFETCH(bool, removal);
    QFETCH(QString, path);

    const auto event = quillon_linux::parseUevent(message.toStdString());
    QCOMPARE(event.has_value(), removal);
    if (event) {
        QVERIFY(event->kind == DeviceEvent::Kind::Removed);
        QCOMPARE(QString::fromStdString(event->path), path);
    }
}

// The file behind the number is let go of (the pipe's other end sees it
// closed), while the number stays taken by /dev/null until it is closed.
void tst_System::closeInPlaceLetsGoAndKeepsTheNumber() {
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    PosixSystem system;
    QCOMPARE(system.closeInPlace(ends[1]), 0);
    char byte = 0;
    QCOMPARE(::read(ends[0], &byte, 1), ssize_t(0)); // end of file: no writer is left
    struct stat number {};
    struct stat null {};
    QCOMPARE(::fstat(ends[1], &number), 0);
    QCOMPARE(::stat("/dev/null", &null), 0);
    QCOMPARE(number.st_rdev, null.st_rdev);
    QVERIFY(::fcntl(ends[1], F_GETFD) & FD_CLOEXEC);
    QCOMPARE(system.close(ends[1]), 0);
    ::close(ends[0]);
}

// The watcher's wait returns what was deleted from /dev, returns nothing on a
// timeout, and returns at once after wake() from another thread.
void tst_System::watchSeesNodesDeletedFromDev() {
    QTemporaryDir root;
    const std::string dev = root.path().toStdString() + "/dev";
    QCOMPARE(::mkdir(dev.c_str(), 0755), 0);
    std::ofstream(dev + "/i2c-7") << "";
    PosixSystem system(root.path().toStdString());
    const auto events = system.watchDevices();
    QVERIFY(events);

    QVERIFY(events->wait(std::chrono::milliseconds(1)).empty());
    QCOMPARE(::unlink((dev + "/i2c-7").c_str()), 0);
    std::vector<DeviceEvent> seen;
    for (int tries = 0; tries < 50 && seen.empty(); ++tries) {
        for (const DeviceEvent &event : events->wait(std::chrono::milliseconds(100))) {
            if (event.path.rfind("/dev/", 0) == 0) {
                seen.push_back(event);
            }
        }
    }
    QCOMPARE(seen.size(), std::size_t(1));
    QVERIFY(seen[0].kind == DeviceEvent::Kind::Removed);
    QCOMPARE(QString::fromStdString(seen[0].path), QString("/dev/i2c-7"));

    std::thread waker([&events] { events->wake(); });
    const auto start = std::chrono::steady_clock::now();
    events->wait(std::chrono::seconds(20));
    waker.join();
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
}

QTEST_GUILESS_MAIN(tst_System)
#include "tst_system.moc"
