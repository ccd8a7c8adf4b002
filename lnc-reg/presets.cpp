#include "presets.h"

#include "commands.h"
#include "input_file.h"
#include "json_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

const QString kFormatKey = QStringLiteral("format");
const QString kChipKey = QStringLiteral("chip");
const QString kFieldsKey = QStringLiteral("fields");
const QString kCommentKey = QStringLiteral("comment");

// Where byte `offset` of `text` lies as an editor shows it: "line 3, column
// 14", both counted from 1, the column in characters.
QString textPosition(const QByteArray &text, qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype at = 0; at < offset; ++at) {
        if (text[at] == '\n') {
            ++line;
            lineStart = at + 1;
        }
    }
    const qsizetype column =
        QString::fromUtf8(text.constData() + lineStart, offset - lineStart).toUcs4().size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// Whether two chips are built from one register map: the same registers,
// index bits, fields at every bit and status flags. A preset of one then
// means the same on the other, field by field, where both let a user set it.
bool sameRegisterMap(const ToolBehaviour &a, const ToolBehaviour &b) {
    const auto sameName = [](const char *x, const char *y) {
        return (x == nullptr || y == nullptr) ? x == y : std::strcmp(x, y) == 0;
    };
    if (a.indexMask != b.indexMask || !std::ranges::equal(a.indexBits, b.indexBits) ||
        !std::ranges::equal(a.statusBits, b.statusBits) ||
        a.registerMap.size() != b.registerMap.size()) {
        return false;
    }
    for (size_t k = 0; k < a.registerMap.size(); ++k) {
        for (size_t bit = 0; bit < 8; ++bit) {
            if (!sameName(a.registerMap[k][bit].field, b.registerMap[k][bit].field)) {
                return false;
            }
        }
    }
    return true;
}

QString fieldValue(const QString &path, const QString &name, const QJsonValue &value,
                   QString &text) {
    if (!value.isDouble() || (value.toDouble() != 0 && value.toDouble() != 1)) {
        return QStringLiteral("%1: %2 is one bit: give 0 or 1, not %3")
            .arg(path, name,
                 QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                     .mid(1)
                     .chopped(1));
    }
    text = QString::number(value.toInt());
    return {};
}

// The JSON reader keeps only the last of keys that repeat: a preset that
// gives a field twice, perhaps with two values, or two "chip" keys, or two
// "fields" objects, is refused instead of loading the last in silence.
QString repeatedKeyError(const QString &shown, const RepeatedKey &repeated) {
    if (repeated.path.isEmpty()) {
        return QStringLiteral("%1: \"%2\" is given twice: a preset gives format, chip and fields "
                              "once each, and a comment at most once")
            .arg(shown, repeated.key);
    }
    if (repeated.path == QStringList{kFieldsKey}) {
        return QStringLiteral("%1: %2 is given twice: give each field once")
            .arg(shown, repeated.key);
    }
    return QStringLiteral("%1: \"%2\" is given twice in one object (in %3): give each key once")
        .arg(shown, repeated.key, repeated.path.join(QLatin1Char('.')));
}

} // namespace

QByteArray presetJson(const NamedChip &chip, std::span<const uint8_t> registers) {
    // Written by hand rather than through QJsonObject, which sorts its keys:
    // the fields stand as the chip's registers hold them, SR1 first and each
    // register from its high bit down, so that a two-channel chip's preset
    // reads channel by channel, as its window and data sheet do.
    QStringList lines;
    for (size_t k = 0; k < registers.size(); ++k) {
        const int reg = static_cast<int>(k);
        for (int bit = 7; bit >= 0; --bit) {
            const char *field = chip.tool.registerMap[k][static_cast<size_t>(7 - bit)].field;
            if (field != nullptr && isEditable(chip.tool, reg, bit)) {
                lines << QStringLiteral("        \"%1\": %2")
                             .arg(QLatin1String(field))
                             .arg((registers[k] >> bit) & 1);
            }
        }
    }
    return QStringLiteral("{\n"
                          "    \"%1\": %2,\n"
                          "    \"%3\": \"%4\",\n"
                          "    \"%5\": {\n"
                          "%6\n"
                          "    }\n"
                          "}\n")
        .arg(kFormatKey)
        .arg(kJsonFormat)
        .arg(kChipKey, QLatin1String(chip.name), kFieldsKey, lines.join(QStringLiteral(",\n")))
        .toUtf8();
}

QString readPreset(const QString &path, QByteArray &text) {
    const bool standardInput = path == QLatin1String("-");
    const QString shown = standardInput ? QStringLiteral("standard input") : path;
    // A directory, a device or a FIFO nothing writes into is refused at once.
    InputFile file = standardInput ? InputFile::standardInput() : InputFile(path);
    if (!file.isOpen()) {
        return QStringLiteral("cannot read the preset %1: %2").arg(shown, file.problem());
    }
    // A pipe hands its bytes over in parts: read until its end, or until
    // there is more than a preset can hold.
    text = QByteArray(kMaxPresetBytes + 1, '\0');
    qsizetype filled = 0;
    qint64 got = 0;
    while (filled < text.size() &&
           (got = file.read(text.data() + filled, text.size() - filled)) > 0) {
        filled += got;
    }
    text.resize(filled);
    if (got < 0) {
        return QStringLiteral("cannot read the preset %1: %2").arg(shown, file.problem());
    }
    if (text.size() > kMaxPresetBytes) {
        return QStringLiteral("%1 is larger than 1 MiB, too large for a preset (lnc-reg save "
                              "writes a few hundred bytes); give a preset file")
            .arg(shown);
    }
    return {};
}

