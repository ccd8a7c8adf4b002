// read_bench CHIP CALLS: the time of lnc-reg's read of all registers (Bench
// over the adapter library as the programs bind it), per call, over CALLS
// reads of the first adapter that answers. scripts/bench compares it with
// lnc_bench's chip.read() in Python.
#include "arguments.h"
#include "bench.h"
#include "chips.h"
#include "quillon_library.h"

#include <QCoreApplication>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const NamedChip *chip = argc == 3 ? findChip(QString::fromLocal8Bit(argv[1])) : nullptr;
    const long calls = argc == 3 ? std::atol(argv[2]) : 0;
    if (chip == nullptr || calls < 1) {
        std::fputs("usage: read_bench CHIP CALLS\n", stderr);
        return 2;
    }
    QTextStream err(stderr);
    QuillonLibrary library([&err](const QString &, const QString &text) {
        err << "read_bench: " << text << Qt::endl;
        std::exit(kExitLibrary);
    });
    Bench bench(*chip, library, err);
    Registers registers{};
    if (const int status = bench.openAndRead(std::nullopt, {}, registers); status != kExitOk) {
        return status;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (long k = 0; k < calls; ++k) {
        if (const int status = bench.read(registers); status != kExitOk) {
            return status;
        }
    }
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    std::printf("%.1f\n", spent.count() / static_cast<double>(calls));
    return 0;
}
