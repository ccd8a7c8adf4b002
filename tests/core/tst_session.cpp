// The connection logic against a scripted adapter and a window without
// widgets: the Open scan, the poll, Close and exit, the transfers, the bit
// toggle and the port commands.
#include "fake_adapter_library.h"
#include "fake_panel.h"
#include "session.h"
#include "test_tool.h"

#include <QtTest>

namespace {

const QString kWriteTitle = QStringLiteral(" Error calling QUIL_WriteI2C() function");
const QString kReadTitle = QStringLiteral(" Error calling QUIL_ReadI2C() function");
const QString kIncorrect = QStringLiteral("Incorrect Return value");
const QString kBoardAbsent =
    QStringLiteral("No TESTEVAL present.  Click on 'Close Device' and connect board");

struct Rig {
    FakeAdapterLibrary adapter;
    FakePanel panel;
    Session session{kTestBehaviour, adapter, panel};
    Rig() {
        panel.texts[QStringLiteral("cmdA")] = QStringLiteral("1");
        panel.texts[QStringLiteral("cmdB")] = QStringLiteral("0");
        panel.texts[QStringLiteral("cmdC")] = QStringLiteral("1");
        session.load();
    }
    std::vector<uint8_t> writtenData(int index = -1) const {
        std::vector<const AdapterCall *> writes;
        for (const auto &call : adapter.calls) {
            if (call.function == QLatin1String("write")) {
                writes.push_back(&call);
            }
        }
        const AdapterCall *call = writes.at(index < 0 ? writes.size() - 1 : size_t(index));
        return {call->record.begin() + 6, call->record.begin() + 6 + call->record[4]};
    }
};

} // namespace

class tst_Session : public QObject {
    Q_OBJECT
private slots:
    void loadPreparesTheWindowState() {
        Rig rig;
        QCOMPARE(rig.panel.caption, QStringLiteral("Test Chip Properties  - no device"));
        QCOMPARE(rig.session.handle(), -1);
        QCOMPARE(rig.session.instance(), uint8_t(255));
        QCOMPARE(rig.session.writeResult(), 0);
        QVERIFY(!rig.session.lastPresent());
        QCOMPARE(std::vector<uint8_t>(rig.session.writeShadows().begin(),
                                      rig.session.writeShadows().end()),
                 std::vector<uint8_t>(4, 0));
        QVERIFY(rig.panel.enabled.isEmpty()); // the designed states stand
        QVERIFY(!rig.panel.timerRunning);
        QVERIFY(rig.adapter.calls.empty()); // nothing touches the library at load
    }

    void openScansUntilAnInstanceAnswers_data() {
        QTest::addColumn<QList<int>>("answering");
        QTest::addColumn<int>("openCalls");
        QTest::addColumn<int>("instance"); // -1: none found
        QTest::newRow("no adapter") << QList<int>{} << 128 << -1;
        QTest::newRow("instance 0") << QList<int>{0, 3} << 1 << 0;
        QTest::newRow("only instance 5") << QList<int>{5} << 6 << 5;
        QTest::newRow("only instance 12") << QList<int>{12} << 13 << 12;
        QTest::newRow("only instance 127") << QList<int>{127} << 128 << 127;
        QTest::newRow("instance 128 is never tried") << QList<int>{128} << 128 << -1;
    }
    void openScansUntilAnInstanceAnswers() {
        QFETCH(QList<int>, answering);
        QFETCH(int, openCalls);
        QFETCH(int, instance);
        Rig rig;
        rig.adapter.answering = {answering.begin(), answering.end()};
        rig.session.openClicked();

        QCOMPARE(rig.adapter.count(QStringLiteral("open")), openCalls);
        for (int i = 0; i < openCalls; ++i) {
            QCOMPARE(rig.adapter.calls[size_t(i)].a, uint32_t(i));
            QCOMPARE(rig.adapter.calls[size_t(i)].name, QStringLiteral("Quillon"));
        }
        if (instance < 0) {
            QCOMPARE(
                rig.panel.messageTexts(),
                QStringList{QStringLiteral("No Quillon Devices were detected|Device Open Error")});
            QCOMPARE(rig.session.instance(), uint8_t(255));
            QCOMPARE(rig.session.handle(), -1);
            QCOMPARE(rig.panel.caption, QStringLiteral("Test Chip Properties  - no device"));
            QVERIFY(!rig.panel.timerRunning);
            QVERIFY(rig.panel.enabled.isEmpty());
            QCOMPARE(rig.adapter.count(QStringLiteral("write")), 0);
        } else {
            QVERIFY(rig.panel.messages.isEmpty());
            QCOMPARE(rig.session.instance(), uint8_t(instance));
            QCOMPARE(rig.session.handle(), FakeAdapterLibrary::handleOf(uint32_t(instance)));
            QCOMPARE(rig.panel.caption,
                     QStringLiteral("Test Chip Properties  - Quillon%1").arg(instance));
            QVERIFY(rig.panel.timerRunning);
        }
        // The end-of-Open hook runs on every path.
        QCOMPARE(rig.panel.log.last(), QStringLiteral("background txtTop 80000005"));
    }

