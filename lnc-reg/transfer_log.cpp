/*
 * Formats I2C transfers as one line each, and LoggedAdapter logs every read and write it forwards,
 * after the inner library has answered.
 */
#include "transfer_log.h"

#include <QStringList>

#include <algorithm>

namespace {

// The count is two bytes, low byte first: {0x08, 0x00} gives 8 and {0x00, 0x01} gives 256.
int byteCount(const I2cTransfer &transfer) {
    return transfer.byteCount[0] | (transfer.byteCount[1] << 8);
}

// "write addr 0x10, 8 bytes: 02 20 ..." up to the arrow; `shown` data bytes.
QString transferHead(bool write, const I2cTransfer &transfer, int shown) {
    QStringList bytes;
    // No more than QUIL_I2C_MAX_DATA bytes are listed, whatever the count says.
    for (int k = 0; k < std::min(shown, QUIL_I2C_MAX_DATA); ++k) {
        bytes << QStringLiteral("%1").arg(transfer.data[k], 2, 16, QLatin1Char('0')).toUpper();
    }
    const int count = byteCount(transfer);
    return QStringLiteral("%1 addr 0x%2, %3 byte%4: %5")
        .arg(write ? QStringLiteral("write") : QStringLiteral("read "))
        .arg(transfer.slaveAddress, 2, 16, QLatin1Char('0'))
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"))
        .arg(bytes.isEmpty() ? QStringLiteral("(none)") : bytes.join(QLatin1Char(' ')));
}

} // namespace

QString transferLine(bool write, const I2cTransfer &transfer, int32_t result) {
    const int count = byteCount(transfer);
    // A read lists only what came back: a result of -1 clamps to 0 and shows (none), and 3 of 8
    // shows three bytes.
    const int shown = write ? count : std::clamp(result, 0, count);
    return transferHead(write, transfer, shown) + QStringLiteral(" -> %1").arg(result);
}

QString unsentLine(const I2cTransfer &transfer) {
    return transferHead(true, transfer, byteCount(transfer)) +
           QStringLiteral(" -> not sent (dry run)");
}

int32_t LoggedAdapter::writeI2c(int32_t handle, I2cTransfer *transfer) {
    // The call goes through first, so the line can carry its result and a read's returned bytes.
    const int32_t result = ForwardingAdapter::writeI2c(handle, transfer);
    log_ << transferLine(true, *transfer, result) << Qt::endl;
    return result;
}

int32_t LoggedAdapter::readI2c(int32_t handle, I2cTransfer *transfer) {
    const int32_t result = ForwardingAdapter::readI2c(handle, transfer);
    log_ << transferLine(false, *transfer, result) << Qt::endl;
    return result;
}
