// _lnc_bench, the compiled half of the Python module lnc_bench: lnc-reg's
// chips, adapter binding and register transfers, with nothing written twice.
// The Python half (lnc_bench/__init__.py) says where the adapter library is
// looked for and re-exports what is here.
//
// Every transfer runs with the interpreter's lock released, so that two
// threads drive two chips on two adapters at once; each chip keeps a lock of
// its own, so that one chip shared by two threads moves one transfer at a
// time.
//
// Python's headers come before Qt's: Qt's keyword macros would otherwise
// rename members of Python's structures.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bench.h"
#include "chips.h"
#include "commands.h"
#include "presets.h"
#include "quillon_library.h"
#include "watch.h"

#include <QDateTime>
#include <QSaveFile>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace py = pybind11;

namespace {

// A failure with lnc-reg's words and its exit status, which picks the
// Python exception it becomes.
class Failure : public std::runtime_error {
public:
    // The message becomes what(), which the translator registered at import hands to Python as the
    // exception's text; the status goes to exceptionFor to pick the class.
    Failure(int status, const QString &message)
        : std::runtime_error(message.toStdString()), status_(status) {}
    int status() const { return status_; }

private:
    // One of lnc-reg's exit statuses (kExitNoAdapter, kExitUsage, ...); a status exceptionFor does
    // not list still gives lnc_bench.Error.
    int status_;
};

// The Python exception classes, made once when the module is imported and
// kept for the life of the interpreter.
struct Exceptions {
    // The base class; the five below are its subclasses, each made in the module's init function.
    py::object error;
    py::object noAdapter;
    py::object noAnswer;
    py::object wrongChip;
    py::object mismatch;
    py::object library;
};
// Set in the module's init function before the exception translator is registered, so exceptionFor
// only runs once this points at filled-in classes. It is never deleted.
Exceptions *g_exceptions = nullptr;

// Turns a status into the Python class to raise. The pointer is borrowed: the class objects stay
// alive in g_exceptions and the interpreter. Usage errors become ValueError and output errors
// OSError, so neither can be caught as lnc_bench.Error. Any other status that has no case here
// falls to the base Error.
PyObject *exceptionFor(int status) {
    switch (status) {
    case kExitNoAdapter:
        return g_exceptions->noAdapter.ptr();
    case kExitNoAnswer:
        return g_exceptions->noAnswer.ptr();
    case kExitWrongChip:
        return g_exceptions->wrongChip.ptr();
    case kExitMismatch:
        return g_exceptions->mismatch.ptr();
    case kExitLibrary:
        return g_exceptions->library.ptr();
    case kExitUsage:
        return PyExc_ValueError;
    case kExitOutput:
        return PyExc_OSError;
    default:
        return g_exceptions->error.ptr();
    }
}

// QString::fromStdString reads the bytes as UTF-8, which is what pybind11 gives for a Python str.
QString toQString(const std::string &text) {
    return QString::fromStdString(text);
}

// Looks the chip up in lnc-reg's own table. An unknown name raises ValueError that lists the names
// known. The name passes through printable first, so odd characters cannot garble the message.
const NamedChip &chipNamed(const std::string &name) {
    const NamedChip *chip = findChip(toQString(name));
    if (chip == nullptr) {
        throw py::value_error(QStringLiteral("unknown chip %1: give %2")
                                  .arg(printable(toQString(name)), chipNames())
                                  .toStdString());
    }
    // A reference into the chip table, which Chip and Reading keep as a pointer or reference.
    return *chip;
}

// The adapter library as the programs bind it, from `candidates` in order.
// A library or a function that is missing ends the call with LibraryError
// (the binding then answers -1 to every later call, which is never made).
// lnc_bench says why an adapter failed in its exceptions, with the library's
// reason: the library for real bridges keeps it off standard error, as it
// does for lnc-reg.
std::unique_ptr<QuillonLibrary> bindLibrary(const std::vector<std::string> &candidates) {
    // Only an unset or empty QUILLON_QUIET is set. A value the user gave is kept. The change is to
    // the whole process's environment.
    if (qEnvironmentVariableIsEmpty("QUILLON_QUIET")) {
        qputenv("QUILLON_QUIET", "1");
    }
    // The files keep the caller's order, which is the order they are tried in.
    QStringList files;
    for (const std::string &candidate : candidates) {
        files << toQString(candidate);
    }
    // The first callback throws, so a missing library or function leaves this function as a
    // Failure with kExitLibrary, which becomes LibraryError. The second callback's text goes to
    // standard error with an lnc_bench prefix, flushed at once so it is not held in a buffer.
    return std::make_unique<QuillonLibrary>(
        [](const QString &, const QString &text) { throw Failure(kExitLibrary, text); }, files,
        [](const QString &text) {
            std::fprintf(stderr, "lnc_bench: %s\n", qPrintable(text));
            std::fflush(stderr);
        });
}

// Turns a Qt time into an aware datetime in UTC. Milliseconds are divided into seconds as a
// double, so 1500 ms becomes 1.5 s, and fromtimestamp is given the utc timezone. Importing
// datetime on each call finds the module already loaded after the first.
py::object utcTime(const QDateTime &time) {
    const py::module_ datetime = py::module_::import("datetime");
    return datetime.attr("datetime")
        .attr("fromtimestamp")(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0,
                               datetime.attr("timezone").attr("utc"));
}

// One field of a chip: a named bit of one of its registers.
struct Field {
    std::string name;
    std::string reg;
    // 7 is the highest bit, 0 the lowest.
    int bit;
    bool writable; // set() and presets may change it
    bool status;   // a flag the chip sets itself
    bool index;    // one of the bits that name the register
};

// Plain data copied out to Python by chips(); it keeps no link to the chip table.
struct ChipInfo {
    std::string name;
    std::vector<std::string> registers;
    std::vector<Field> fields;
};

// Walks every register, one per entry of indexBits, and each of its bits from 7 down to 0. A bit
// becomes a Field only when the register map names a field for it. The index flag reads the single
// indexMask that all registers share: with a mask of 0xC0, bits 7 and 6 are index bits in every
// register.
ChipInfo chipInfo(const NamedChip &chip) {
    const ToolBehaviour &tool = chip.tool;
    ChipInfo info{chip.name, {}, {}};
    for (size_t k = 0; k < tool.indexBits.size(); ++k) {
        const int reg = static_cast<int>(k);
        // The register's name is pushed before its fields, because each Field takes its register
        // name from registers.back().
        info.registers.push_back(registerName(reg).toStdString());
        for (int bit = 7; bit >= 0; --bit) {
            // The map's columns run from the high bit down: bit 7 is column 0 and bit 0 is column
            // 7.
            if (tool.registerMap[k][static_cast<size_t>(7 - bit)].field == nullptr) {
                continue;
            }
            info.fields.push_back(Field{bitName(tool, reg, bit).toStdString(),
                                        info.registers.back(), bit, isEditable(tool, reg, bit),
                                        isStatusFlag(tool, reg, bit),
                                        ((tool.indexMask >> bit) & 1) != 0});
        }
    }
    return info;
}

// The registers of one read, decoded with the chip's own tables.
class Reading {
public:
    // Holds the bytes by value, so later reads do not change it. The chip is kept as a pointer
    // into the chip table.
    Reading(const NamedChip &chip, const Registers &bytes) : chip_(&chip), bytes_(bytes) {}

