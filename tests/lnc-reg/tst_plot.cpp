// The picture of a watch log: the lanes picked, the time axis's ticks, and
// what the SVG and the PNG show, read back from them: one mark per change in
// each lane, bands where changes lie too close to part, red for a fault.
#include "commands.h"
#include "plot.h"
#include "scripted_log.h"

#include <QXmlStreamReader>
#include <QtTest>

#include <ctime>

using Bytes = std::vector<uint8_t>;

namespace {

const QDateTime kStart(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);

// A log of lnc310 as watch --csv writes it, row k at kStart + times[k] ms.
QByteArray lnc310Log(const std::vector<Bytes> &reads, const std::vector<int64_t> &times) {
    const ToolBehaviour &tool = findChip(QStringLiteral("lnc310"))->tool;
    QString text = csvHeader(tool) + QLatin1Char('\n');
    for (size_t k = 0; k < reads.size(); ++k) {
        const QString event = k == 0 ? QStringLiteral("start") : QString();
        text += csvRow(tool, kStart.addMSecs(times[k]), event, reads[k]) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

void setTimeZone(const char *zone) {
    qputenv("TZ", zone);
    tzset();
}

// The centres of the SVG's marks (its only circles).
std::vector<QPointF> svgMarks(const QByteArray &svg) {
    std::vector<QPointF> marks;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            (xml.name() == QLatin1String("circle") || xml.name() == QLatin1String("ellipse"))) {
            marks.emplace_back(xml.attributes().value(QLatin1String("cx")).toDouble(),
                               xml.attributes().value(QLatin1String("cy")).toDouble());
        }
    }
    return marks;
}

// The rectangles of the SVG filled with `colour` (the fill is on the group
// around them, or on the rectangle itself).
std::vector<QRectF> svgRects(const QByteArray &svg, const QColor &colour) {
    std::vector<QRectF> rects;
    std::vector<QString> fills{QString()};
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            fills.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        QString fill = attributes.value(QLatin1String("fill")).toString();
        fills.push_back(fill.isEmpty() ? fills.back() : fill);
        if (xml.name() == QLatin1String("rect") && QColor(fills.back()) == colour) {
            rects.emplace_back(attributes.value(QLatin1String("x")).toDouble(),
                               attributes.value(QLatin1String("y")).toDouble(),
                               attributes.value(QLatin1String("width")).toDouble(),
                               attributes.value(QLatin1String("height")).toDouble());
        }
    }
    return rects;
}

int countElements(const QByteArray &svg, const char *name) {
    int count = 0;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String(name)) {
            ++count;
        }
    }
    return count;
}

// How many marks lie in each lane of `plot`'s layout.
std::vector<size_t> marksPerLane(const Plot &plot, const QByteArray &svg) {
    const PlotLayout layout = plotLayout(static_cast<int>(plot.lanes.size()));
    std::vector<size_t> counts(plot.lanes.size(), 0);
    for (const QPointF &mark : svgMarks(svg)) {
        for (size_t k = 0; k < counts.size(); ++k) {
            if (layout.lane(static_cast<int>(k)).contains(mark)) {
                ++counts[k];
            }
        }
    }
    return counts;
}

// A log with changes seconds apart: OTF (SR1 bit 4), CABF (3), ENT (SR2 bit 4).
WatchLogReading spacedLog() {
    return parseWatchLog(lnc310Log(
                             {
                                 {0x1A, 0x20, 0x40, 0x60},
                                 {0x12, 0x20, 0x40, 0x60},
                                 {0x1A, 0x30, 0x40, 0x60},
                                 {0x02, 0x20, 0x40, 0x60},
                                 {0x0A, 0x30, 0x40, 0x60},
                                 {0x1A, 0x30, 0x40, 0x60},
                             },
                             {0, 10'000, 20'000, 30'000, 40'000, 60'000}),
                         QStringLiteral("log.csv"));
}

} // namespace

class tst_Plot : public QObject {
    Q_OBJECT
private slots:
    void init() { setTimeZone("UTC0"); }
    void pickLanes_data();
    void pickLanes();
    void timeTicks_data();
    void timeTicks();
    void svgHasOneMarkPerChangeInItsLane();
    void changesTooCloseToPartBecomeOneBand();
    void pngShowsLanesAndFaults();
    void outagesAreGreyBandsAcrossEveryLane();
    void lanesAtAGlance();
    void shortOutagesAreWideEnoughAndLabelled();
    void bothAxesNameTheirClock_data();
    void bothAxesNameTheirClock();
};

void tst_Plot::pickLanes_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("lanes"); // the first lanes, or the error's words
    QTest::addColumn<bool>("ok");
    QTest::newRow("every field") << QStringList{} << QStringList{"SR1H", "SR1M", "SR1L", "OTF"}
                                 << true;
    QTest::newRow("in the order given, any case")
        << QStringList{"olf", "OTF", "Ent"} << QStringList{"OLF", "OTF", "ENT"} << true;
    QTest::newRow("unknown") << QStringList{"OLF", "OTF2"}
                             << QStringList{"--fields: OTF2 is no field of lnc310"} << false;
}

