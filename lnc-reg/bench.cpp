#include "bench.h"

#include "arguments.h"

#include <algorithm>

QString hexByte(uint8_t value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString libraryReason(AdapterLibrary &adapter, int32_t handle) {
    char text[1024] = {};
    if (adapter.readDebugBuffer(handle, text, sizeof text) != 0 || text[0] == '\0') {
        return {};
    }
    return QStringLiteral("; the adapter library says: ") + QString::fromUtf8(text).simplified();
}

QString noAdapterAnswered(AdapterLibrary &adapter) {
    // A bench without a USB bridge has its board on a bus it names; the
    // advice to plug an adapter in would send its engineer the wrong way.
    const QString named = qEnvironmentVariable("QUILLON_BUSES").trimmed();
    const QString advice =
        named.isEmpty()
            ? QStringLiteral(": plug the USB-to-I2C adapter in (quillon-list tells what it sees)")
            : QStringLiteral(", nor the bus QUILLON_BUSES names (%1): quillon-list tells what it "
                             "sees and why")
                  .arg(printable(named));
    return QStringLiteral("no adapter answered on instances 0-%1%2%3")
        .arg(kLastInstance)
        .arg(advice, libraryReason(adapter, -1));
}

QString OpenedAdapter::text() const {
    if (!serial.isEmpty()) {
        return QStringLiteral("the adapter with serial %1").arg(printable(serial));
    }
    return QStringLiteral("adapter instance %1").arg(instance.value_or(0));
}

Bench::~Bench() {
    close();
}

int Bench::open(std::optional<uint8_t> wanted, const QString &serial) {
    const int status = tryOpenAny(wanted, serial);
    if (status != kExitOk) {
        err_ << QStringLiteral("lnc-reg: ") << failure_.told << '\n';
    }
    return status;
}

int Bench::tryOpenAny(std::optional<uint8_t> wanted, const QString &serial) {
    if (!serial.isEmpty()) {
        if (tryOpenSerial(serial)) {
            return kExitOk;
        }
        return notOpened(QStringLiteral("no adapter with serial %1 opened: quillon-list shows "
                                        "the bridges and their serials%2")
                             .arg(printable(serial), libraryReason(adapter_, -1)));
    }
    if (wanted) {
        if (tryOpen(*wanted)) {
            return kExitOk;
        }
        return notOpened(QStringLiteral("adapter instance %1 did not open: "
                                        "lnc-reg --list shows the instances that answer%2")
                             .arg(*wanted)
                             .arg(libraryReason(adapter_, -1)));
    }
    for (int instance = 0; instance <= kLastInstance; ++instance) {
        if (tryOpen(static_cast<uint8_t>(instance))) {
            return kExitOk;
        }
    }
    return notOpened(noAdapterAnswered(adapter_));
}

int Bench::notOpened(const QString &why) {
    failure_.reason = why;
    failure_.told = why;
    return kExitNoAdapter;
}

int Bench::read(Registers &registers) {
    const int status = tryRead(registers);
    if (status != kExitOk) {
        err_ << QStringLiteral("lnc-reg: ") << failure_.told << '\n';
    }
    return status;
}

int Bench::openAndRead(std::optional<uint8_t> wanted, const QString &serial, Registers &registers) {
    if (const int status = open(wanted, serial); status != kExitOk) {
        return status;
    }
    return read(registers);
}

int Bench::tryRead(Registers &registers) {
    if (handle_ == -1) {
        return reopen() ? tryRead(registers) : kExitNoAdapter;
    }
    I2cTransfer transfer = framedTransfer(count());
    const int32_t result = adapter_.readI2c(handle_, &transfer);
    if (result != count()) {
        return failed(QStringLiteral("read"), result);
    }
    const auto read = std::span<const uint8_t>(transfer.data).first(static_cast<size_t>(count()));
    if (const QString wrong = wrongChip(read); !wrong.isEmpty()) {
        failure_.reason = wrong;
        failure_.told = wrong;
        return kExitWrongChip;
    }
    std::copy_n(transfer.data, count(), registers.begin());
    return kExitOk;
}

namespace {

// Whether every byte of a read carries the index bits `tool` gives its
// register there. A read longer than the chip's registers is taken as the
// chip answers it, from SR1 again.
bool indexBitsFit(const ToolBehaviour &tool, std::span<const uint8_t> read) {
    for (size_t k = 0; k < read.size(); ++k) {
        if ((read[k] & tool.indexMask) != tool.indexBits[k % tool.indexBits.size()]) {
            return false;
        }
    }
    return true;
}

} // namespace

// Every register byte the chip sends carries its register's index in its top
// bits, so a read tells whether the board holds the chip named: another chip
// of the family (a smaller one answers a longer read from its SR1 again), or
// something that is no such chip at all (a bus that reads 0xFF), shows other
// index bits somewhere.
QString Bench::wrongChip(std::span<const uint8_t> read) const {
    const ToolBehaviour &tool = chip_.tool;
    if (indexBitsFit(tool, read)) {
        return {};
    }
    size_t k = 0;
    while ((read[k] & tool.indexMask) == tool.indexBits[k]) {
        ++k;
    }
    const int named = registerOfIndexBits(tool, read[k]);
    QString text =
        QStringLiteral("the board at I2C address 0x%1 on %2 does not answer as %3: %4 reads "
                       "0x%5, ")
            .arg(hexByte(kChipAddress), opened_.text(), QLatin1String(chip_.name),
                 registerName(static_cast<int>(k)), hexByte(read[k]));
    text += named >= 0 ? QStringLiteral("with %1's index bits").arg(registerName(named))
                       : QStringLiteral("with index bits that name no register of %1")
                             .arg(QLatin1String(chip_.name));
    QStringList fitting;
    for (const NamedChip &other : chips()) {
        if (indexBitsFit(other.tool, read)) {
            fitting << QLatin1String(other.name);
        }
    }
    if (fitting.isEmpty()) {
        return text + QStringLiteral("; the bytes fit no chip lnc-reg knows: check the board and "
                                     "that nothing else answers at 0x%1")
                          .arg(hexByte(kChipAddress));
    }
    const QString last = fitting.takeLast();
    const QString names = fitting.isEmpty()
                              ? last
                              : fitting.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
    return text + QStringLiteral("; the index bits fit %1: if that is the board's chip, name it "
                                 "instead of %2")
                      .arg(names, QLatin1String(chip_.name));
}

void Bench::close() {
    if (handle_ != -1) {
        adapter_.closeDeviceInstance(handle_);
        handle_ = -1;
    }
}

I2cTransfer Bench::writeTransfer(const Registers &registers) const {
    I2cTransfer transfer = framedTransfer(count());
    for (int reg = 0; reg < count(); ++reg) {
        transfer.data[reg] = writtenByte(chip_.tool, reg, registers[static_cast<size_t>(reg)]);
    }
    return transfer;
}

int Bench::tryWrite(const Registers &registers) {
    I2cTransfer transfer = writeTransfer(registers);
    const int32_t result = adapter_.writeI2c(handle_, &transfer);
    if (result != count()) {
        return failed(QStringLiteral("write"), result);
    }
    return kExitOk;
}

int Bench::write(const Registers &registers) {
    const int status = tryWrite(registers);
    if (status != kExitOk) {
        err_ << QStringLiteral("lnc-reg: ") << failure_.told << '\n';
    }
    return status;
}

// Opens the adapter opened at the start again, after close(). One named by
// its serial is opened by that serial again: on a bench with two bridges,
// the other one may have taken its instance while it was away.
bool Bench::reopen() {
    const OpenedAdapter start = opened_;
    if (start.serial.isEmpty() ? tryOpen(start.instance.value_or(0))
                               : tryOpenSerial(start.serial)) {
        return true;
    }
    failure_.reason = start.text() + QStringLiteral(" did not open again");
    failure_.told = failure_.reason;
    return false;
}

bool Bench::tryOpen(uint8_t instance) {
    handle_ = adapter_.openDeviceInstance(kSymbolicName, instance);
    opened_ = OpenedAdapter{instance, {}};
    return handle_ != -1;
}

bool Bench::tryOpenSerial(const QString &serial) {
    const QByteArray serialId = serial.toUtf8();
    handle_ = adapter_.openDeviceBySerialId(kSymbolicName, serialId.constData());
    opened_ = OpenedAdapter{std::nullopt, serial};
    return handle_ != -1;
}

// A transfer failed: either the adapter has gone or the board is silent.
int Bench::failed(const QString &what, int32_t result) {
    if ((adapter_.detectDevice(handle_) & 0xFFFF) == 0) {
        const QString library = libraryReason(adapter_, handle_);
        const QString gone =
            QStringLiteral("%1 went away during the %2: plug it back in").arg(opened_.text(), what);
        failure_.reason = gone + library;
        failure_.told = gone + QStringLiteral(" and run lnc-reg again") + library;
        return kExitNoAdapter;
    }
    const QString how =
        result > 0 && result < count()
            ? QStringLiteral("moved only %1 of %2 registers").arg(result).arg(count())
            : QStringLiteral("was not answered");
    failure_.reason =
        QStringLiteral("the %1 of the %2 registers at I2C address 0x%3 on %4 %5: check that "
                       "the board is connected and powered%6")
            .arg(what, QLatin1String(chip_.name), hexByte(kChipAddress), opened_.text(), how,
                 libraryReason(adapter_, handle_));
    failure_.told = failure_.reason;
    return kExitNoAnswer;
}