    const NamedChip &chip() const { return *chip_; }
    // The register count comes from the chip, not from the byte array. Only the first count()
    // bytes belong to this chip.
    int count() const { return static_cast<int>(chip_->tool.indexBits.size()); }
    // The same first count() bytes, as lnc-reg's formatting functions take them.
    std::span<const uint8_t> view() const {
        return std::span<const uint8_t>(bytes_).first(static_cast<size_t>(count()));
    }

    // A register's byte by its name (SR3), else a field's bit (OTF); nullopt
    // for neither. A register is found first: the two-register chips name
    // their index bits after their registers.
    std::optional<int> value(const std::string &name) const {
        // There are two passes: every register name first, then every named bit. So a name that is
        // both a register and a field gives the register's byte.
        const QString wanted = toQString(name);
        for (int reg = 0; reg < count(); ++reg) {
            if (registerName(reg) == wanted) {
                return bytes_[static_cast<size_t>(reg)];
            }
        }
        for (int reg = 0; reg < count(); ++reg) {
            for (int bit = 7; bit >= 0; --bit) {
                const auto &row = chip_->tool.registerMap[static_cast<size_t>(reg)];
                if (row[static_cast<size_t>(7 - bit)].field != nullptr &&
                    bitName(chip_->tool, reg, bit) == wanted) {
                    // Shifts the field's bit down to bit 0 and masks it. For SR3 = 0x4C, bit 2
                    // gives 1 and bit 0 gives 0.
                    return (bytes_[static_cast<size_t>(reg)] >> bit) & 1;
                }
            }
        }
        // __getattr__ turns this into AttributeError and __getitem__ into KeyError.
        return std::nullopt;
    }

    py::dict registers() const {
        py::dict result;
        for (int reg = 0; reg < count(); ++reg) {
            result[py::str(registerName(reg).toStdString())] = bytes_[static_cast<size_t>(reg)];
        }
        return result;
    }

    // Walks the bits in the same order, and with the same has-a-field test, as chipInfo, so the
    // keys match ChipInfo.fields.
    py::dict fields() const {
        py::dict result;
        for (int reg = 0; reg < count(); ++reg) {
            for (int bit = 7; bit >= 0; --bit) {
                const auto &row = chip_->tool.registerMap[static_cast<size_t>(reg)];
                if (row[static_cast<size_t>(7 - bit)].field != nullptr) {
                    result[py::str(bitName(chip_->tool, reg, bit).toStdString())] =
                        (bytes_[static_cast<size_t>(reg)] >> bit) & 1;
                }
            }
        }
        return result;
    }

    // Exactly count() bytes, SR1 first, with no trailing bytes of the array.
    py::bytes raw() const {
        return py::bytes(reinterpret_cast<const char *>(bytes_.data()),
                         static_cast<size_t>(count()));
    }

    std::string text() const { return registerLines(chip_->tool, view()).toStdString(); }

    // Each of the chip's bytes, written by hexByte and joined with single spaces after the chip's
    // name.
    std::string repr() const {
        QStringList hex;
        for (uint8_t byte : view()) {
            hex << hexByte(byte);
        }
        return QStringLiteral("<Reading %1: %2>")
            .arg(QLatin1String(chip_->name), hex.join(QLatin1Char(' ')))
            .toStdString();
    }