void tst_Plot::pickLanes() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, lanes);
    QFETCH(bool, ok);
    const WatchLogReading reading = spacedLog();
    std::vector<const FieldHistory *> picked;
    const QString error = ::pickLanes(reading.log, names, picked);
    if (!ok) {
        QVERIFY2(error.startsWith(lanes.first()), qPrintable(error));
        QVERIFY(picked.empty());
        return;
    }
    QCOMPARE(error, QString());
    QCOMPARE(picked.size(), names.isEmpty() ? reading.log.fields.size() : size_t(names.size()));
    for (qsizetype k = 0; k < lanes.size(); ++k) {
        QCOMPARE(picked[static_cast<size_t>(k)]->field, lanes[k]);
    }
}

void tst_Plot::timeTicks_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<qint64>("span"); // ms
    QTest::addColumn<int>("most");
    QTest::addColumn<QStringList>("labels"); // the first ones
    QTest::addColumn<QStringList>("dates");  // the dates of those
    QTest::addColumn<int>("count");

    const QDateTime start = kStart.addMSecs(123); // 08:00:00.123 UTC
    QTest::newRow("100 ms") << QByteArray("UTC0") << start << qint64{100} << 12
                            << QStringList{"08:00:00.130", "08:00:00.140"}
                            << QStringList{"2026-12-14", ""} << 10;
    QTest::newRow("10 s") << QByteArray("UTC0") << start << qint64{10'000} << 12
                          << QStringList{"08:00:01", "08:00:02"} << QStringList{"2026-12-14", ""}
                          << 10;
    QTest::newRow("3 h") << QByteArray("UTC0") << start << qint64{3} * 3'600'000 << 12
                         << QStringList{"08:30", "09:00", "09:30"}
                         << QStringList{"2026-12-14", "", ""} << 6;
    QTest::newRow("over midnight")
        << QByteArray("UTC0") << start << qint64{20} * 3'600'000 << 12
        << QStringList{"10:00", "12:00", "14:00", "16:00", "18:00", "20:00", "22:00", "00:00"}
        << QStringList{"2026-12-14", "", "", "", "", "", "", "2026-12-15"} << 10;
    QTest::newRow("5 days") << QByteArray("UTC0") << start << qint64{5} * 86'400'000 << 12
                            << QStringList{"12:00", "00:00"}
                            << QStringList{"2026-12-14", "2026-12-15"} << 10;
    // Weeks start on Mondays; 2026-12-14 is one.
    QTest::newRow("10 weeks") << QByteArray("UTC0") << start << qint64{70} * 86'400'000 << 12
                              << QStringList{"2026-12-21", "2026-12-28"} << QStringList{"", ""}
                              << 10;
    // Whole hours of the local clock, half an hour off UTC's.
    QTest::newRow("UTC+05:30") << QByteArray("IST-5:30") << start << qint64{10} * 3'600'000 << 12
                               << QStringList{"14:00", "15:00"} << QStringList{"2026-12-14", ""}
                               << 10;
}

void tst_Plot::timeTicks() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, start);
    QFETCH(qint64, span);
    QFETCH(int, most);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, dates);
    QFETCH(int, count);
    setTimeZone(zone.constData());
    const int64_t from = start.toMSecsSinceEpoch();
    const std::vector<TimeTick> ticks = ::timeTicks(from, from + span, most);
    QCOMPARE(static_cast<int>(ticks.size()), count);
    QVERIFY(static_cast<int>(ticks.size()) <= most);
    for (qsizetype k = 0; k < labels.size(); ++k) {
        QCOMPARE(ticks[static_cast<size_t>(k)].label, labels[k]);
        QCOMPARE(ticks[static_cast<size_t>(k)].date, dates[k]);
    }
    for (size_t k = 0; k < ticks.size(); ++k) {
        QVERIFY(ticks[k].time >= from && ticks[k].time <= from + span);
        QVERIFY(k == 0 || ticks[k].time > ticks[k - 1].time);
    }
}

