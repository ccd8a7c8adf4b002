#include "session.h"

#include <cstring>

namespace {

const QString kIncorrectReturn = QStringLiteral("Incorrect Return value");
const QString kWriteErrorTitle = QStringLiteral(" Error calling QUIL_WriteI2C() function");
const QString kReadErrorTitle = QStringLiteral(" Error calling QUIL_ReadI2C() function");
const QString kNoDevices = QStringLiteral("No Quillon Devices were detected");
const QString kOpenErrorTitle = QStringLiteral("Device Open Error");

// A caption read as a number, the way the designer's toolkit does it: the
// leading digits count, anything else reads as 0.
int captionValue(const QString &caption) {
    int value = 0;
    for (QChar c : caption.trimmed()) {
        if (!c.isDigit()) {
            break;
        }
        value = value * 10 + c.digitValue();
        if (value > 1000) {
            break;
        }
    }
    return value;
}

} // namespace

ToggleResult toggleBit(const QString &caption, uint8_t shadow, uint8_t mask) {
    ToggleResult result;
    result.caption = captionValue(caption) == 0 ? QStringLiteral("1") : QStringLiteral("0");
    if (captionValue(result.caption) == 1) {
        result.shadow = static_cast<uint8_t>(shadow | mask);
    } else {
        result.shadow = static_cast<uint8_t>(shadow & ~mask);
    }
    return result;
}

QString byteBoxText(uint8_t value) {
    return QLatin1Char(' ') + QString::number(value);
}

void decodeReadBack(const ToolBehaviour &tool, std::span<const uint8_t> bytes, Panel &panel) {
    for (const BitBox &bit : tool.bitBoxes) {
        // A register the read did not deliver shows nothing: no bit is known.
        if (static_cast<size_t>(bit.reg) >= bytes.size()) {
            panel.setText(bit.box, QString());
            continue;
        }
        const uint8_t byte = bytes[static_cast<size_t>(bit.reg)];
        const bool set = (byte & bit.mask) == bit.mask;
        if (bit.alwaysZero) {
            panel.setText(bit.box, QStringLiteral("0"));
            continue;
        }
        panel.setText(bit.box, set ? QStringLiteral("1") : QStringLiteral("0"));
        if (set && bit.colourWhenSet != 0) {
            panel.setBackground(bit.box, bit.colourWhenSet);
        }
    }
    for (size_t reg = 0; reg < tool.byteBoxes.size(); ++reg) {
        panel.setText(tool.byteBoxes[reg],
                      reg < bytes.size() ? byteBoxText(bytes[reg]) : QString());
    }
}

void emptyReadBack(const ToolBehaviour &tool, size_t from, Panel &panel) {
    for (const BitBox &bit : tool.bitBoxes) {
        if (static_cast<size_t>(bit.reg) >= from) {
            panel.setText(bit.box, QString());
        }
    }
    for (size_t reg = from; reg < tool.byteBoxes.size(); ++reg) {
        panel.setText(tool.byteBoxes[reg], QString());
    }
}

int deliveredBytes(int32_t result, int count) {
    if (result == count) {
        return count;
    }
    // A short read delivered its first `result` bytes; anything else
    // (-1, 0, more than was asked for) delivered nothing that can be trusted.
    return result >= 1 && result < count ? result : 0;
}

Session::Session(const ToolBehaviour &tool, AdapterLibrary &adapter, Panel &panel)
    : tool_(tool), adapter_(adapter), panel_(panel) {
    Q_ASSERT(tool.indexBits.size() <= kMaxRegisters);
    Q_ASSERT(tool.openDefaults.size() == tool.indexBits.size());
    Q_ASSERT(tool.loadValues.empty() || tool.loadValues.size() == tool.indexBits.size());
}

QString Session::noDeviceCaption() const {
    return sTitle_ + QStringLiteral(" - no device");
}

QString Session::openedCaption(uint8_t instance) const {
    return sTitle_ + QStringLiteral(" - ") + sDevSymName_ + QString::number(instance);
}

QString Session::openedCaption(const QString &serial) const {
    return sTitle_ + QStringLiteral(" - ") + sDevSymName_ + QLatin1Char(' ') + serial;
}

void Session::message(const QString &text, const QString &title) {
    const bool wasOpen = messageOpen_;
    messageOpen_ = true;
    panel_.showMessage(text, title);
    messageOpen_ = wasOpen;
}

void Session::load() {
    sDevSymName_ = QString::fromLatin1(kSymbolicName);
    sTitle_ = QString::fromLatin1(tool_.title);
    panel_.setWindowCaption(noDeviceCaption());
    byWrSR_.fill(0);
    std::copy(tool_.loadValues.begin(), tool_.loadValues.end(), byWrSR_.begin());
    byInstance_ = 255;
    hDevInstance_ = -1;
}