    // Two readings are equal only when they come from the same chip-table entry (pointer identity)
    // and hold the same byte array.
    bool operator==(const Reading &other) const {
        return chip_ == other.chip_ && bytes_ == other.bytes_;
    }

private:
    const NamedChip *chip_;
    Registers bytes_;
};

// The bits that changed between two reads (all named bits when there was
// none before), as lnc-reg's watch lines list them, as a dict.
py::dict changes(const ToolBehaviour &tool, std::span<const uint8_t> before,
                 std::span<const uint8_t> after) {
    // changedBits gives text entries of the form "NAME=VALUE". Each is split at its last '=', and
    // the value part is read as an int, so "OTF=1" becomes {'OTF': 1}.
    py::dict result;
    for (const QString &change : changedBits(tool, before, after)) {
        const qsizetype equals = change.lastIndexOf(QLatin1Char('='));
        result[py::str(change.left(equals).toStdString())] = change.mid(equals + 1).toInt();
    }
    return result;
}

// One event of a watch: a reading (the first is "start"), or an outage that
// begins ("lost") or ends ("back", with the reading that ended it).
struct Event {
    std::string kind;
    py::object time;
    // None for 'lost'. For the other kinds it holds the read that made the event.
    std::optional<Reading> reading;
    std::optional<std::string> reason;
    py::dict changes;

    // Looks like "<Event lost: reason>" or "<Event reading <Reading ...>>": the reading's repr and
    // the reason are added only when present.
    std::string repr() const {
        QString text = QStringLiteral("<Event %1").arg(QString::fromStdString(kind));
        if (reading) {
            text += QStringLiteral(" ") + QString::fromStdString(reading->repr());
        }
        if (reason) {
            text += QStringLiteral(": ") + QString::fromStdString(*reason);
        }
        return (text + QLatin1Char('>')).toStdString();
    }
};

class Watch;

// One chip behind one adapter, open from construction to close().
class Chip : public std::enable_shared_from_this<Chip> {
public:
    // The member initialisers run in declaration order: chip_, library_, errText_, err_ and only
    // then bench_. So the Bench is built over a bound library and a ready stream. Binding the
    // library can already raise LibraryError here.
    Chip(const NamedChip &chip, const std::vector<std::string> &candidates,
         std::optional<int> instance, const std::string &serial)
        : chip_(chip), library_(bindLibrary(candidates)), err_(&errText_),
          bench_(std::make_unique<Bench>(chip_, *library_, err_)) {
        // The range of instance is checked before the instance-and-serial clash, so a bad instance
        // is reported even when a serial is also given.
        std::optional<uint8_t> wanted;
        if (instance) {
            if (*instance < 0 || *instance > kLastInstance) {
                throw py::value_error(
                    QStringLiteral("instance %1: give an adapter instance from 0 to %2")
                        .arg(*instance)
                        .arg(kLastInstance)
                        .toStdString());
            }
            wanted = static_cast<uint8_t>(*instance);
        }
        if (instance && !serial.empty()) {
            throw py::value_error("give instance or serial, not both");
        }
        const QString serialText = toQString(serial);
        // The open runs like any transfer, without the interpreter's lock and under the chip's
        // lock. A failed open raises the Failure for its status, so no Chip object is made.
        transfer([&] {
            if (const int status = bench_->tryOpenAny(wanted, serialText); status != kExitOk) {
                throw Failure(status, bench_->failure().reason);
            }
        });
    }

    // Takes the same lock every transfer takes, with the interpreter's lock released while it
    // waits, before the Bench goes. library_ is destroyed after this body, since members are
    // destroyed in reverse order.
    ~Chip() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        bench_.reset();
    }

    std::string name() const { return chip_.name; }
    // Also used by __repr__, so it still answers after close().
    std::string adapter() const { return bench_opened().text().toStdString(); }
    std::optional<int> instance() const { return bench_opened().instance; }
    // An empty serial means the adapter was opened by instance, and Python gets None.
    std::optional<std::string> serial() const {
        const QString serial = bench_opened().serial;
        return serial.isEmpty() ? std::nullopt : std::optional(serial.toStdString());
    }
    bool closed() const { return closed_; }

    // The array starts zeroed. readInto raises on any failure, so a Reading is only made from a
    // read that answered.
    Reading read() {
        Registers registers{};
        transfer([&] { readInto(registers); });
        return Reading(chip_, registers);
    }

    // Each keyword is checked as a single-bit field change. wholeRegisters is false, so the
    // read-back comparison is told that fields, not whole bytes, were changed.
    Reading set(const py::kwargs &fields) {
        return change(parsed(fields, parseFieldChange, "set needs at least one FIELD=0 or FIELD=1"),
                      false);
    }

    // The same path as set(), but each keyword names a whole register byte. wholeRegisters is true
    // for the read-back comparison.
    Reading write(const py::kwargs &registers) {
        return change(parsed(registers, parseRegisterChange,
                             "write needs at least one SRn=VALUE, such as SR3=0x4C"),
                      true);
    }

    // Makes a full read first, so it raises exactly as read() does, including on a closed chip.
    std::string preset() { return presetJson(chip_, read().view()).toStdString(); }