void tst_Plot::svgHasOneMarkPerChangeInItsLane() {
    const WatchLogReading reading = spacedLog();
    for (const QStringList &names : {QStringList{}, QStringList{"ENT", "CABF", "OLF", "OTF"}}) {
        Plot plot{&reading.log, QStringLiteral("lnc310: log.csv"), {}};
        QCOMPARE(::pickLanes(reading.log, names, plot.lanes), QString());
        const QByteArray svg = plotSvg(plot);
        QVERIFY(svg.startsWith("<?xml"));
        const std::vector<size_t> marks = marksPerLane(plot, svg);
        size_t total = 0;
        for (size_t k = 0; k < plot.lanes.size(); ++k) {
            QCOMPARE(marks[k], plot.lanes[k]->changes.size() - 1);
            total += marks[k];
        }
        QCOMPARE(svgMarks(svg).size(), total);
        if (!names.isEmpty()) {
            // ENT on, off, on; CABF off, on, off, on; OLF never; OTF off at
            // 30 s and back at 60 s.
            QCOMPARE(marks, (std::vector<size_t>{3, 4, 0, 2}));
        }
        QVERIFY(svg.contains("lnc310: log.csv"));
        QVERIFY(svg.contains(">CABF<"));
    }
}

// A field that flickers a thousand times within a second of an hour's log
// is one band, not a thousand marks; a change far from it keeps its mark.
void tst_Plot::changesTooCloseToPartBecomeOneBand() {
    std::vector<Bytes> reads;
    std::vector<int64_t> times;
    for (int k = 0; k < 1000; ++k) {
        reads.push_back({static_cast<uint8_t>(k % 2 == 0 ? 0x02 : 0x00), 0x20, 0x40, 0x60});
        times.push_back(60'000 + k);
    }
    reads.insert(reads.begin(), Bytes{0x00, 0x20, 0x40, 0x60});
    times.insert(times.begin(), 0);
    reads.push_back({0x00, 0x30, 0x40, 0x60}); // ENT on
    times.push_back(1'800'000);
    reads.push_back({0x00, 0x30, 0x40, 0x60});
    times.push_back(3'600'000);
    const WatchLogReading reading = parseWatchLog(lnc310Log(reads, times), QStringLiteral("l"));
    QCOMPARE(reading.error, QString());
    Plot plot{&reading.log, QStringLiteral("lnc310"), {}};
    QCOMPARE(::pickLanes(reading.log, {QStringLiteral("OLF"), QStringLiteral("ENT")}, plot.lanes),
             QString());
    QCOMPARE(plot.lanes[0]->changes.size(), size_t{1001});
    const QByteArray svg = plotSvg(plot);
    QCOMPARE(marksPerLane(plot, svg), (std::vector<size_t>{0, 1}));
    QVERIFY(svg.size() < 20'000);
    // The band: a rectangle in the OLF lane, over the level between 0 and 1.
    const PlotLayout layout = plotLayout(2);
    bool band = false;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("rect")) {
            const double y = xml.attributes().value(QLatin1String("y")).toDouble();
            const double height = xml.attributes().value(QLatin1String("height")).toDouble();
            band = band || (layout.lane(0).contains(QPointF(layout.plotArea.center().x(), y)) &&
                            height > layout.laneHeight / 2 && height < layout.laneHeight);
        }
    }
    QVERIFY(band);
    QCOMPARE(countElements(svg, "circle") + countElements(svg, "ellipse"), 1);
}