void Session::closeDevice() {
    if (hDevInstance_ == -1) {
        return;
    }
    adapter_.closeDeviceInstance(hDevInstance_);
    hDevInstance_ = -1;
}

bool Session::tryOpenInstance(uint8_t instance) {
    closeDevice();
    const QByteArray name = sDevSymName_.toLatin1();
    hDevInstance_ = adapter_.openDeviceInstance(name.constData(), instance);
    return hDevInstance_ != -1;
}

bool Session::tryOpenSerial(const QString &serial) {
    closeDevice();
    const QByteArray name = sDevSymName_.toLatin1();
    const QByteArray serialId = serial.toUtf8();
    hDevInstance_ = adapter_.openDeviceBySerialId(name.constData(), serialId.constData());
    return hDevInstance_ != -1;
}

std::optional<uint8_t> Session::findAdapter() {
    // A named adapter is the only one tried. One named by its serial has no
    // instance: 0 stands in, unused, since the poll re-opens the serial.
    if (!target_.serial.isEmpty()) {
        return tryOpenSerial(target_.serial) ? std::optional<uint8_t>(0) : std::nullopt;
    }
    if (target_.instance) {
        return tryOpenInstance(*target_.instance) ? target_.instance : std::nullopt;
    }
    int found = 0;
    while (found <= kLastInstance && !tryOpenInstance(static_cast<uint8_t>(found))) {
        ++found;
    }
    return found > kLastInstance ? std::nullopt : std::optional(static_cast<uint8_t>(found));
}

void Session::openClicked() {
    const std::optional<uint8_t> found = findAdapter();

    if (!found) {
        message(kNoDevices + failureReason(-1), kOpenErrorTitle);
    } else {
        byInstance_ = *found;
        setControlsEnabled(true);
        panel_.setTimerRunning(true);
        panel_.setWindowCaption(target_.serial.isEmpty() ? openedCaption(byInstance_)
                                                         : openedCaption(target_.serial));
        std::copy(tool_.openDefaults.begin(), tool_.openDefaults.end(), byWrSR_.begin());
        // A board that does not answer (-1: no slave acknowledged) is told by
        // the board-absent box alone; the write and read boxes would only say
        // the same thing less clearly. Any other failure keeps its own box.
        lWriteResult_ = sendWriteShadows();
        const bool boardAnswered = lWriteResult_ != -1;
        // Asked before the read, so that the box gives the write's own reason.
        const QString boardAbsentReason = boardAnswered ? QString() : failureReason(hDevInstance_);
        if (boardAnswered && lWriteResult_ != registerCount()) {
            message(kIncorrectReturn + failureReason(hDevInstance_), kWriteErrorTitle);
        }
        readAll(boardAnswered ? Report::Always : Report::Never);
        // The shadows hold the Open values whether or not the board answered,
        // so the buttons show them in both cases.
        for (const CaptionReset &reset : tool_.captionResets) {
            panel_.setText(reset.button, QString::fromLatin1(reset.caption));
        }
        if (lWriteResult_ == -1) {
            message(QString::fromLatin1(tool_.boardAbsentMessage) + boardAbsentReason,
                    kWriteErrorTitle);
        }
    }

    for (const char *box : tool_.endOfOpenBackgroundReset) {
        panel_.setBackground(box, kSystemWindowBackground);
    }
}

// Why the adapter library says the last call on `handle` failed, on a line of
// its own under a box's text; nothing when it does not say. With -1 (no
// adapter open) the library tells why the last Open failed, or why the last
// Detect found the adapter gone: the reason a read after an unplug fails.
QString Session::failureReason(int32_t handle) {
    char text[1024] = {};
    if (adapter_.readDebugBuffer(handle, text, sizeof text) != 0) {
        return {};
    }
    const QString reason = QString::fromUtf8(text).trimmed();
    return reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason;
}

void Session::closeClicked() {
    panel_.setTimerRunning(false);
    closeDevice();
    byInstance_ = 0;
    setControlsEnabled(false);
    panel_.setWindowCaption(noDeviceCaption());
}

bool Session::checkDevice() {
    bool present;
    reopened_ = false;
    if (hDevInstance_ == -1) {
        present =
            target_.serial.isEmpty() ? tryOpenInstance(byInstance_) : tryOpenSerial(target_.serial);
        reopened_ = present;
    } else if ((adapter_.detectDevice(hDevInstance_) & 0xFFFF) != 0) {
        present = true;
    } else {
        closeDevice();
        present = false;
    }
    return present;
}

// The poll reads whether or not the adapter is there (after a loss, with
// handle -1), as long as the last write was not answered with -1: a board
// that did not answer at Open is not read until a later write.
void Session::pollRead() {
    if (lWriteResult_ != -1) {
        readAll(Report::OnceWhileFailing);
    }
}