    // The chip read now, as a preset file: replaced whole, and only once the
    // preset is complete.
    void savePreset(const std::string &path) {
        // The chip is read before the file is opened, so a failed read leaves any old preset
        // untouched. QSaveFile writes aside and replaces the file only on commit(). A short write,
        // a failed open and a failed commit all raise OSError, with QSaveFile's reason.
        const QByteArray text = QByteArray::fromStdString(preset());
        const QString file = toQString(path);
        QSaveFile save(file);
        if (!save.open(QIODevice::WriteOnly) || save.write(text) != text.size() || !save.commit()) {
            throw Failure(
                kExitOutput,
                QStringLiteral("cannot write the preset %1: %2").arg(file, save.errorString()));
        }
    }

    // The whole file is checked before anything is sent, then set as set()
    // sets fields.
    Reading loadPreset(const std::string &path) {
        const QString file = toQString(path);
        QByteArray text;
        // A file that cannot be read raises OSError. A file whose content does not fit the chip
        // raises ValueError. Both checks finish before the adapter sees anything.
        if (const QString error = readPreset(file, text); !error.isEmpty()) {
            throw Failure(kExitOutput, error);
        }
        std::vector<RegisterChange> changes;
        if (const QString error = parsePreset(chip_, file, text, changes); !error.isEmpty()) {
            throw Failure(kExitUsage, error);
        }
        return change(changes, false);
    }

    // Does not go through transfer, so closing twice does not raise. The Bench is kept, which lets
    // adapter() and __repr__ still name the adapter. After this call, every transfer raises
    // ValueError.
    void close() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        if (bench_) {
            bench_->close();
        }
        closed_ = true;
    }

    // The one read of a watch: the same as read(), but a failure is
    // returned with its reason instead of raised.
    int tryRead(Registers &registers, QString &reason) {
        // Reports through `status` and `reason` instead of throwing Failure. A closed chip still
        // raises ValueError, from transfer.
        int status = kExitOk;
        transfer([&] {
            status = bench_->tryRead(registers);
            if (status != kExitOk) {
                reason = bench_->failure().reason;
                // A handle from before an unplug stays dead: the next read
                // opens the adapter again.
                if (status == kExitNoAdapter) {
                    bench_->close();
                }
            }
        });
        return status;
    }

    const NamedChip &namedChip() const { return chip_; }

private:
    // The adapter the Bench opened, as its name, instance and serial.
    const OpenedAdapter &bench_opened() const { return bench_->opened(); }

    // Runs `work` on the adapter without the interpreter's lock, one
    // transfer of this chip at a time.
    template <typename Work> void transfer(Work work) {
        // The closed test comes before the chip's lock is taken, so a closed chip fails at once
        // with a message that names the chip and its adapter.
        if (closed_) {
            throw py::value_error(QStringLiteral("%1 on %2 is closed: open it again")
                                      .arg(QLatin1String(chip_.name), bench_opened().text())
                                      .toStdString());
        }
        // The release is declared before the lock, so on the way out, normally or by an exception,
        // the chip's lock is let go before the interpreter's lock is taken back. `work` runs
        // without the interpreter's lock, so it must not touch any Python object.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        work();
    }

    // With the lock held: one read, raised when it fails. A lost adapter's
    // handle is closed, so that the next call opens it again.
    void readInto(Registers &registers) {
        // Used inside transfer only. Failure carries the Bench's own reason for the status.
        if (const int status = bench_->tryRead(registers); status != kExitOk) {
            if (status == kExitNoAdapter) {
                bench_->close();
            }
            throw Failure(status, bench_->failure().reason);
        }
    }

    using Parser = QString (*)(const NamedChip &, const QString &, RegisterChange &);

    // NAME=VALUE arguments, each checked by lnc-reg's own parser; a value is
    // a number (True and False are 1 and 0) or a number's text ("0x4C").
    std::vector<RegisterChange> parsed(const py::kwargs &arguments, Parser parse,
                                       const char *none) {
        // With no keywords there is nothing to change, so this raises ValueError with the caller's
        // message, such as set's "needs at least one FIELD=0 or FIELD=1".
        if (arguments.empty()) {
            throw py::value_error(none);
        }
        std::vector<RegisterChange> result;
        for (const auto &[key, value] : arguments) {
            QString text;
            // bool is tested with int, so True and False become "1" and "0". An int such as 76
            // becomes "76". A str such as "0x4C" is passed on as it is, for lnc-reg's parser to
            // read.
            if (py::isinstance<py::bool_>(value) || py::isinstance<py::int_>(value)) {
                text = QString::number(value.cast<long long>());
            } else if (py::isinstance<py::str>(value)) {
                text = toQString(value.cast<std::string>());
            } else {
                // Any other type raises TypeError naming it. EN=1.5 gives "EN: give a number, not
                // float".
                throw py::type_error(
                    QStringLiteral("%1: give a number, not %2")
                        .arg(toQString(key.cast<std::string>()),
                             toQString(py::str(py::type::of(value).attr("__name__"))))
                        .toStdString());
            }
            RegisterChange change;
            // Rebuilds the command-line word, such as "EN=1" or "SR3=0x4C", so the parser sees
            // exactly what lnc-reg's command line would give it. Its error becomes ValueError.
            const QString word = toQString(key.cast<std::string>()) + QLatin1Char('=') + text;
            if (const QString error = parse(chip_, word, change); !error.isEmpty()) {
                throw Failure(kExitUsage, error);
            }
            // Changes keep the keywords' order, which is the order Python passed them in.
            result.push_back(change);
        }
        return result;
    }

    // As lnc-reg's set, write and load: read, change, write all registers in
    // one transfer, read back, compare.
    Reading change(const std::vector<RegisterChange> &changes, bool wholeRegisters) {
        // Read, write and read-back all run inside one transfer, so no other thread's transfer on
        // this chip can fall between the read and the write.
        Registers readBack{};
        transfer([&] {
            Registers registers{};
            readInto(registers);
            // The changes go onto a fresh read, so every bit not named keeps the value the chip
            // holds now.
            applyChanges(changes, registers);
            // A failed write closes a lost adapter's handle, as readInto does, so the next call
            // opens the adapter again.
            if (const int status = bench_->tryWrite(registers); status != kExitOk) {
                if (status == kExitNoAdapter) {
                    bench_->close();
                }
                throw Failure(status, bench_->failure().reason);
            }
            // A second read inside the same lock. The comparison then looks only at what `changes`
            // named, by field or by whole register.
            readInto(readBack);
            const QStringList differences =
                readBackDifferences(chip_.tool, changes, wholeRegisters, registers, readBack);
            if (!differences.isEmpty()) {
                // On a mismatch nothing is returned: the read-back is lost with the exception,
                // which is MismatchError.
                throw Failure(kExitMismatch, mismatchText(differences));
            }
        });
        return Reading(chip_, readBack);
    }

    // A reference into the chip table, which outlives every Chip.
    const NamedChip &chip_;
    std::unique_ptr<QuillonLibrary> library_;
    QString errText_; // Bench's stream; the calls used here write nothing to it
    // Writes into errText_, declared just above, so the string exists before the stream is built
    // over it.
    QTextStream err_;
    // Declared after chip_, library_ and err_, all of which the constructor hands to the Bench.
    std::unique_ptr<Bench> bench_;
    // One lock per chip. Two Chips on two adapters never wait for each other.
    std::mutex mutex_;
    bool closed_ = false;
};