void tst_Plot::pngShowsLanesAndFaults() {
    const WatchLogReading reading = spacedLog();
    Plot plot{&reading.log, QStringLiteral("lnc310"), {}};
    QCOMPARE(::pickLanes(reading.log,
                         {QStringLiteral("ENT"), QStringLiteral("OTF"), QStringLiteral("OLF")},
                         plot.lanes),
             QString());
    const QImage image = plotImage(plot);
    const PlotLayout layout = plotLayout(3);
    QCOMPARE(image.size(), layout.size);
    const QRectF area = layout.plotArea;
    // The pixels of a lane's row, left to right across the time span.
    const auto row = [&](int lane, double fromTop) {
        std::vector<QColor> pixels;
        const int y = static_cast<int>(layout.lane(lane).top() + fromTop);
        for (int x = static_cast<int>(area.left()) + 2; x < static_cast<int>(area.right()); ++x) {
            pixels.push_back(image.pixelColor(x, y));
        }
        return pixels;
    };
    const auto red = [](const QColor &c) { return c.red() > 180 && c.green() < 100; };
    const auto background = row(0, 1).front();
    // ENT: low at the start, so its row at the 0 level is not all background.
    const auto entLow = row(0, layout.laneHeight - 5);
    QVERIFY(std::any_of(entLow.begin(), entLow.end(),
                        [&](const QColor &c) { return c != background; }));
    // OTF is a fault flag, set at the start: red at its 1 level; OLF, set
    // throughout, red too; ENT never red.
    const auto otfHigh = row(1, 5);
    QVERIFY(red(otfHigh.front()));
    QVERIFY(std::count_if(otfHigh.begin(), otfHigh.end(), red) * 10 >
            qsizetype(otfHigh.size()) * 3);
    const auto olfHigh = row(2, 5);
    QVERIFY(std::count_if(olfHigh.begin(), olfHigh.end(), red) * 10 >
            qsizetype(olfHigh.size()) * 9);
    const auto entHigh = row(0, 5);
    QCOMPARE(std::count_if(entHigh.begin(), entHigh.end(), red), 0);
}

// Where watch could not read, a grey band covers every lane, from the lost
// row to the read that came back, or to the end of the log.
void tst_Plot::outagesAreGreyBandsAcrossEveryLane() {
    const ToolBehaviour &tool = findChip(QStringLiteral("lnc310"))->tool;
    const Bytes a{0x1A, 0x20, 0x40, 0x60};
    const Bytes b{0x12, 0x30, 0x40, 0x60};
    const auto row = [&](int seconds, const char *event, const Bytes &bytes) {
        return csvRow(tool, kStart.addSecs(seconds), QString::fromLatin1(event), bytes) + u'\n';
    };
    const QString text = csvHeader(tool) + u'\n' + row(0, "start", a) + row(100, "lost", {}) +
                         row(200, "back", b) + row(300, "", a) + row(600, "lost", {}) +
                         row(800, "stop", {});
    const WatchLogReading reading = parseWatchLog(text.toUtf8(), QStringLiteral("log.csv"));
    QCOMPARE(reading.error, QString());
    Plot plot{&reading.log, QStringLiteral("lnc310"), {}};
    QCOMPARE(::pickLanes(reading.log,
                         {QStringLiteral("OTF"), QStringLiteral("CABF"), QStringLiteral("ENT")},
                         plot.lanes),
             QString());
    const PlotLayout layout = plotLayout(3);
    const QRectF area = layout.plotArea;
    const auto x = [&](int seconds) { return area.left() + area.width() * seconds / 800.0; };

    const QColor grey(0xC0, 0xC0, 0xC0);
    const std::vector<QRectF> bands = svgRects(plotSvg(plot), grey);
    QCOMPARE(bands.size(), size_t{2});
    const std::array<std::pair<int, int>, 2> expected{std::pair{100, 200}, std::pair{600, 800}};
    for (size_t k = 0; k < bands.size(); ++k) {
        QCOMPARE(qRound(bands[k].left()), qRound(x(expected[k].first)));
        QCOMPARE(qRound(bands[k].right()), qRound(x(expected[k].second)));
        QCOMPARE(bands[k].top(), area.top());
        QCOMPARE(bands[k].bottom(), area.bottom());
    }
    // In the PNG: grey in every lane inside each band, between the lane's
    // edge and its levels; not grey outside.
    const QImage image = plotImage(plot);
    for (int lane = 0; lane < 3; ++lane) {
        const int y = static_cast<int>(layout.lane(lane).top() + 2);
        QCOMPARE(image.pixelColor(qRound(x(150)), y), grey);
        QCOMPARE(image.pixelColor(qRound(x(700)), y), grey);
        QVERIFY(image.pixelColor(qRound(x(400)), y) != grey);
    }
    // A log without outages has no band.
    const WatchLogReading steady = spacedLog();
    Plot none{&steady.log, QStringLiteral("lnc310"), {}};
    QCOMPARE(::pickLanes(steady.log, {}, none.lanes), QString());
    QVERIFY(svgRects(plotSvg(none), grey).empty());
}

