#include "presets.h"

#include "commands.h"
#include "input_file.h"
#include "json_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <utility>

namespace {

const QString kFormatKey = QStringLiteral("format");
const QString kChipKey = QStringLiteral("chip");
const QString kFieldsKey = QStringLiteral("fields");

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
                              "once each")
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
    QJsonObject fields;
    for (size_t k = 0; k < registers.size(); ++k) {
        const int reg = static_cast<int>(k);
        for (int bit = 7; bit >= 0; --bit) {
            const char *field = chip.tool.registerMap[k][static_cast<size_t>(7 - bit)].field;
            if (field != nullptr && isEditable(chip.tool, reg, bit)) {
                fields.insert(QLatin1String(field), (registers[k] >> bit) & 1);
            }
        }
    }
    const QJsonObject preset{
        {kFormatKey, kJsonFormat},
        {kChipKey, QLatin1String(chip.name)},
        {kFieldsKey, fields},
    };
    return QJsonDocument(preset).toJson(QJsonDocument::Indented);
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
        return QStringLiteral("%1 is not a preset: bad JSON at byte %2 (%3); "
                              "'lnc-reg %4 save FILE' writes one")
            .arg(shown)
            .arg(parseError.offset)
            .arg(parseError.errorString(), chipName);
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
    for (const QString &key : preset.keys()) {
        if (key != kFormatKey && key != kChipKey && key != kFieldsKey) {
            return QStringLiteral("%1: unknown key \"%2\"; a preset has format, chip and fields")
                .arg(shown, key);
        }
    }
    const QJsonValue format = preset.value(kFormatKey);
    if (!format.isDouble() || format.toDouble() != kJsonFormat) {
        return QStringLiteral("%1: a preset of format %2 is needed (\"format\": %2)")
            .arg(shown)
            .arg(kJsonFormat);
    }
    const QString presetChip = preset.value(kChipKey).toString();
    if (presetChip.compare(chipName, Qt::CaseInsensitive) != 0) {
        return QStringLiteral("%1 is a preset for %2, not %3: load it with 'lnc-reg %2 load'")
            .arg(shown, presetChip.isEmpty() ? QStringLiteral("no chip") : presetChip, chipName);
    }
    const QJsonValue fieldsValue = preset.value(kFieldsKey);
    if (!fieldsValue.isObject() || fieldsValue.toObject().isEmpty()) {
        return QStringLiteral("%1: \"fields\" names no field; a preset gives each field as "
                              "\"NAME\": 0 or 1")
            .arg(shown);
    }
    const QJsonObject fields = fieldsValue.toObject();
    QSet<QString> seen;
    std::vector<RegisterChange> parsed;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString name = it.key();
        if (name.isEmpty() || name.contains(QLatin1Char('='))) {
            return QStringLiteral("%1: %2 has no field \"%3\"").arg(shown, chipName, name);
        }
        QString value;
        if (QString error = fieldValue(shown, name, it.value(), value); !error.isEmpty()) {
            return error;
        }
        RegisterChange change;
        if (QString error = parseFieldChange(chip, name + QLatin1Char('=') + value, change);
            !error.isEmpty()) {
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