// A watch as lnc-reg's: reads on a fixed period, riding through an adapter
// unplugged or a board gone silent with lnc-reg's outage rules.
class Watch {
public:
    using Clock = std::chrono::steady_clock;

    // interval is in seconds and is rounded to whole milliseconds: 0.1 gives 100 ms, and 0.0015
    // gives 1.5 + 0.5, so 2 ms. The test is written negated so that NaN, which fails every
    // comparison, is also refused. The range is 1 ms to 86,400,000 ms.
    Watch(std::shared_ptr<Chip> chip, double interval, std::optional<long> count, bool stopOnError)
        : chip_(std::move(chip)), count_(count), stopOnError_(stopOnError) {
        const double ms = interval * 1000.0;
        if (!(ms >= 1.0 && ms <= 24.0 * 3600 * 1000)) {
            throw py::value_error("interval: give the seconds between reads, 0.001 to 86400");
        }
        interval_ = std::chrono::milliseconds(static_cast<long long>(ms + 0.5));
        // None means no limit. A given count must be at least 1, since the first read always
        // happens.
        if (count_ && *count_ < 1) {
            throw py::value_error("count: give the number of reads, 1 or more");
        }
    }

    Event next() {
        const ToolBehaviour &tool = chip_->namedChip().tool;
        // Only the first call reads without waiting. Every later call waits for the next deadline
        // first.
        if (!started_) {
            // The first read raises when it fails, as any command does: a
            // watch that never read has nothing to keep going.
            Registers first{};
            QString reason;
            if (const int status = chip_->tryRead(first, reason); status != kExitOk) {
                done_ = true;
                throw Failure(status, reason);
            }
            started_ = true;
            // The period is counted from the moment the first read has answered.
            deadline_ = Clock::now();
            // The first read counts toward count_. With count=3 the calls give 'start', two
            // 'reading' events, then StopIteration, as long as there are no outages; 'lost' events
            // are not counted.
            reads_ = 1;
            previous_ = first;
            const Reading reading(chip_->namedChip(), first);
            // Compares against nothing, so the first event lists every named bit.
            return event("start", reading, {}, changes(tool, {}, reading.view()));
        }
        // A failed read that Outages chooses not to report loops straight on to the next deadline,
        // so one call to next() can wait through many periods.
        while (!done_) {
            if (count_ && reads_ >= *count_) {
                break;
            }
            // Worked out from the last deadline, the interval and the time now by nextDeadline,
            // then slept to without the interpreter's lock.
            deadline_ = nextDeadline(deadline_, interval_, Clock::now());
            sleepUntil(deadline_);
            Registers current{};
            QString reason;
            const int status = chip_->tryRead(current, reason);
            if (status != kExitOk) {
                // done_ is set first, so after this exception any later next() skips the loop and
                // the end() below, and raises StopIteration at once.
                if (stopOnError_) {
                    done_ = true;
                    throw Failure(status, reason);
                }
                if (const QString told = outages_.failed(status, reason, Clock::now());
                    !told.isEmpty()) {
                    // 'lost' carries no reading, and its changes are an empty dict.
                    return event("lost", std::nullopt, told.toStdString(), py::dict());
                }
                continue;
            }
            ++reads_;
            const Reading reading(chip_->namedChip(), current);
            const Reading before(chip_->namedChip(), previous_);
            // previous_ moves on before any return, so the next 'reading' is compared with this
            // read.
            previous_ = current;
            // A 'back' event compares against nothing and lists every named bit, not just the
            // changes since the read before the outage.
            if (const QString back = outages_.answered(Clock::now()); !back.isEmpty()) {
                return event("back", reading, back.toStdString(),
                             changes(tool, {}, reading.view()));
            }
            return event("reading", reading, {}, changes(tool, before.view(), reading.view()));
        }
        // Runs once, on the first call that finds the watch finished: Outages is told the time the
        // watch ended. Later calls skip it.
        if (!done_) {
            done_ = true;
            outages_.end(Clock::now());
        }
        // pybind11 turns this into StopIteration, which ends a for loop over the watch.
        throw py::stop_iteration();
    }