    // When no instance opens, the box keeps its text and adds, under it, why
    // the adapter library says the last Open failed (asked with handle -1
    // after the scan); a library that says nothing leaves the box as it was.
    void noAdapterBoxSaysWhy_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        const QString noDevices = QStringLiteral("No Quillon Devices were detected");
        QTest::newRow("no reason") << QString() << noDevices;
        QTest::newRow("blank reason") << QStringLiteral(" \n") << noDevices;
        QTest::newRow("a reason") << QStringLiteral("cannot open /dev/i2c-2: permission denied\n")
                                  << noDevices +
                                         QStringLiteral(
                                             "\n\ncannot open /dev/i2c-2: permission denied");
    }
    void noAdapterBoxSaysWhy() {
        QFETCH(QString, reason);
        QFETCH(QString, text);
        Rig rig;
        rig.adapter.answering.clear();
        rig.adapter.debugText = reason.toStdString();
        rig.session.openClicked();
        QCOMPARE(rig.panel.messageTexts(),
                 QStringList{text + QStringLiteral("|Device Open Error")});
        QCOMPARE(rig.adapter.functions().mid(128), QStringList{"readDebug"});
        QCOMPARE(rig.adapter.last(QStringLiteral("readDebug")).handle, -1);
        // An Open that finds an adapter does not ask.
        rig.adapter.answering = {0};
        rig.adapter.calls.clear();
        rig.session.openClicked();
        QCOMPARE(rig.adapter.count(QStringLiteral("readDebug")), 0);
    }

    void failedOpenAfterCloseKeepsInstanceZero() {
        Rig rig;
        rig.session.openClicked();
        rig.session.closeClicked();
        rig.adapter.answering.clear();
        rig.session.openClicked();
        QCOMPARE(rig.session.instance(), uint8_t(0));
    }

    // With an adapter named on the command line, Open makes exactly one open
    // call, for that adapter, whether or not others answer.
    void openTriesOnlyTheNamedAdapter_data() {
        QTest::addColumn<int>("instance"); // -1: named by serial
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QList<int>>("answering");
        QTest::addColumn<QString>("caption"); // empty: not opened
        QTest::newRow("instance 5 answers")
            << 5 << QString() << QList<int>{0, 5} << QStringLiteral("Quillon5");
        QTest::newRow("instance 0 answers")
            << 0 << QString() << QList<int>{0, 5} << QStringLiteral("Quillon0");
        QTest::newRow("instance 200, beyond the scan")
            << 200 << QString() << QList<int>{200} << QStringLiteral("Quillon200");
        QTest::newRow("instance 5 silent, 0 answers")
            << 5 << QString() << QList<int>{0} << QString();
        QTest::newRow("serial answers") << -1 << QStringLiteral("SIM-0007") << QList<int>{0, 7}
                                        << QStringLiteral("Quillon SIM-0007");
        QTest::newRow("serial unknown, 0 answers")
            << -1 << QStringLiteral("SIM-0042") << QList<int>{0} << QString();
        QTest::newRow("serial of a silent adapter")
            << -1 << QStringLiteral("SIM-0007") << QList<int>{0} << QString();
    }
    void openTriesOnlyTheNamedAdapter() {
        QFETCH(int, instance);
        QFETCH(QString, serial);
        QFETCH(QList<int>, answering);
        QFETCH(QString, caption);
        Rig rig;
        rig.adapter.answering = {answering.begin(), answering.end()};
        rig.adapter.serials[QStringLiteral("SIM-0007")] = 7;
        OpenTarget target;
        if (instance >= 0) {
            target.instance = uint8_t(instance);
        }
        target.serial = serial;
        rig.session.setTarget(target);
        rig.session.openClicked();

        const QString openCall =
            serial.isEmpty() ? QStringLiteral("open") : QStringLiteral("openSerial");
        QCOMPARE(rig.adapter.count(QStringLiteral("open")) +
                     rig.adapter.count(QStringLiteral("openSerial")),
                 1);
        QCOMPARE(rig.adapter.calls.front().function, openCall);
        QCOMPARE(rig.adapter.calls.front().name, QStringLiteral("Quillon"));
        if (instance >= 0) {
            QCOMPARE(rig.adapter.calls.front().a, uint32_t(instance));
        } else {
            QCOMPARE(rig.adapter.calls.front().serial, serial);
        }
        if (caption.isEmpty()) {
            QCOMPARE(
                rig.panel.messageTexts(),
                QStringList{QStringLiteral("No Quillon Devices were detected|Device Open Error")});
            QCOMPARE(rig.session.handle(), -1);
            QCOMPARE(rig.panel.caption, QStringLiteral("Test Chip Properties  - no device"));
            QVERIFY(!rig.panel.timerRunning);
            QCOMPARE(rig.adapter.count(QStringLiteral("write")), 0);
        } else {
            QVERIFY(rig.panel.messages.isEmpty());
            QCOMPARE(rig.session.handle(), rig.adapter.calls.front().result);
            QCOMPARE(rig.panel.caption, QStringLiteral("Test Chip Properties  - ") + caption);
            QVERIFY(rig.panel.timerRunning);
            QCOMPARE(rig.adapter.count(QStringLiteral("write")), 1);
        }
        QCOMPARE(rig.panel.log.last(), QStringLiteral("background txtTop 80000005"));
    }

    void successfulOpenRunsItsStepsInOrder() {
        Rig rig;
        rig.adapter.answering = {2};
        rig.session.openClicked();
        QStringList expected;
        for (const EnableSetting &s : kTestBehaviour.enabledWhenPresent) {
            expected << QStringLiteral("enable %1 %2").arg(QLatin1String(s.control)).arg(s.enabled);
        }
        expected << QStringLiteral("timer 1")
                 << QStringLiteral("caption Test Chip Properties  - Quillon2");
        // the read-back decode of the defaults just written
        expected << QStringLiteral("text txtA 0") << QStringLiteral("text txtB 0")
                 << QStringLiteral("text txtMark 0") << QStringLiteral("text txtZero 0")
                 << QStringLiteral("text txtTop 0") << QStringLiteral("text DataSet1_Show  2")
                 << QStringLiteral("text DataSet2_Show  32")
                 << QStringLiteral("text DataSet3_Show  72")
                 << QStringLiteral("text DataSet4_Show  96");
        expected << QStringLiteral("text cmdA 0") << QStringLiteral("text cmdB 1")
                 << QStringLiteral("background txtTop 80000005");
        QCOMPARE(rig.panel.log.mid(1), expected); // after the load caption
        QCOMPARE(rig.adapter.functions(), (QStringList{"open", "open", "open", "write", "read"}));
        QCOMPARE(rig.writtenData(), (std::vector<uint8_t>{0x02, 0x20, 0x48, 0x60}));
    }

    void secondOpenClosesTheOldHandleFirst() {
        Rig rig;
        rig.adapter.answering = {1};
        rig.session.openClicked();
        rig.adapter.calls.clear();
        rig.session.openClicked();
        QCOMPARE(rig.adapter.functions().mid(0, 3), (QStringList{"close", "open", "open"}));
        QCOMPARE(rig.adapter.calls[0].handle, FakeAdapterLibrary::handleOf(1));
        QCOMPARE(rig.adapter.count(QStringLiteral("close")), 1);
    }

    void boardAbsentAtOpen() {
        Rig rig;
        rig.adapter.writeResult = -1;
        rig.adapter.readResult = -1;
        rig.session.bitClicked("cmdA"); // caption "1" -> "0" before Open
        rig.session.openClicked();
        QCOMPARE(rig.panel.messageTexts(), QStringList{kBoardAbsent + '|' + kWriteTitle});
        // The adapter stays open and polled. The shadows hold the Open values,
        // and the captions are reset to show them.
        QVERIFY(rig.panel.timerRunning);
        QCOMPARE(rig.session.handle(), FakeAdapterLibrary::handleOf(0));
        QCOMPARE(rig.panel.texts.value("cmdA"), QStringLiteral("0"));
        QCOMPARE(rig.panel.texts.value("cmdB"), QStringLiteral("1"));
        const qsizetype reset = rig.panel.log.indexOf(QStringLiteral("text cmdB 1"));
        const qsizetype box = rig.panel.log.indexOf(QStringLiteral("message ") + kBoardAbsent);
        QVERIFY(reset >= 0 && reset < box); // the panel is right before the box shows
        QCOMPARE(rig.session.writeShadows()[1], uint8_t(0x20));
        QCOMPARE(rig.panel.log.last(), QStringLiteral("background txtTop 80000005"));
        // While the write result is -1 the poll does not read.
        rig.adapter.calls.clear();
        rig.session.tick();
        rig.session.tick();
        QCOMPARE(rig.adapter.functions(), (QStringList{"detect", "detect"}));
    }

    // Open's boxes by what its write and read return: a board that does not
    // answer the write (-1) gets the board-absent box alone; any other
    // failure keeps the box of the call that failed.
    // The library is asked why (readDebug) right after the call whose box
    // shows, and only then.
    void openBoxesByTransferResults_data() {
        QTest::addColumn<int>("write"); // 4: every register
        QTest::addColumn<int>("read");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("calls");
        const QString write = kIncorrect + '|' + kWriteTitle;
        const QString read = kIncorrect + '|' + kReadTitle;
        const QString absent = kBoardAbsent + '|' + kWriteTitle;
        const QStringList quiet{"open", "write", "read"};
        const QStringList writeAsked{"open", "write", "readDebug", "read"};
        const QStringList readAsked{"open", "write", "read", "readDebug"};
        QTest::newRow("all answered") << 4 << 4 << QStringList{} << quiet;
        QTest::newRow("no answer, read fails") << -1 << -1 << QStringList{absent} << writeAsked;
        QTest::newRow("no answer, read answers") << -1 << 4 << QStringList{absent} << writeAsked;
        QTest::newRow("short write") << 3 << 4 << QStringList{write} << writeAsked;
        QTest::newRow("write of 0, read fails")
            << 0 << -1 << QStringList{write, read}
            << QStringList{"open", "write", "readDebug", "read", "readDebug"};
        QTest::newRow("read fails") << 4 << -1 << QStringList{read} << readAsked;
        QTest::newRow("short read") << 4 << 2 << QStringList{read} << readAsked;
    }
    void openBoxesByTransferResults() {
        QFETCH(int, write);
        QFETCH(int, read);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, calls);
        Rig rig;
        rig.adapter.writeResult = write;
        rig.adapter.readResult = read;
        rig.session.openClicked();
        QCOMPARE(rig.panel.messageTexts(), boxes);
        QCOMPARE(rig.adapter.functions(), calls);
        // Whatever box Open showed counts: a poll that keeps failing is silent.
        rig.panel.messages.clear();
        rig.session.tick();
        QCOMPARE(rig.panel.messages.size(), 0);
    }

    void writeFramesEveryByteOfTheRecord_data() {
        QTest::addColumn<QList<int>>("shadows");
        QTest::addColumn<QList<int>>("data");
        QTest::newRow("all zero") << QList<int>{0, 0, 0, 0} << QList<int>{0x00, 0x20, 0x40, 0x60};
        QTest::newRow("index already set")
            << QList<int>{0x02, 0x20, 0x48, 0x60} << QList<int>{0x02, 0x20, 0x48, 0x60};
        // A register byte always carries its own index: index bits set in a
        // shadow would file the byte under another register.
        QTest::newRow("a shadow's index bits never go out")
            << QList<int>{0x22, 0x5F, 0x00, 0xFF} << QList<int>{0x02, 0x3F, 0x40, 0x7F};
        QTest::newRow("SR4's index in SR1")
            << QList<int>{0x62, 0x80, 0x48, 0x00} << QList<int>{0x02, 0x20, 0x48, 0x60};
    }
    void writeFramesEveryByteOfTheRecord() {
        QFETCH(QList<int>, shadows);
        QFETCH(QList<int>, data);
        Rig rig;
        for (int i = 0; i < 4; ++i) {
            rig.session.setWriteShadow(i, uint8_t(shadows[i]));
        }
        rig.session.writeClicked();
        const AdapterCall &call = rig.adapter.last(QStringLiteral("write"));
        QCOMPARE(call.handle, -1); // no adapter open: passed on untested
        std::array<uint8_t, 71> expected{};
        expected[1] = 0x10;
        expected[4] = 4;
        for (int i = 0; i < 4; ++i) {
            expected[size_t(6 + i)] = uint8_t(data[i]);
        }
        QCOMPARE(call.record, expected);
        // The shadows themselves are not changed by the write.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rig.session.writeShadows()[size_t(i)], uint8_t(shadows[i]));
        }
    }

    void readFramesAZeroedRecordAndDecodes() {
        Rig rig;
        rig.adapter.readData = std::vector<uint8_t>{0x01, 0x35, 0x48, 0xE0, 0x77};
        rig.session.readClicked();
        std::array<uint8_t, 71> expected{};
        expected[1] = 0x10;
        expected[4] = 4;
        QCOMPARE(rig.adapter.last(QStringLiteral("read")).record, expected);
        QCOMPARE(std::vector<uint8_t>(rig.session.readBack().begin(), rig.session.readBack().end()),
                 (std::vector<uint8_t>{0x01, 0x35, 0x48, 0xE0}));
        QCOMPARE(rig.panel.texts.value("txtA"), QStringLiteral("1"));
        QCOMPARE(rig.panel.texts.value("txtB"), QStringLiteral("1"));
        QCOMPARE(rig.panel.texts.value("txtMark"), QStringLiteral("1"));
        QCOMPARE(rig.panel.texts.value("txtZero"), QStringLiteral("0")); // always "0"
        QCOMPARE(rig.panel.texts.value("txtTop"), QStringLiteral("1"));
        QCOMPARE(rig.panel.texts.value("DataSet2_Show"), QStringLiteral(" 53"));
        QCOMPARE(rig.panel.texts.value("DataSet4_Show"), QStringLiteral(" 224"));
        QVERIFY(rig.panel.messages.isEmpty());
    }

    void failedReadShowsOnlyWhatWasDelivered_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("byteBoxes");
        QTest::addColumn<QString>("txtA");   // SR2 bit 4
        QTest::addColumn<QString>("txtTop"); // SR4 bit 7
        // The library filled every byte of the record; only the first
        // `result` of a short read are real.
        QTest::newRow("short read of 2") << 2 << QStringList{" 255", " 53", "", ""} << "1"
                                         << "";
        QTest::newRow("short read of 1") << 1 << QStringList{" 255", "", "", ""} << ""
                                         << "";
        QTest::newRow("nothing") << 0 << QStringList{"", "", "", ""} << ""
                                 << "";
        QTest::newRow("no slave answered") << -1 << QStringList{"", "", "", ""} << ""
                                           << "";
        QTest::newRow("more than asked for") << 5 << QStringList{"", "", "", ""} << ""
                                             << "";
        QTest::newRow("all four") << 4 << QStringList{" 255", " 53", " 72", " 224"} << "1"
                                  << "1";
    }
    void failedReadShowsOnlyWhatWasDelivered() {
        QFETCH(int, result);
        QFETCH(QStringList, byteBoxes);
        QFETCH(QString, txtA);
        QFETCH(QString, txtTop);
        Rig rig;
        rig.adapter.readData = std::vector<uint8_t>{0xFF, 0x35, 0x48, 0xE0};
        rig.adapter.readResult = result;
        rig.panel.log.clear();
        rig.session.readClicked();
        if (result != 4) {
            QCOMPARE(rig.panel.messageTexts(), QStringList{kIncorrect + '|' + kReadTitle});
            // Before the box only boxes are emptied; what was read shows after OK.
            const qsizetype box = rig.panel.log.indexOf(QStringLiteral("message ") + kIncorrect);
            QVERIFY(box >= 0);
            for (const QString &entry : rig.panel.log.mid(0, box)) {
                QVERIFY2(entry.startsWith(QLatin1String("text ")) && entry.count(' ') == 2 &&
                             entry.endsWith(' '),
                         qPrintable(entry));
            }
        }
        QCOMPARE(rig.session.deliveredRegisters(), 4 - byteBoxes.count(QString()));
        for (int reg = 0; reg < 4; ++reg) {
            QCOMPARE(rig.panel.texts.value(kTestBehaviour.byteBoxes[size_t(reg)]), byteBoxes[reg]);
        }
        QCOMPARE(rig.panel.texts.value("txtA"), txtA);
        QCOMPARE(rig.panel.texts.value("txtTop"), txtTop);
        // An undelivered register marks nothing: SR2 0x35 has the marked bit set.
        QCOMPARE(rig.panel.backgrounds.contains("txtMark"), !txtA.isEmpty());
    }

    // While a failed read's box waits for OK (all night, if nobody is
    // there), no box shows a register that read did not deliver: they are
    // emptied before the box shows. What it delivered shows after OK.
    void aFailedReadEmptiesItsBoxesBeforeItsBox_data() {
        QTest::addColumn<QString>("reader"); // who reads: the poll, Open, "Read I2C"
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("delivered");
        QTest::newRow("poll, no answer") << "poll" << -1 << 0;
        QTest::newRow("poll, nothing") << "poll" << 0 << 0;
        QTest::newRow("poll, short read of 1") << "poll" << 1 << 1;
        QTest::newRow("poll, short read of 3") << "poll" << 3 << 3;
        QTest::newRow("poll, more than asked for") << "poll" << 5 << 0;
        QTest::newRow("Open, no answer") << "open" << -1 << 0;
        QTest::newRow("Open after a silent short poll") << "open after short" << -1 << 0;
        QTest::newRow("Open, short read of 2") << "open" << 2 << 2;
        QTest::newRow("first read, designed texts") << "first" << 2 << 2;
    }
    void aFailedReadEmptiesItsBoxesBeforeItsBox() {
        QFETCH(QString, reader);
        QFETCH(int, result);
        QFETCH(int, delivered);
        Rig rig;
        if (reader == QLatin1String("first")) {
            // Before any read the boxes show what the design put there.
            for (const BitBox &bit : kTestBehaviour.bitBoxes) {
                rig.panel.texts[QLatin1String(bit.box)] = QStringLiteral("0");
            }
            for (const char *box : kTestBehaviour.byteBoxes) {
                rig.panel.texts[QLatin1String(box)] = QStringLiteral(" 0");
            }
        } else {
            rig.session.openClicked(); // every box shows a value read
            rig.session.tick();
            if (reader == QLatin1String("open after short")) {
                rig.adapter.readResult = -1; // told
                rig.session.tick();
                rig.adapter.readResult = 1; // silent: SR1 shows, the rest is empty
                rig.session.tick();
                QCOMPARE(rig.panel.texts.value("DataSet1_Show"), QStringLiteral(" 2"));
            }
        }
        const QHash<QString, DesignColour> colours = rig.panel.backgrounds;
        rig.panel.messages.clear();
        rig.adapter.readData = std::vector<uint8_t>{0x1F, 0x3F, 0x5F, 0x7F};
        rig.adapter.readResult = result;
        QHash<QString, QString> atBox;
        rig.panel.onMessage = [&] {
            if (atBox.isEmpty()) {
                atBox = rig.panel.texts;
            }
        };
        if (reader.startsWith(QLatin1String("open"))) {
            rig.session.openClicked();
        } else if (reader == QLatin1String("first")) {
            rig.session.readClicked();
        } else {
            rig.session.tick();
        }
        QCOMPARE(rig.panel.messageTexts(), QStringList{kIncorrect + '|' + kReadTitle});
        QVERIFY(!atBox.isEmpty());
        const auto boxesOf = [](int reg) {
            QStringList boxes{QLatin1String(kTestBehaviour.byteBoxes[size_t(reg)])};
            for (const BitBox &bit : kTestBehaviour.bitBoxes) {
                if (bit.reg == reg) {
                    boxes << QLatin1String(bit.box);
                }
            }
            return boxes;
        };
        for (int reg = 0; reg < 4; ++reg) {
            for (const QString &box : boxesOf(reg)) {
                if (reg >= delivered) {
                    QVERIFY2(atBox.value(box).isEmpty(), qPrintable(box + " while the box waits"));
                    QVERIFY2(rig.panel.texts.value(box).isEmpty(), qPrintable(box + " after OK"));
                } else {
                    QVERIFY2(!rig.panel.texts.value(box).isEmpty(), qPrintable(box + " after OK"));
                }
            }
        }
        if (delivered > 0) {
            QCOMPARE(rig.panel.texts.value("DataSet1_Show"), QStringLiteral(" 31"));
        }
        // Emptying takes no colour away: a light-red mark stays as it was.
        for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
            QCOMPARE(rig.panel.backgrounds.value(it.key()), it.value());
        }
    }

    // Every "Incorrect Return value" box and the board-absent box carry,
    // on a line of their own, why the adapter library says the call failed,
    // asked with the handle the call used (-1 after the poll found the
    // adapter gone: then the library tells why the Detect did); a library
    // that says nothing adds nothing.
    void failureBoxesSayWhy_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("handle");
        const int open = FakeAdapterLibrary::handleOf(0);
        struct Failure {
            const char *name;
            QString text;
            QString title;
            int handle;
        };
        const Failure failures[] = {
            {"user's write", kIncorrect, kWriteTitle, open},
            {"Open's write", kIncorrect, kWriteTitle, open},
            {"board absent", kBoardAbsent, kWriteTitle, open},
            {"Open's read", kIncorrect, kReadTitle, open},
            {"poll, board silent", kIncorrect, kReadTitle, open},
            {"poll, adapter gone", kIncorrect, kReadTitle, -1},
        };
        const QString said = QStringLiteral("i2c-5: no acknowledge from 0x10 (ENXIO)");
        for (const Failure &f : failures) {
            QTest::addRow("%s, a reason", f.name)
                << f.name << said + '\n'
                << f.text + "\n\n" + said + '|' + f.title << f.handle;
            QTest::addRow("%s, none", f.name)
                << f.name << QString() << f.text + '|' + f.title << f.handle;
            QTest::addRow("%s, blanks", f.name)
                << f.name << QStringLiteral(" \n ") << f.text + '|' + f.title << f.handle;
        }
    }
    void failureBoxesSayWhy() {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        QFETCH(QString, box);
        QFETCH(int, handle);
        Rig rig;
        if (failure != QLatin1String("Open's write") && failure != QLatin1String("board absent") &&
            failure != QLatin1String("Open's read")) {
            rig.session.openClicked();
            rig.session.tick();
        }
        rig.adapter.debugText = reason.toStdString();
        rig.adapter.calls.clear();
        rig.panel.messages.clear();
        if (failure == QLatin1String("user's write")) {
            rig.adapter.writeResult = 3;
            rig.session.writeClicked();
        } else if (failure == QLatin1String("Open's write")) {
            rig.adapter.writeResult = 0;
            rig.session.openClicked();
        } else if (failure == QLatin1String("board absent")) {
            rig.adapter.writeResult = -1;
            rig.adapter.readResult = 2;
            rig.session.openClicked();
        } else if (failure == QLatin1String("Open's read")) {
            rig.adapter.readResult = -1;
            rig.session.openClicked();
        } else if (failure == QLatin1String("poll, board silent")) {
            rig.adapter.readResult = -1;
            rig.session.tick();
        } else {
            rig.adapter.detectValue = 0;
            rig.adapter.answering.clear();
            rig.adapter.readResult = -1;
            rig.session.tick();
        }
        QCOMPARE(rig.panel.messageTexts(), QStringList{box});
        QCOMPARE(rig.adapter.count(QStringLiteral("readDebug")), 1);
        QCOMPARE(rig.adapter.last(QStringLiteral("readDebug")).handle, handle);
        // A persistent failure stays silent after its box, and asks nothing.
        rig.adapter.calls.clear();
        rig.session.tick();
        QCOMPARE(rig.adapter.count(QStringLiteral("readDebug")), 0);
    }

    void writeResultDecidesWhetherThePollReads_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("message");
        QTest::addColumn<bool>("pollReads");
        QTest::newRow("register count") << 4 << false << true;
        QTest::newRow("zero") << 0 << true << true;
        QTest::newRow("short") << 3 << true << true;
        QTest::newRow("no slave answered") << -1 << true << false;
    }
    void writeResultDecidesWhetherThePollReads() {
        QFETCH(int, result);
        QFETCH(bool, message);
        QFETCH(bool, pollReads);
        Rig rig;
        rig.session.openClicked();
        rig.panel.messages.clear();
        rig.adapter.writeResult = result;
        rig.session.writeClicked();
        QCOMPARE(rig.session.writeResult(), result);
        QCOMPARE(rig.panel.messages.size(), message ? 1 : 0);
        if (message) {
            QCOMPARE(rig.panel.messageTexts().first(), kIncorrect + '|' + kWriteTitle);
        }
        rig.adapter.calls.clear();
        rig.session.tick();
        QCOMPARE(rig.adapter.count(QStringLiteral("read")), pollReads ? 1 : 0);
        // A later write that returns anything else lets the poll read again.
        rig.adapter.writeResult = 0;
        rig.session.writeClicked();
        rig.adapter.calls.clear();
        rig.session.tick();
        QCOMPARE(rig.adapter.count(QStringLiteral("read")), 1);
    }

    void pollLosesAndReopensTheSameInstance() {
        Rig rig;
        rig.adapter.answering = {5};
        rig.session.openClicked();
        rig.session.tick(); // first tick: presence true, bLastPresent false
        QVERIFY(rig.session.lastPresent());

        // Unplugged: the same tick closes the handle and still reads with -1.
        rig.adapter.detectValue = 0;
        rig.adapter.answering.clear();
        rig.adapter.readResult = -1;
        rig.adapter.calls.clear();
        rig.panel.log.clear();
        rig.session.tick();
        QCOMPARE(rig.adapter.functions(), (QStringList{"detect", "close", "read", "readDebug"}));
        QCOMPARE(rig.adapter.calls[0].handle, FakeAdapterLibrary::handleOf(5));
        QCOMPARE(rig.adapter.calls[2].handle, -1);
        QCOMPARE(rig.session.handle(), -1);
        QCOMPARE(rig.panel.messages.size(), 1);
        QVERIFY(rig.panel.log.contains(QStringLiteral("enable cmdOpen 1")));
        QVERIFY(!rig.session.lastPresent());

        // Lost: each tick tries instance 5 again, and reads.
        rig.adapter.calls.clear();
        rig.session.tick();
        QCOMPARE(rig.adapter.functions(), (QStringList{"open", "read"}));
        QCOMPARE(rig.adapter.calls[0].a, 5u);
        QCOMPARE(rig.panel.messages.size(), 1); // told once, when reads started failing

        // Plugged back: re-opened without user action, controls enabled.
        rig.adapter.answering = {5};
        rig.adapter.readResult.reset();
        rig.panel.log.clear();
        rig.session.tick();
        QCOMPARE(rig.session.handle(), FakeAdapterLibrary::handleOf(5));
        QVERIFY(rig.session.lastPresent());
        QVERIFY(rig.panel.log.contains(QStringLiteral("enable cmdOpen 0")));
        // Losing and re-opening never touches the caption.
        QCOMPARE(rig.panel.caption, QStringLiteral("Test Chip Properties  - Quillon5"));
    }

    // A lost adapter that was named is re-opened the way it was named: the
    // same instance, or the same serial whatever instance it now has.
    void pollReopensTheNamedAdapter_data() {
        QTest::addColumn<bool>("bySerial");
        QTest::newRow("instance") << false;
        QTest::newRow("serial") << true;
    }
    void pollReopensTheNamedAdapter() {
        QFETCH(bool, bySerial);
        Rig rig;
        rig.adapter.answering = {0, 9};
        rig.adapter.serials[QStringLiteral("SIM-0009")] = 9;
        OpenTarget target;
        if (bySerial) {
            target.serial = QStringLiteral("SIM-0009");
        } else {
            target.instance = 9;
        }
        rig.session.setTarget(target);
        rig.session.openClicked();
        rig.session.tick();
        QVERIFY(rig.session.lastPresent());

        // Unplugged: closed, and every later tick tries the named adapter only.
        rig.adapter.detectValue = 0;
        rig.adapter.answering = {0};
        rig.session.tick();
        QCOMPARE(rig.session.handle(), -1);
        rig.adapter.calls.clear();
        rig.session.tick();
        QCOMPARE(rig.adapter.functions(), (QStringList{bySerial ? "openSerial" : "open", "read"}));
        QCOMPARE(rig.session.handle(), -1);

        // Plugged back, on another port when named by serial.
        if (bySerial) {
            rig.adapter.serials[QStringLiteral("SIM-0009")] = 3;
            rig.adapter.answering = {0, 3};
        } else {
            rig.adapter.answering = {0, 9};
        }
        rig.adapter.detectValue = 1;
        rig.adapter.calls.clear();
        rig.session.tick();
        QCOMPARE(rig.adapter.calls.front().function,
                 bySerial ? QStringLiteral("openSerial") : QStringLiteral("open"));
        QCOMPARE(rig.adapter.calls.front().serial,
                 bySerial ? QStringLiteral("SIM-0009") : QString());
        QCOMPARE(rig.adapter.calls.front().a, bySerial ? 0u : 9u);
        QCOMPARE(rig.session.handle(), FakeAdapterLibrary::handleOf(bySerial ? 3 : 9));
        QVERIFY(rig.session.lastPresent());
        QCOMPARE(rig.panel.caption, bySerial
                                        ? QStringLiteral("Test Chip Properties  - Quillon SIM-0009")
                                        : QStringLiteral("Test Chip Properties  - Quillon9"));
    }

    void presenceCountsOnlyTheLow16BitsOfDetect_data() {
        QTest::addColumn<int>("detect");
        QTest::addColumn<bool>("present");
        QTest::newRow("1") << 1 << true;
        QTest::newRow("0x8000") << 0x8000 << true;
        QTest::newRow("-1") << -1 << true;
        QTest::newRow("0") << 0 << false;
        QTest::newRow("0x10000") << 0x10000 << false;
        QTest::newRow("0x7FFF0000") << 0x7FFF0000 << false;
    }
    void presenceCountsOnlyTheLow16BitsOfDetect() {
        QFETCH(int, detect);
        QFETCH(bool, present);
        Rig rig;
        rig.session.openClicked();
        rig.adapter.detectValue = detect;
        QCOMPARE(rig.session.checkDevice(), present);
        QCOMPARE(rig.session.handle(), present ? FakeAdapterLibrary::handleOf(0) : -1);
    }

    void lastPresentEdgeCases() {
        // First tick after the first Open, adapter present: the true list again.
        {
            Rig rig;
            rig.session.openClicked();
            rig.panel.log.clear();
            rig.session.tick();
            QCOMPARE(rig.panel.log.filter(QStringLiteral("enable")).size(),
                     qsizetype(kTestBehaviour.enabledWhenPresent.size()));
            QVERIFY(rig.session.lastPresent());
        }
        // Adapter already gone at that first tick: present == bLastPresent,
        // so the controls stay as Open left them.
        {
            Rig rig;
            rig.session.openClicked();
            rig.adapter.detectValue = 0;
            rig.panel.log.clear();
            rig.session.tick();
            QVERIFY(rig.panel.log.filter(QStringLiteral("enable")).isEmpty());
            QVERIFY(!rig.session.lastPresent());
        }
        // bLastPresent outlives Close and Open: true before, present now → nothing.
        {
            Rig rig;
            rig.session.openClicked();
            rig.session.tick();
            rig.session.closeClicked();
            QVERIFY(rig.session.lastPresent());
            rig.session.openClicked();
            rig.panel.log.clear();
            rig.session.tick();
            QVERIFY(rig.panel.log.filter(QStringLiteral("enable")).isEmpty());
            // ...and a tick that finds it gone disables the controls.
            rig.adapter.detectValue = 0;
            rig.session.tick();
            QCOMPARE(rig.panel.enabled.value("cmdOpen"), true);
            QCOMPARE(rig.panel.enabled.value("cmdWriteI2C"), false);
        }
    }

    void closeStopsAndForgets() {
        Rig rig;
        rig.adapter.answering = {3};
        rig.session.openClicked();
        rig.session.setWriteShadow(0, 0x1F);
        rig.panel.log.clear();
        rig.adapter.calls.clear();
        rig.session.closeClicked();
        QCOMPARE(rig.panel.log.first(), QStringLiteral("timer 0"));
        QCOMPARE(rig.adapter.functions(), QStringList{"close"});
        QCOMPARE(rig.adapter.calls[0].handle, FakeAdapterLibrary::handleOf(3));
        QCOMPARE(rig.session.handle(), -1);
        QCOMPARE(rig.session.instance(), uint8_t(0));
        QCOMPARE(rig.panel.enabled.value("cmdOpen"), true);
        QCOMPARE(rig.panel.enabled.value("cmdB"), false);
        QCOMPARE(rig.panel.log.last(), QStringLiteral("caption Test Chip Properties  - no device"));
        QCOMPARE(rig.session.writeShadows()[0], uint8_t(0x1F)); // shadows kept
        // A second Close has no handle to close.
        rig.adapter.calls.clear();
        rig.session.closeClicked();
        QCOMPARE(rig.adapter.count(QStringLiteral("close")), 0);
    }

    void appExitClosesTheAdapterThenEnds() {
        Rig rig;
        rig.session.openClicked();
        rig.adapter.calls.clear();
        rig.session.appExit();
        QCOMPARE(rig.adapter.functions(), QStringList{"close"});
        QCOMPARE(rig.panel.endProgramCalls, 1);
        QCOMPARE(rig.session.handle(), -1);
    }

    void toggleFollowsTheCaption_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("shadow");
        QTest::addColumn<QString>("newCaption");
        QTest::addColumn<int>("newShadow");
        // mask 0x10 throughout
        QTest::newRow("0, clear -> 1, set") << "0" << 0x00 << "1" << 0x10;
        QTest::newRow("1, set -> 0, clear") << "1" << 0x10 << "0" << 0x00;
        QTest::newRow("1 while clear -> 0, stays clear") << "1" << 0x00 << "0" << 0x00;
        QTest::newRow("0 while set -> 1, stays set") << "0" << 0x10 << "1" << 0x10;
        QTest::newRow("other bits untouched") << "0" << 0xEF << "1" << 0xFF;
        QTest::newRow("other bits untouched, clearing") << "1" << 0xFF << "0" << 0xEF;
    }
    void toggleFollowsTheCaption() {
        QFETCH(QString, caption);
        QFETCH(int, shadow);
        QFETCH(QString, newCaption);
        QFETCH(int, newShadow);
        const ToggleResult result = toggleBit(caption, uint8_t(shadow), 0x10);
        QCOMPARE(result.caption, newCaption);
        QCOMPARE(int(result.shadow), newShadow);
    }

    void bitButtonsEditTheirShadowOnly() {
        Rig rig; // cmdA caption "1", cmdB "0", cmdC "1"; shadows 0 at load
        rig.session.bitClicked("cmdA");
        QCOMPARE(rig.panel.texts.value("cmdA"), QStringLiteral("0"));
        QCOMPARE(rig.session.writeShadows()[1], uint8_t(0x00));
        rig.session.bitClicked("cmdA");
        rig.session.bitClicked("cmdB");
        QCOMPARE(rig.session.writeShadows()[1], uint8_t(0x14));
        rig.session.bitClicked("cmdB");
        QCOMPARE(rig.session.writeShadows()[1], uint8_t(0x10));
        rig.session.bitClicked("cmdNone"); // no binding: nothing happens
        QCOMPARE(rig.panel.texts.value("cmdNone"), QString());
        QCOMPARE(rig.session.writeShadows()[0], uint8_t(0));
        QCOMPARE(rig.session.writeShadows()[3], uint8_t(0));
        QVERIFY(rig.adapter.calls.empty()); // clicking sends nothing
    }

    void portCommandsPassTheirWordsUntested() {
        Rig rig;
        rig.panel.log.clear();
        rig.session.configIoClicked();
        rig.session.writeIoClicked();
        rig.session.readIoClicked();
        QCOMPARE(rig.adapter.functions(),
                 (QStringList{"configIo", "writeIo", "writeIo", "writeIo", "readIo"}));
        for (const auto &call : rig.adapter.calls) {
            QCOMPARE(call.handle, -1);
        }
        QCOMPARE(rig.adapter.calls[0].a, 0xF00FFu);
        QCOMPARE(rig.adapter.calls[1].a, 0xFFFFFFFFu);
        QCOMPARE(rig.adapter.calls[1].b, 0xFFFFFFFFu);
        QCOMPARE(rig.adapter.calls[2].a, 0u);
        QCOMPARE(rig.adapter.calls[2].b, 0xFFFFFFFFu);
        QCOMPARE(int32_t(rig.adapter.calls[3].a), -32768);
        QCOMPARE(int32_t(rig.adapter.calls[3].b), -32512);
        QCOMPARE(rig.adapter.calls[4].a, 0u); // the word handed over starts at 0
        QVERIFY(rig.panel.log.isEmpty());     // nothing shown
    }

    void ticksDuringAMessageBoxDoNotRun() {
        Rig rig;
        rig.session.openClicked();
        rig.adapter.readResult = 1; // every read fails
        int nestedCalls = 0;
        rig.panel.onMessage = [&] {
            // The timer keeps firing while the box waits for OK.
            const size_t before = rig.adapter.calls.size();
            rig.session.tick();
            rig.session.tick();
            nestedCalls += int(rig.adapter.calls.size() - before);
        };
        rig.panel.messages.clear();
        rig.session.tick();
        QCOMPARE(rig.panel.messages.size(), 1);
        QCOMPARE(nestedCalls, 0);
        // After OK the poll goes on, and stays silent while reads keep failing.
        rig.session.tick();
        rig.session.tick();
        QCOMPARE(rig.panel.messages.size(), 1);
        QCOMPARE(nestedCalls, 0);
    }

    // A poll that reads what the panel already shows decodes nothing; any
    // change, a shorter delivery or a failure decodes again.
    void anUnchangedReadBackIsNotDecodedAgain() {
        Rig rig;
        rig.session.openClicked();
        rig.panel.messages.clear();
        const auto decodes = [&](std::vector<uint8_t> data, int result) {
            rig.adapter.readData = std::move(data);
            rig.adapter.readResult = result;
            rig.panel.log.clear();
            rig.session.tick();
            return !rig.panel.log.filter(QStringLiteral("text DataSet1_Show")).isEmpty();
        };
        const std::vector<uint8_t> bytes{0x02, 0x20, 0x48, 0x60};
        QVERIFY(!decodes(bytes, 4)); // Open's read showed these already
        QVERIFY(!decodes(bytes, 4));
        QVERIFY(decodes({0x02, 0x21, 0x48, 0x60}, 4));
        QCOMPARE(rig.panel.backgrounds.value("txtMark"), kLightRed);
        QVERIFY(decodes({0x02, 0x21, 0x48, 0x60}, 2)); // short: SR3 and SR4 emptied
        QCOMPARE(rig.panel.texts.value("DataSet3_Show"), QString());
        QVERIFY(!decodes({0x02, 0x21, 0x00, 0x00}, 2)); // the same two delivered
        QVERIFY(decodes({}, -1));
        QVERIFY(!decodes({}, -1));
        QVERIFY(decodes({0x02, 0x21, 0x48, 0x60}, 4));
        QCOMPARE(rig.panel.texts.value("DataSet3_Show"), QStringLiteral(" 72"));
    }

    void aPersistentReadFailureIsReportedOnce() {
        Rig rig;
        rig.session.openClicked();
        rig.session.tick();
        rig.panel.messages.clear();
        // Each row: the poll read's result and whether that tick shows a box.
        const QList<QPair<int, bool>> ticks{
            {-1, true}, {-1, false}, {0, false}, {2, false}, // failing: told once
            {4, false},                                      // a good read ...
            {3, true},  {3, false},                          // ... re-arms the box
        };
        for (const auto &[result, shows] : ticks) {
            rig.adapter.readResult = result;
            const qsizetype before = rig.panel.messages.size();
            rig.session.tick();
            QCOMPARE(rig.panel.messages.size() - before, shows ? 1 : 0);
        }
        QVERIFY(rig.session.readFailing());
        // Open and the user's write report their own failures whatever the poll said.
        rig.panel.messages.clear();
        rig.adapter.writeResult = 0;
        rig.session.writeClicked();
        QCOMPARE(rig.panel.messageTexts(), QStringList{kIncorrect + '|' + kWriteTitle});
        rig.adapter.writeResult.reset();
        rig.panel.messages.clear();
        rig.session.openClicked();
        QCOMPARE(rig.panel.messageTexts(), QStringList{kIncorrect + '|' + kReadTitle});
        // The box of Open's read counts: the next failing poll stays silent.
        rig.session.tick();
        QCOMPARE(rig.panel.messages.size(), 1);
    }

    // An adapter whose detect sets only the high 16 bits while it still opens:
    // lost on one tick (the read with handle -1 fails), re-opened on the next
    // (and read), lost again on the one after. That is one outage: one box,
    // however long it goes on, and none stacked while one waits.
    void aFlappingAdapterIsReportedOnce_data() {
        QTest::addColumn<bool>("readAfterReopenAnswers");
        QTest::newRow("read after re-open answers") << true;
        QTest::newRow("read after re-open fails") << false;
    }
    void aFlappingAdapterIsReportedOnce() {
        QFETCH(bool, readAfterReopenAnswers);
        Rig rig;
        rig.session.openClicked();
        rig.session.tick();
        rig.panel.messages.clear();
        rig.adapter.detectValue = 0x10000;
        // The read after a close (with the handle that is gone) fails; the
        // read after a re-open is answered or not as the row says.
        rig.adapter.onCall = [&] {
            const QString &function = rig.adapter.calls.back().function;
            if (function == QLatin1String("close") ||
                (function == QLatin1String("open") && !readAfterReopenAnswers)) {
                rig.adapter.readResult = -1;
            } else if (function == QLatin1String("open")) {
                rig.adapter.readResult.reset();
            }
        };
        int nested = 0;
        rig.panel.onMessage = [&] {
            const size_t before = rig.adapter.calls.size();
            rig.session.tick();
            nested += int(rig.adapter.calls.size() - before);
        };
        for (int i = 0; i < 1200; ++i) { // two minutes of ticks
            rig.session.tick();
        }
        QCOMPARE(rig.panel.messageTexts(), QStringList{kIncorrect + '|' + kReadTitle});
        QCOMPARE(nested, 0);
        QVERIFY(rig.adapter.count(QStringLiteral("open")) >= 590); // it did keep flapping
        // Once the adapter stays, a good read ends the outage: the next failure
        // is a new one and is told.
        rig.adapter.detectValue = 1;
        rig.adapter.onCall = nullptr;
        rig.adapter.readResult.reset();
        rig.session.tick();
        rig.session.tick();
        QVERIFY(!rig.session.readFailing());
        rig.adapter.readResult = -1;
        rig.session.tick();
        QCOMPARE(rig.panel.messages.size(), 2);
    }

    void byteBoxFormat_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << " 0";
        QTest::newRow("9") << 9 << " 9";
        QTest::newRow("0x4C") << 0x4C << " 76";
        QTest::newRow("0xDC") << 0xDC << " 220";
        QTest::newRow("0xFF") << 0xFF << " 255";
    }
    void byteBoxFormat() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(byteBoxText(uint8_t(value)), text);
    }

    void markingColourIsNeverTakenBack() {
        Rig rig;
        rig.adapter.readData = std::vector<uint8_t>{0, 0x21, 0, 0};
        rig.session.readClicked();
        QCOMPARE(rig.panel.backgrounds.value("txtMark"), kLightRed);
        rig.adapter.readData = std::vector<uint8_t>{0, 0x20, 0, 0};
        rig.panel.log.clear();
        rig.session.readClicked();
        QCOMPARE(rig.panel.texts.value("txtMark"), QStringLiteral("0"));
        QVERIFY(rig.panel.log.filter(QStringLiteral("background")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