QString parsePreset(const NamedChip &chip, const QString &path, const QByteArray &text,
                    std::vector<RegisterChange> &changes) {
    const QString shown = path == QLatin1String("-") ? QStringLiteral("standard input") : path;
    const QString chipName = QLatin1String(chip.name);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return QStringLiteral("%1 is not a preset: bad JSON at %2 (%3); "
                              "'lnc-reg %4 save FILE' writes one")
            .arg(shown, textPosition(text, parseError.offset), parseError.errorString(), chipName);
    }
    if (!document.isObject()) {
        return QStringLiteral("%1 is not a preset: it holds no JSON object; "
                              "'lnc-reg %2 save FILE' writes one")
            .arg(shown, chipName);
    }
    if (const auto repeated = findRepeatedKey(text)) {
        return repeatedKeyError(shown, *repeated);
    }
    const QJsonObject preset = document.object();
    for (const QString &key : keysInOrder(text, {})) {
        if (key != kFormatKey && key != kChipKey && key != kFieldsKey && key != kCommentKey) {
            return QStringLiteral("%1: unknown key \"%2\"; a preset has format, chip and "
                                  "fields, and may have a comment")
                .arg(shown, key);
        }
    }
    const QJsonValue format = preset.value(kFormatKey);
    if (!format.isDouble() || format.toDouble() != kJsonFormat) {
        return QStringLiteral("%1: a preset of format %2 is needed (\"format\": %2)")
            .arg(shown)
            .arg(kJsonFormat);
    }
    // The comment is the reader's: any text, never looked at.
    if (preset.contains(kCommentKey) && !preset.value(kCommentKey).isString()) {
        return QStringLiteral("%1: \"comment\" is free text: give it as a string, "
                              "\"comment\": \"...\"")
            .arg(shown);
    }
    const QString presetChip = preset.value(kChipKey).toString();
    const NamedChip *savedOn = findChip(presetChip);
    const bool ownChip = savedOn != nullptr && std::strcmp(savedOn->name, chip.name) == 0;
    if (!ownChip && (savedOn == nullptr || !sameRegisterMap(savedOn->tool, chip.tool))) {
        return QStringLiteral("%1 is a preset for %2, not %3: load it with 'lnc-reg %2 load'")
            .arg(shown, presetChip.isEmpty() ? QStringLiteral("no chip") : presetChip, chipName);
    }
    const QJsonValue fieldsValue = preset.value(kFieldsKey);
    if (!fieldsValue.isObject()) {
        return QStringLiteral("%1: \"fields\" must be an object of fields, "
                              "\"fields\": {\"NAME\": 0 or 1, ...}")
            .arg(shown);
    }
    const QJsonObject fields = fieldsValue.toObject();
    if (fields.isEmpty()) {
        return QStringLiteral("%1: \"fields\" names no field; a preset gives each field as "
                              "\"NAME\": 0 or 1")
            .arg(shown);
    }
    // The fields as the file gives them, so that a refusal names the first
    // wrong one a reader of the file meets.
    QStringList names = keysInOrder(text, {kFieldsKey});
    if (names.size() != fields.size()) {
        names = fields.keys();
    }
    QSet<QString> seen;
    std::vector<RegisterChange> parsed;
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty() || name.contains(QLatin1Char('='))) {
            return QStringLiteral("%1: %2 has no field \"%3\"").arg(shown, chipName, name);
        }
        QString value;
        if (QString error = fieldValue(shown, name, fields.value(name), value); !error.isEmpty()) {
            return error;
        }
        const QString assignment = name + QLatin1Char('=') + value;
        RegisterChange change;
        if (!ownChip) {
            // A preset of a chip with the same register map: each field
            // must be one its own chip lets a user set, and set the same bit
            // of the same register here.
            RegisterChange saved;
            if (QString error = parseFieldChange(*savedOn, assignment, saved); !error.isEmpty()) {
                return shown + QStringLiteral(": ") + error;
            }
            if (!parseFieldChange(chip, assignment, change).isEmpty() || change.reg != saved.reg ||
                change.mask != saved.mask) {
                return QStringLiteral("%1 is a preset for %2, and its field %3 (%4 bit %5) is not "
                                      "one %6 lets a user set: load it with 'lnc-reg %2 load', "
                                      "or take %3 out of it")
                    .arg(shown, QLatin1String(savedOn->name), saved.name, registerName(saved.reg))
                    .arg(std::countr_zero(saved.mask))
                    .arg(chipName);
            }
        } else if (QString error = parseFieldChange(chip, assignment, change); !error.isEmpty()) {
            return shown + QStringLiteral(": ") + error;
        }
        if (seen.contains(change.name)) {
            return QStringLiteral("%1: %2 is given twice: give each field once")
                .arg(shown, change.name);
        }
        seen.insert(change.name);
        parsed.push_back(change);
    }
    changes = std::move(parsed);
    return {};
}
