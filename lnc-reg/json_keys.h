// Qt's JSON reader keeps only the last of keys that repeat in one object,
// and says nothing. A file whose every key counts (a preset) is looked
// through with this first: the first key that stands twice in one object,
// compared as the reader compares them, after their escapes are undone
// ("E\u004E" is "EN"). The reader also keeps an object's keys sorted; a
// file a person wrote is told of in the order it gives them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct RepeatedKey {
    QString key;
    // The keys of the objects it stands in, outermost first ("fields"); an
    // array's element adds "[]". Empty: the top-level object.
    QStringList path;
};

// The first repeated key in `json`, which the JSON reader has found well
// formed; for any other text the answer means nothing, but is safe to ask.
std::optional<RepeatedKey> findRepeatedKey(const QByteArray &json);

// The keys of the objects at `path` (as RepeatedKey::path: {"fields"}, or
// empty for the top level) in the order the text gives them, each once.
QStringList keysInOrder(const QByteArray &json, const QStringList &path);
