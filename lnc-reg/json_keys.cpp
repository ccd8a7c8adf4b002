#include "json_keys.h"

#include <QSet>

#include <vector>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The string whose opening quote is at `at`, its escapes undone; `at` moves
// past its closing quote. UTF-8 never carries a backslash or a quote inside
// a character, so the text between escapes is decoded whole. A \u escape
// gives one UTF-16 unit, as the reader's does: a pair of them is one
// character, as it is there.
QString readString(const QByteArray &json, qsizetype &at) {
    QString text;
    qsizetype run = ++at;
    const auto flush = [&](qsizetype end) {
        text += QString::fromUtf8(json.constData() + run, end - run);
    };
    while (at < json.size() && json[at] != '"') {
        if (json[at] != '\\') {
            ++at;
            continue;
        }
        flush(at);
        const char escaped = at + 1 < json.size() ? json[at + 1] : '\0';
        at += 2;
        switch (escaped) {
        case 'b':
            text += QChar(u'\b');
            break;
        case 'f':
            text += QChar(u'\f');
            break;
        case 'n':
            text += QChar(u'\n');
            break;
        case 'r':
            text += QChar(u'\r');
            break;
        case 't':
            text += QChar(u'\t');
            break;
        case 'u': {
            char16_t unit = 0;
            for (int k = 0; k < 4 && at < json.size(); ++k, ++at) {
                unit = static_cast<char16_t>(unit * 16 + std::max(hexValue(json[at]), 0));
            }
            text += QChar(unit);
            break;
        }
        default: // \" \\ \/
            text += QLatin1Char(escaped);
            break;
        }
        run = at;
    }
    flush(std::min(at, json.size()));
    ++at;
    return text;
}

// Walks the keys of every object in `json` in the order the text gives
// them: `visit(path, key, repeated)` with the keys of the objects around the
// key (as RepeatedKey::path), the key with its escapes undone, and whether
// its object already had it. The walk stops when `visit` returns false.
template <typename Visit> void walkKeys(const QByteArray &json, Visit visit) {
    // One level per object or array open around the place being read.
    struct Level {
        bool object = false;
        bool expectingKey = false;
        QString name; // the key it stands under ("[]" for an array's element)
        QSet<QString> keys;
    };
    std::vector<Level> levels;
    QString lastKey;
    const auto pathHere = [&levels] {
        QStringList path;
        for (size_t k = 1; k < levels.size(); ++k) {
            path << levels[k].name;
        }
        return path;
    };
    for (qsizetype at = 0; at < json.size();) {
        const char c = json[at];
        if (c == '"') {
            const QString text = readString(json, at);
            if (!levels.empty() && levels.back().object && levels.back().expectingKey) {
                Level &level = levels.back();
                const bool repeated = level.keys.contains(text);
                if (!visit(pathHere(), text, repeated)) {
                    return;
                }
                level.keys.insert(text);
                level.expectingKey = false;
                lastKey = text;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            const bool inObject = !levels.empty() && levels.back().object;
            levels.push_back(
                Level{c == '{', c == '{', inObject ? lastKey : QStringLiteral("[]"), {}});
        } else if ((c == '}' || c == ']') && !levels.empty()) {
            levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            levels.back().expectingKey = true;
        }
        ++at;
    }
}

} // namespace

std::optional<RepeatedKey> findRepeatedKey(const QByteArray &json) {
    std::optional<RepeatedKey> found;
    walkKeys(json, [&found](const QStringList &path, const QString &key, bool repeated) {
        if (repeated) {
            found = RepeatedKey{key, path};
        }
        return !repeated;
    });
    return found;
}

QStringList keysInOrder(const QByteArray &json, const QStringList &path) {
    QStringList keys;
    walkKeys(json, [&](const QStringList &where, const QString &key, bool repeated) {
        if (where == path && !repeated) {
            keys << key;
        }
        return true;
    });
    return keys;
}