    long reads() const { return reads_; }
    int outages() const { return outages_.count(); }
    // The total of all outages so far, turned into seconds as a double.
    double outageSeconds() const { return std::chrono::duration<double>(outages_.total()).count(); }
    bool inOutage() const { return outages_.current() != Outages::Kind::None; }

private:
    // The time is taken when the event is built, just after the read, not at the deadline it was
    // planned for.
    static Event event(const char *kind, std::optional<Reading> reading,
                       std::optional<std::string> reason, py::dict changed) {
        return Event{kind, utcTime(QDateTime::currentDateTimeUtc()), std::move(reading),
                     std::move(reason), std::move(changed)};
    }

    // Waits without the interpreter's lock, in short steps between which
    // Ctrl-C (KeyboardInterrupt) and the other signals Python handles get
    // through.
    static void sleepUntil(Clock::time_point deadline) {
        // Signals are checked after every step of at most 50 ms, so Ctrl-C stops a 10 s wait
        // within about one step, not at the end of the period.
        constexpr auto kStep = std::chrono::milliseconds(50);
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                return;
            }
            {
                py::gil_scoped_release release;
                std::this_thread::sleep_for(std::min<Clock::duration>(left, kStep));
            }
            // Runs once the interpreter's lock is taken back, as PyErr_CheckSignals needs it. A
            // handler that raised, such as KeyboardInterrupt, leaves through error_already_set.
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
        }
    }

    // Shared with the Python Chip object, so the chip stays open for reads as long as the watch
    // exists, even if the Python code drops its own reference to the chip.
    std::shared_ptr<Chip> chip_;
    std::chrono::milliseconds interval_{100};
    std::optional<long> count_;
    bool stopOnError_;
    bool started_ = false;
    bool done_ = false;
    long reads_ = 0;
    // The last read that answered. 'reading' events are diffed against it.
    Registers previous_{};
    Clock::time_point deadline_;
    // Keeps the outage state that decides the 'lost' and 'back' events, the count and the total
    // time.
    Outages outages_;
};

// An adapter that answers, as the library describes it.
struct Adapter {
    int instance;
    std::string serial;
    std::string description;

    // Gives the instance and the serial, such as "<Adapter 0 SERIAL>", but not the description.
    std::string repr() const {
        return QStringLiteral("<Adapter %1 %2>")
            .arg(instance)
            .arg(QString::fromStdString(serial))
            .toStdString();
    }
};

// The adapters of instances 0-127 that open now, with their serial and the
// library's description of them.
std::vector<Adapter> adapters(const std::vector<std::string> &candidates) {
    // Binds a library of its own, apart from any Chip's, and releases the interpreter's lock for
    // the whole scan. found is declared before the release, so the interpreter's lock is back
    // before found and the library go.
    const std::unique_ptr<QuillonLibrary> library = bindLibrary(candidates);
    std::vector<Adapter> found;
    py::gil_scoped_release release;
    using SerialId = int32_t (*)(int32_t, char *, uint32_t);
    using DeviceInfo = int32_t (*)(const char *, uint32_t, char *, uint32_t);
    // Every instance from 0 to kLastInstance is opened in turn. One that does not open gives -1
    // and is skipped.
    for (int instance = 0; instance <= kLastInstance; ++instance) {
        const int32_t handle =
            library->openDeviceInstance(kSymbolicName, static_cast<uint32_t>(instance));
        if (handle == -1) {
            continue;
        }
        // One zeroed buffer serves both answers. The serial is copied into the Adapter before the
        // description call can overwrite the buffer.
        char text[1024] = {};
        Adapter adapter{instance, {}, {}};
        if (const auto serialId =
                reinterpret_cast<SerialId>(library->resolveOther("QUIL_GetSerialId"));
            serialId != nullptr && serialId(handle, text, sizeof text) == 0) {
            adapter.serial = text;
        }
        // The handle is closed before the description call, which takes the name and instance, not
        // a handle.
        library->closeDeviceInstance(handle);
        if (const auto deviceInfo =
                reinterpret_cast<DeviceInfo>(library->resolveOther("QUIL_GetDeviceInfo"));
            deviceInfo != nullptr &&
            deviceInfo(kSymbolicName, static_cast<uint32_t>(instance), text, sizeof text) == 0) {
            adapter.description = text;
        }
        // An adapter that opened is listed even with an empty serial or an empty description.
        found.push_back(adapter);
    }
    return found;
}

} // namespace

