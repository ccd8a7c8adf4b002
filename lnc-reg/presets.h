// Presets: the fields a user may set on a chip, kept in a small JSON file
// by `save` and written back to the chip by `load`.
//
//   {"format": 1, "chip": "lnc310", "fields": {"ENT": 0, "MSEL": 1, ...}}
//
// A person may edit one by hand and add a "comment" (any text), which load
// passes over. A preset loads on its own chip, and on a chip built from the
// same register map (lnc510 and lnc710) when every field in it is one both
// chips let a user set.
#pragma once

#include "arguments.h"
#include "chips.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// A preset is a few hundred bytes; anything larger than this is not one
// (a wrong file, /dev/zero) and is refused without reading it all.
inline constexpr qint64 kMaxPresetBytes = 1024 * 1024;

// The preset of `chip` whose registers read `registers`: every field the
// window edits, with its value, as indented JSON, the fields in register
// order (SR1 first, each register from bit 7 down).
QByteArray presetJson(const NamedChip &chip, std::span<const uint8_t> registers);

// Reads the preset file `path` ("-": standard input) into `text`. Returns an
// error, or an empty string.
QString readPreset(const QString &path, QByteArray &text);

// Checks `text` as a preset for `chip` and turns each field into a change,
// as `set` would, in the order the file gives them. Returns an error naming
// `path` (bad JSON by its line and column), or an empty string; on an error,
// nothing is to be sent.
QString parsePreset(const NamedChip &chip, const QString &path, const QByteArray &text,
                    std::vector<RegisterChange> &changes);
