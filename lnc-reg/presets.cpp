#include "presets.h"

#include "commands.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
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

// How often `key` stands as a key in `text`. The JSON reader keeps only the
// last of keys that repeat; a preset that gives a field twice, perhaps with
// two values, is refused instead of loading one of them in silence.
qsizetype keyCount(const QByteArray &text, const QString &key) {
    const QRegularExpression pattern(QLatin1Char('"') + QRegularExpression::escape(key) +
                                     QStringLiteral("\"\\s*:"));
    qsizetype count = 0;
    for (auto it = pattern.globalMatch(QString::fromUtf8(text)); it.hasNext(); it.next()) {
        ++count;
    }
    return count;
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
    QFile file;
    const bool standardInput = path == QLatin1String("-");
    const QString shown = standardInput ? QStringLiteral("standard input") : path;
    if (!standardInput && QFileInfo(path).isDir()) {
        return QStringLiteral("cannot read the preset %1: it is a directory; give a file "
                              "lnc-reg save wrote")
            .arg(path);
    }
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly)
                                      : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        return QStringLiteral("cannot read the preset %1: %2").arg(shown, file.errorString());
    }
    // A pipe hands its bytes over in parts: read until its end, or until
    // there is more than a preset can hold.
    text.clear();
    while (text.size() <= kMaxPresetBytes) {
        const QByteArray part = file.read(kMaxPresetBytes + 1 - text.size());
        if (part.isEmpty()) {
            break;
        }
        text += part;
    }
    if (file.error() != QFileDevice::NoError) {
        return QStringLiteral("cannot read the preset %1: %2").arg(shown, file.errorString());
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
        if (seen.contains(change.name) || keyCount(text, name) > 1) {
            return QStringLiteral("%1: %2 is given twice: give each field once")
                .arg(shown, change.name);
        }
        seen.insert(change.name);
        parsed.push_back(change);
    }
    changes = std::move(parsed);
    return {};
}