PYBIND11_MODULE(_lnc_bench, m) {
    m.doc() = "The compiled half of lnc_bench: import lnc_bench instead.";

    g_exceptions = new Exceptions;
    // PyErr_NewExceptionWithDoc returns a new reference, which reinterpret_steal takes over. A
    // null means Python's error is already set, and error_already_set carries it out of the
    // import. The qualified name makes tracebacks show lnc_bench.X, not the name of the compiled
    // module.
    const auto exception = [&m](const char *name, const char *doc, PyObject *base) {
        py::object type = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
            (std::string("lnc_bench.") + name).c_str(), doc, base, nullptr));
        if (!type) {
            throw py::error_already_set();
        }
        m.attr(name) = type;
        return type;
    };
    g_exceptions->error = exception(
        "Error", "A failure of the adapter, the board or the adapter library, in lnc-reg's words.",
        PyExc_Exception);
    // Every class made this way derives from Error, so `except lnc_bench.Error` catches all five,
    // but not the ValueError or OSError that usage and output failures give.
    const auto subclass = [&exception](const char *name, const char *doc) {
        return exception(name, doc, g_exceptions->error.ptr());
    };
    g_exceptions->noAdapter =
        subclass("NoAdapterError", "No adapter opened, or the adapter went away.");
    g_exceptions->noAnswer = subclass(
        "BoardNotAnsweringError",
        "The adapter is there but the board did not answer, or moved only part of the registers.");
    g_exceptions->wrongChip = subclass(
        "WrongChipError",
        "The board answers, but its index bits are not the chip's: another chip, or none.");
    g_exceptions->mismatch =
        subclass("MismatchError", "A written field did not read back as written.");
    g_exceptions->library = subclass(
        "LibraryError", "The adapter library libquillon.so.1 or one of its functions is missing.");
    // Only Failure is translated. Any other exception leaves this translator and goes on to
    // pybind11's own translation.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const Failure &failure) {
            PyErr_SetString(exceptionFor(failure.status()), failure.what());
        }
    });

    py::class_<Field>(m, "Field", "One named bit of a chip's registers.")
        .def_readonly("name", &Field::name, "The field's name, as lnc-reg and the window name it.")
        .def_readonly("register", &Field::reg, "The register it lies in: SR1, SR2, ...")
        .def_readonly("bit", &Field::bit, "Its bit in the register, 7 (the highest) to 0.")
        .def_readonly("writable", &Field::writable,
                      "Whether set() and presets may change it (the window edits it).")
        .def_readonly("status", &Field::status,
                      "Whether it is a status flag the chip sets itself (read-only).")
        .def_readonly("index", &Field::index,
                      "Whether it is one of the index bits that name the register.")
        .def("__repr__", [](const Field &f) {
            // Looks like "<Field OTF: SR1 bit 7>".
            return "<Field " + f.name + ": " + f.reg + " bit " + std::to_string(f.bit) + ">";
        });

    py::class_<ChipInfo>(m, "ChipInfo", "A chip lnc_bench knows, with its registers and fields.")
        .def_readonly("name", &ChipInfo::name, "The chip's name: lnc820, lnc310, ...")
        .def_readonly("registers", &ChipInfo::registers, "Its registers' names, SR1 first.")
        .def_readonly("fields", &ChipInfo::fields, "Its named bits, bit 7 of SR1 first.")
        .def("__repr__", [](const ChipInfo &c) { return "<ChipInfo " + c.name + ">"; });

    m.def(
        "chips",
        [] {
            std::vector<ChipInfo> result;
            // The ChipInfo list is built anew from the chip table on every call.
            for (const NamedChip &chip : ::chips()) {
                result.push_back(chipInfo(chip));
            }
            return result;
        },
        "Every chip lnc_bench knows, in lnc-reg's order, with its registers and fields.");

    py::class_<Reading>(m, "Reading",
                        "The registers of one read. r.SR3 and r['SR3'] are a register's byte, "
                        "r.OTF and r['OTF'] a field's bit.")
        .def_property_readonly(
            "chip", [](const Reading &r) { return std::string(r.chip().name); }, "The chip's name.")
        .def_property_readonly("registers", &Reading::registers,
                               "Every register's byte by its name: {'SR1': 0x12, ...}.")
        .def_property_readonly("fields", &Reading::fields,
                               "Every named bit with its value: {'OTF': 1, ...}.")
        .def_property_readonly("bytes", &Reading::raw, "The register bytes, SR1 first.")
        .def(
            "__getattr__",
            [](const Reading &r, const std::string &name) {
                // Python calls __getattr__ only when normal lookup fails. So chip, registers,
                // fields and bytes always win over a register or field of the same name, which is
                // then reached only through r['NAME'].
                if (const auto value = r.value(name)) {
                    return *value;
                }
                throw py::attribute_error(r.chip().name +
                                          std::string(" has no register or field ") + name);
            },
            "A register's byte or a field's bit by its name.")
        .def(
            "__getitem__",
            [](const Reading &r, const std::string &name) {
                if (const auto value = r.value(name)) {
                    return *value;
                }
                // The missing name itself is the KeyError's argument, as for a dict.
                throw py::key_error(name);
            },
            "A register's byte or a field's bit by its name.")
        .def("__eq__", &Reading::operator==)
        .def("__str__", &Reading::text, "One line per register, as lnc-reg show prints them.")
        .def("__repr__", &Reading::repr);

    py::class_<Event>(m, "Event", "One event of a watch.")
        .def_readonly("kind", &Event::kind,
                      "'start' (the first reading), 'reading', 'lost' (an outage begins) or "
                      "'back' (it ends, with the reading that ended it).")
        .def_readonly("time", &Event::time, "When it happened, as a UTC datetime.")
        .def_readonly("reading", &Event::reading, "The registers read; None for 'lost'.")
        .def_readonly("reason", &Event::reason,
                      "For 'lost' and 'back', what happened, in lnc-reg's words; else None.")
        .def_readonly("changes", &Event::changes,
                      "The bits that changed since the reading before, by name; every named bit "
                      "for 'start' and 'back'.")
        .def("__repr__", &Event::repr);

    py::class_<Watch>(m, "Watch",
                      "An iterator of a chip's events: readings on a fixed period, and the "
                      "outages it rides through.")
        .def("__iter__", [](Watch &w) -> Watch & { return w; })
        .def("__next__", &Watch::next)
        .def_property_readonly("reads", &Watch::reads, "The reads that answered so far.")
        .def_property_readonly("outages", &Watch::outages, "The outages so far.")
        .def_property_readonly("outage_seconds", &Watch::outageSeconds,
                               "The outages' time so far, in seconds.")
        .def_property_readonly("in_outage", &Watch::inOutage,
                               "Whether the adapter or the board is away now (at the end: the "
                               "watch ended inside an outage).");

    py::class_<Chip, std::shared_ptr<Chip>>(m, "Chip",
                                            "A chip behind an adapter, open until close(). "
                                            "lnc_bench.open() makes one.")
        .def(py::init([](const std::string &chip, const std::vector<std::string> &candidates,
                         std::optional<int> instance, const std::string &serial) {
                 // chipNamed runs first, so an unknown chip raises ValueError before any library
                 // is bound or adapter opened.
                 return std::make_shared<Chip>(chipNamed(chip), candidates, instance, serial);
             }),
             py::arg("chip"), py::arg("candidates"), py::arg("instance") = py::none(),
             py::arg("serial") = "")
        .def_property_readonly("name", &Chip::name, "The chip's name: lnc820, ...")
        .def_property_readonly("adapter", &Chip::adapter,
                               "The adapter, as lnc-reg names it: 'adapter instance 0', or 'the "
                               "adapter with serial SIM-0000'.")
        .def_property_readonly("instance", &Chip::instance,
                               "The adapter's instance; None when it was opened by its serial.")
        .def_property_readonly("serial", &Chip::serial,
                               "The serial it was opened by; None when opened by instance.")
        .def_property_readonly("closed", &Chip::closed, "Whether close() was called.")
        .def("read", &Chip::read, "Reads all registers in one transfer.")
        .def("set", &Chip::set,
             "Sets fields, set(EN=1, VSPEN=0), as lnc-reg set: reads, changes the fields, writes "
             "all registers in one transfer, reads back and compares. Returns the read-back.")
        .def("write", &Chip::write,
             "Writes whole registers, write(SR3=0x4C), as lnc-reg write: each byte must carry its "
             "own register's index bits and set no status flag. Returns the read-back.")
        .def("preset", &Chip::preset,
             "The chip read now as lnc-reg's preset JSON: every field set() may change.")
        .def("save_preset", &Chip::savePreset, py::arg("path"),
             "Reads the chip and writes its preset file, as lnc-reg save.")
        .def("load_preset", &Chip::loadPreset, py::arg("path"),
             "Checks a preset file whole, then sets its fields, as lnc-reg load. Returns the "
             "read-back.")
        .def(
            "watch",
            [](const std::shared_ptr<Chip> &chip, double interval, std::optional<long> count,
               bool stopOnError) { return Watch(chip, interval, count, stopOnError); },
            py::arg("interval") = 0.1, py::arg("count") = py::none(),
            py::arg("stop_on_error") = false,
            "Reads every `interval` seconds on a fixed period, as lnc-reg watch, and yields an "
            "Event per read and per outage; ends after `count` reads that answered (None: "
            "never). An unplugged adapter is opened again at every interval; with "
            "stop_on_error, the first failed read raises instead.")
        .def("close", &Chip::close, "Closes the adapter. Reading a closed chip raises ValueError.")
        .def("__enter__", [](const std::shared_ptr<Chip> &chip) { return chip; })
        .def("__exit__",
             [](Chip &chip, const py::object &, const py::object &, const py::object &) {
                 // False lets any exception raised inside the with block go on after the chip is
                 // closed.
                 chip.close();
                 return false;
             })
        .def("__repr__", [](const Chip &chip) {
            // adapter() still answers on a closed chip, as close() keeps the Bench.
            return "<Chip " + chip.name() + " on " + chip.adapter() +
                   (chip.closed() ? " (closed)>" : ">");
        });

    py::class_<Adapter>(m, "Adapter", "An adapter that answers.")
        .def_readonly("instance", &Adapter::instance, "Its instance number, 0-127.")
        .def_readonly("serial", &Adapter::serial, "Its serial, as open(serial=...) takes it.")
        .def_readonly("description", &Adapter::description,
                      "The adapter library's description of it.")
        .def("__str__", [](const Adapter &a) { return a.description; })
        .def("__repr__", &Adapter::repr);

    // Each call binds the library anew from `candidates` and scans every instance.
    m.def("adapters", &adapters, py::arg("candidates"),
          "The adapters of instances 0-127 that open now.");
}
