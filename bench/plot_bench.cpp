// lnc-reg plot of an overnight log: writes a log of 1,000,000 rows (or the
// count given) as watch --csv writes it, draws it as SVG and as PNG with the
// built lnc-reg, and prints each run's time and the picture's size.
//
//   build-bench/bin/plot_bench [ROWS [DIR]]
//
// (configured with -DLNC_BENCH=ON, built in Release). The log and the
// pictures go to a temporary directory, or stay in DIR when it is given.
//
// The log is of an lnc820 read every 100 ms, one field changing per row:
// a few fields flicker all night, most change now and then, as a bench with
// a loose connector and a marginal supply does.
#include "chips.h"
#include "commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

struct Bit {
    int reg;
    int bit;
};

// The bits that change, those that change most first: every named bit but
// the index bits, which a register never changes.
std::vector<Bit> changingBits(const ToolBehaviour &tool) {
    std::vector<Bit> bits;
    for (size_t reg = 0; reg < tool.registerMap.size(); ++reg) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool index = ((tool.indexMask >> bit) & 1) != 0;
            if (!index && tool.registerMap[reg][static_cast<size_t>(7 - bit)].field != nullptr) {
                bits.push_back({static_cast<int>(reg), bit});
            }
        }
    }
    return bits;
}

bool writeLog(const QString &path, long rows) {
    const ToolBehaviour &tool = findChip(QStringLiteral("lnc820"))->tool;
    const std::vector<Bit> bits = changingBits(tool);
    std::vector<uint8_t> current(tool.indexBits.begin(), tool.indexBits.end());
    std::mt19937 random(20261214);
    std::exponential_distribution<double> pick(0.35);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QTextStream out(&file);
    out << csvHeader(tool) << '\n';
    QDateTime time(QDate(2026, 12, 14), QTime(18, 0), Qt::UTC);
    for (long row = 0; row < rows; ++row) {
        if (row > 0) {
            const auto k = std::min(static_cast<size_t>(pick(random)), bits.size() - 1);
            current[static_cast<size_t>(bits[k].reg)] ^= static_cast<uint8_t>(1u << bits[k].bit);
        }
        out << csvRow(tool, time, row == 0 ? QStringLiteral("start") : QString(), current) << '\n';
        time = time.addMSecs(100);
    }
    out.flush();
    return out.status() == QTextStream::Ok;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    QTemporaryDir temporary;
    const QDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path());
    const QString log = dir.filePath(QStringLiteral("night.csv"));
    if (rows < 1 || !temporary.isValid() || !writeLog(log, rows)) {
        std::fprintf(stderr, "plot_bench: cannot write the log\n");
        return 1;
    }
    std::printf("log: %ld rows, %.1f MB\n", rows, static_cast<double>(QFileInfo(log).size()) / 1e6);
    for (const char *name : {"night.svg", "night.png"}) {
        const QString picture = dir.filePath(QLatin1String(name));
        QProcess plot;
        plot.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer timer;
        timer.start();
        plot.start(QStringLiteral(LNC_REG_PATH),
                   {QStringLiteral("plot"), log, QStringLiteral("-o"), picture});
        if (!plot.waitForFinished(120'000) || plot.exitCode() != 0) {
            std::fprintf(stderr, "plot_bench: lnc-reg plot failed\n");
            return 1;
        }
        std::printf("%s: %.2f s, %.1f kB\n", name, static_cast<double>(timer.elapsed()) / 1000,
                    static_cast<double>(QFileInfo(picture).size()) / 1000);
    }
    return 0;
}
