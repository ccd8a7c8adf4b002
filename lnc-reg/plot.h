// lnc-reg plot: a watch log drawn as one lane per field over the log's time,
// so that an overnight run can be read at a glance. Qt's own painting: the
// same drawing goes to an SVG generator or to an image for PNG.
#pragma once

#include "arguments.h"
#include "watch_log.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdint>
#include <vector>

class QPainter;

// What one picture shows: the lanes top to bottom over the log's time.
struct Plot {
    const WatchLog *log = nullptr;
    QString title;
    std::vector<const FieldHistory *> lanes;
    bool utc = false; // the time axis in UTC; else in local time
};

// The fields of `log` named in `names` (any case), in that order; every
// field when `names` is empty. On a name the log does not have, returns an
// error naming it and leaves `lanes` as it was.
QString pickLanes(const WatchLog &log, const QStringList &names,
                  std::vector<const FieldHistory *> &lanes);

// The lanes a picture has unless told: the fields that change in the log
// and the fault flags, which matter most when they stay clear; in register
// order.
std::vector<const FieldHistory *> glanceLanes(const WatchLog &log);

// A mark on the time axis, in local time or UTC: `date` is set on the first
// tick and on each tick that starts a new day.
struct TimeTick {
    int64_t time = 0;
    QString label;
    QString date;
};

// The ticks between `start` and `end` (milliseconds since the epoch), no more
// than `most`: the step is the smallest of 1, 2, 5 ... ms, s, min, 1, 2, 3, 6,
// 12 h and 1, 2, 7 ... days that keeps to that, ticks falling on whole steps
// of the local clock.
std::vector<TimeTick> timeTicks(int64_t start, int64_t end, int most, bool utc = false);

// The clock the axis is in, as the picture names it: "UTC", or "local time
// (CET, UTC+01:00)" for the local zone at `start`, with the zone at `end`
// after " to " when the log runs over a change of the clock.
QString clockText(int64_t start, int64_t end, bool utc);

// Where things are in a picture of `lanes` lanes, in pixels.
struct PlotLayout {
    QSize size;
    QRectF plotArea; // the lanes' time span, left to right
    double laneHeight = 0;

    QRectF lane(int k) const;
};
PlotLayout plotLayout(int lanes);

// Changes that lie closer than this many pixels are drawn as one band: the
// picture cannot part them. Every other change has a mark of its own.
constexpr double kMergePixels = 3;

// An outage is never drawn narrower than this, so that a short one is not
// taken for a grid line; its length is written above it.
constexpr double kOutageMinPixels = 6;

void drawPlot(QPainter &painter, const PlotLayout &layout, const Plot &plot);

QByteArray plotSvg(const Plot &plot);
QImage plotImage(const Plot &plot);

// The plot command: reads the log, checks it against the chip given, and
// writes the picture. Returns the exit status; says on `err` what failed.
int runPlot(const Request &request, QTextStream &err);