void Session::tick() {
    // A message box waits for OK inside a handler; ticks that fall due
    // meanwhile are dropped so that polls never nest or stack boxes.
    if (messageOpen_) {
        return;
    }
    const bool present = checkDevice();
    pollRead();
    if (present == bLastPresent_) {
        return;
    }
    setControlsEnabled(present);
    bLastPresent_ = present;
}

void Session::setControlsEnabled(bool present) {
    applyEnableList(present ? tool_.enabledWhenPresent : tool_.enabledWhenAbsent);
}

void Session::applyEnableList(std::span<const EnableSetting> list) {
    for (const EnableSetting &setting : list) {
        panel_.setEnabled(setting.control, setting.enabled);
    }
}

void Session::writeClicked() {
    writeAll();
}

int32_t Session::sendWriteShadows() {
    I2cTransfer transfer = framedTransfer(registerCount());
    for (size_t k = 0; k < count(); ++k) {
        transfer.data[k] = writtenByte(tool_, static_cast<int>(k), byWrSR_[k]);
    }
    return adapter_.writeI2c(hDevInstance_, &transfer);
}

void Session::writeAll() {
    lWriteResult_ = sendWriteShadows();
    if (lWriteResult_ != registerCount()) {
        message(kIncorrectReturn + failureReason(hDevInstance_), kWriteErrorTitle);
    }
}

void Session::readClicked() {
    readAll();
}

void Session::readAll() {
    readAll(Report::Always);
}

void Session::readAll(Report report) {
    I2cTransfer transfer = framedTransfer(registerCount());
    const int32_t result = adapter_.readI2c(hDevInstance_, &transfer);
    const bool failed = result != registerCount();
    const int delivered = deliveredBytes(result, registerCount());
    // A poll that keeps failing (adapter unplugged, board gone) says so once,
    // when reads start failing; the emptied boxes show the state meanwhile.
    if (failed &&
        (report == Report::Always || (report == Report::OnceWhileFailing && !readFailing_))) {
        readFailing_ = true;
        // The box may wait for OK all night: what the panel shows meanwhile
        // is true. A register this read did not deliver shows nothing from
        // now on; the decode after OK shows the registers it did deliver.
        if (!decoded_ || delivered < delivered_) {
            emptyReadBack(tool_, static_cast<size_t>(delivered), panel_);
        }
        message(kIncorrectReturn + failureReason(hDevInstance_), kReadErrorTitle);
    }
    // A good read right after the poll re-opened a lost adapter does not end
    // the outage yet: an adapter that vanishes on one tick and re-opens on the
    // next is one failure, told once, not one box per round. The outage ends
    // with a good read of an adapter the poll found still there.
    const bool reopenedInOutage = report == Report::OnceWhileFailing && readFailing_ && reopened_;
    readFailing_ = failed || reopenedInOutage;
    // The panel already shows these bytes (and empties the same registers):
    // the poll of an unchanged chip costs no decode.
    const bool shown = decoded_ && delivered == delivered_ &&
                       std::equal(transfer.data, transfer.data + delivered, byRdSR_.begin());
    delivered_ = delivered;
    std::copy_n(transfer.data, count(), byRdSR_.begin());
    if (!shown) {
        decodeReadBack(tool_, readBack().first(static_cast<size_t>(delivered_)), panel_);
    }
    decoded_ = true;
}

void Session::bitClicked(const char *button) {
    for (const BitToggle &toggle : tool_.toggles) {
        if (std::strcmp(toggle.button, button) != 0) {
            continue;
        }
        auto &shadow = byWrSR_.at(static_cast<size_t>(toggle.shadow));
        const ToggleResult result = toggleBit(panel_.text(button), shadow, toggle.mask);
        panel_.setText(button, result.caption);
        shadow = result.shadow;
        return;
    }
}

void Session::configIoClicked() {
    adapter_.configIoPorts(hDevInstance_, kPortConfig);
}

// The fixed pattern of "Write I/O", each call a word of line levels and a word
// selecting the lines it sets: every line high, then every line low, then
// line 15 high and line 8 low. The third pair has always gone out as 16-bit
// constants widened with their sign (0xFFFF8000 and 0xFFFF8100, not 0x8000 and
// 0x8100), which also sets lines 16-31 high; it is kept word for word because
// bench procedures were written against what these tools send.
void Session::writeIoClicked() {
    adapter_.writeIoPorts(hDevInstance_, 0xFFFFFFFFu, 0xFFFFFFFFu);
    adapter_.writeIoPorts(hDevInstance_, 0, 0xFFFFFFFFu);
    adapter_.writeIoPorts(hDevInstance_, 0xFFFF8000u, 0xFFFF8100u);
}

void Session::readIoClicked() {
    uint32_t portState = 0;
    adapter_.readIoPorts(hDevInstance_, &portState);
}

void Session::appExit() {
    closeDevice();
    panel_.endProgram();
}