// Unless told, the lanes are the fields that change and the fault flags.
void tst_Plot::lanesAtAGlance() {
    // lnc310: OTF (SR1 0x10) and OLF (0x02) change; every other field stays.
    const WatchLogReading reading = scripted::read("lnc310", "0 start 10; 5 - 02; 9 stop 02");
    QCOMPARE(reading.error, QString());
    QStringList names;
    for (const FieldHistory *lane : glanceLanes(reading.log)) {
        names << lane->field;
    }
    QCOMPARE(names, (QStringList{"OTF", "CABF", "OUVF", "OLF", "BCF"}));
    // On lnc820, a changed field of channel 2 among the ten flags, in
    // register order; the index bits and the spare bits that never change
    // are left out.
    const WatchLogReading lnc820 = parseWatchLog(
        scripted::log("lnc820", "0 start 00; 1 stop 00").replace(",0x80,0xA0,", ",0x88,0xA0,"),
        QStringLiteral("l.csv"));
    QCOMPARE(lnc820.error, QString());
    names.clear();
    for (const FieldHistory *lane : glanceLanes(lnc820.log)) {
        names << lane->field;
    }
    QCOMPARE(names.size(), qsizetype{10});
    QVERIFY(!names.contains(QStringLiteral("SR1H")));
}

// A 48 ms and a 1 s outage in ten minutes would be 0.1 and 2.4 pixels
// wide: each is drawn 6 pixels wide, around its time, with its length above.
void tst_Plot::shortOutagesAreWideEnoughAndLabelled() {
    const WatchLogReading reading = scripted::read(
        "lnc310", "0 start 10; 120 lost; 121 back 10; 400 lost; 400.048 back 10; 600 stop 10");
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.log.outages.size(), size_t{2});
    Plot plot{&reading.log, QStringLiteral("lnc310"), glanceLanes(reading.log)};
    const PlotLayout layout = plotLayout(static_cast<int>(plot.lanes.size()));
    const QRectF area = layout.plotArea;
    const QImage image = plotImage(plot);
    const QColor grey(0xC0, 0xC0, 0xC0);
    const int y = static_cast<int>(layout.lane(2).top() + 2);
    for (const double seconds : {120.5, 400.024}) {
        const double x = area.left() + area.width() * seconds / 600;
        int greys = 0;
        for (int dx = -12; dx <= 12; ++dx) {
            greys += image.pixelColor(qRound(x) + dx, y) == grey ? 1 : 0;
        }
        QVERIFY2(greys >= 6 && greys <= 7, qPrintable(QString::number(greys)));
    }
    const QByteArray svg = plotSvg(plot);
    QVERIFY(svg.contains(">1.0 s<"));
    QVERIFY(svg.contains(">48 ms<"));
    // In the SVG, each band is kOutageMinPixels wide.
    const std::vector<QRectF> bands = svgRects(svg, grey);
    QCOMPARE(bands.size(), size_t{2});
    for (const QRectF &band : bands) {
        QCOMPARE(band.width(), kOutageMinPixels);
    }
}

// The axis above the lanes and the one below give the same times, in the
// clock the picture names: local time by its zone, or UTC.
void tst_Plot::bothAxesNameTheirClock_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("utc");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("firstTick");
    QTest::newRow("UTC") << QByteArray("UTC0") << false << "local time (UTC, UTC+00:00)"
                         << "08:00:10";
    QTest::newRow("Central Europe")
        << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << false << "local time (CET, UTC+01:00)"
        << "09:00:10";
    QTest::newRow("US East") << QByteArray("EST5EDT,M3.2.0,M11.1.0") << false
                             << "local time (EST, UTC-05:00)"
                             << "03:00:10";
    QTest::newRow("--utc in US East") << QByteArray("EST5EDT,M3.2.0,M11.1.0") << true << "UTC"
                                      << "08:00:10";
}

void tst_Plot::bothAxesNameTheirClock() {
    QFETCH(QByteArray, zone);
    QFETCH(bool, utc);
    QFETCH(QString, clock);
    QFETCH(QString, firstTick);
    setTimeZone(zone.constData());
    const WatchLogReading reading = scripted::read("lnc310", "0 start 10; 60 stop 02");
    Plot plot{&reading.log, QStringLiteral("lnc310"), glanceLanes(reading.log), utc};
    const QByteArray svg = plotSvg(plot);
    QVERIFY2(svg.contains(clock.toUtf8() + ". High 1"), svg.constData());
    QCOMPARE(svg.count(">" + firstTick.toUtf8() + "<"), 2);
    const QString shortClock = utc ? QStringLiteral("UTC") : QStringLiteral("local time");
    QCOMPARE(svg.count(">" + shortClock.toUtf8() + "<"), 2);
}

QTEST_MAIN(tst_Plot)
#include "tst_plot.moc"
