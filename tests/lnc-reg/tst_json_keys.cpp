// The look for keys that repeat in one JSON object, which the JSON reader
// would drop in silence: compared after their escapes are undone, in every
// object however deep, and never confused by a string that looks like a key.
#include "json_keys.h"

#include <QJsonDocument>
#include <QtTest>

class tst_JsonKeys : public QObject {
    Q_OBJECT
private slots:
    void repeatedKeys_data();
    void repeatedKeys();
    void keysInTheOrderGiven_data();
    void keysInTheOrderGiven();
};

void tst_JsonKeys::repeatedKeys_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key"); // empty: none repeats
    QTest::addColumn<QStringList>("path");
    // key defaults to a null QString, which the test takes as "no repeat expected". The empty-keys
    // row passes "", which is empty but not null, so that row still expects a repeat, of the empty
    // key.
    const auto row = [](const char *name, const char *json, const QString &key = {},
                        const QStringList &path = {}) {
        QTest::newRow(name) << QByteArray(json) << key << path;
    };
    row("a preset", R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1, "DCL": 0}})");
    row("a key at the top twice", R"({"chip": "lnc310", "fields": {}, "chip": "lnc820"})", "chip");
    row("two objects under one key", R"({"fields": {"EN": 1}, "fields": {"EN": 0}})", "fields");
    // path lists the keys that lead to the object holding the repeat. A repeat directly inside the
    // top object has an empty path.
    row("a field twice", R"({"fields": {"EN": 1, "DCL": 1, "EN": 0}})", "EN", {"fields"});
    row("a field twice, once with escapes", R"({"fields": {"EN": 1, "E\u004E": 0}})", "EN",
        {"fields"});
    // Hex digits of an escape match in either case. The middle key undoes to lowercase, so it
    // repeats nothing, as the row of case-only keys shows. The first and last keys both undo to
    // the key reported.
    row("escapes in either case", R"({"fields": {"\u0045N": 1, "\u0065n": 1, "E\u004e": 0}})", "EN",
        {"fields"});
    row("escaped quote and backslash", R"({"a\"b\\": 1, "a\u0022b\u005C": 2})", "a\"b\\");
    row("an escaped slash", R"({"a/b": 1, "a\/b": 2})", "a/b");
    // The same character is written once as an escaped surrogate pair and once as four UTF-8
    // bytes. A plain literal is needed here because raw strings cannot carry the \x bytes. Both
    // keys must undo to one code point to count as a repeat.
    row("a character as a surrogate pair", "{\"\\ud83d\\ude00\": 1, \"\xF0\x9F\x98\x80\": 2}",
        QString::fromUtf8("\xF0\x9F\x98\x80"));
    row("keys that differ only in case", R"({"fields": {"EN": 1, "en": 0}})");
    row("one key in two objects", R"({"a": {"x": 1}, "b": {"x": 1}})");
    // A step into an array shows as "[]" in the path, not as the index of the element.
    row("a key twice deep down", R"({"a": [1, {"b": {"c": 1, "c": 2}}]})", "c", {"a", "[]", "b"});
    row("a repeat in an array's object", R"([{"a": 1}, {"a": 1, "a": 2}])", "a", {"[]"});
    // Quotes, colons and commas inside a string value, and strings that repeat inside an array,
    // are values. None of them may be counted as keys.
    row("a value that reads like a key", R"({"a": "\"b\": 1, ", "b": "b", "c": ["b", "b"]})");
    // The first "a" holds an object whose own key "b" is checked in a scope of its own. Once that
    // object closes, the outer "a" must still be found again.
    row("a key after a closed object", R"({"a": {"b": 1}, "a": 2})", "a");
    // Two empty keys are a repeat like any other. The expected key is "", empty but not null.
    row("empty keys", R"({"": 1, "": 2})", "");
}

void tst_JsonKeys::repeatedKeys() {
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QStringList, path);
    // Each row must be JSON the Qt reader accepts. A row that fails here is a broken row, not a
    // fault of findRepeatedKey.
    QVERIFY2(!QJsonDocument::fromJson(json).isNull(), "the rows are well-formed JSON");
    const std::optional<RepeatedKey> repeated = findRepeatedKey(json);
    // A null key means no repeat is expected. On failure the key that was found is printed.
    if (key.isNull()) {
        QVERIFY2(!repeated, repeated ? qPrintable(repeated->key) : "");
        return;
    }
    QVERIFY(repeated);
    QCOMPARE(repeated->key, key);
    QCOMPARE(repeated->path, path);
}

void tst_JsonKeys::keysInTheOrderGiven_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("keys");
    const auto row = [](const char *name, const char *json, const QStringList &path,
                        const QStringList &keys) {
        QTest::newRow(name) << QByteArray(json) << path << keys;
    };
    // An empty path asks for the keys of the top object itself.
    row("the top level", R"({"format": 1, "chip": "lnc820", "fields": {"EN": 1}})", {},
        {"format", "chip", "fields"});
    row("a preset's fields, not sorted",
        R"({"fields": {"VTOP": 1, "EN": 0, "DCL": 1}, "chip": "lnc820"})", {"fields"},
        {"VTOP", "EN", "DCL"});
    row("with escapes undone", R"({"fields": {"EN": 1, "DCL": 0}})", {"fields"}, {"EN", "DCL"});
    // The string value holds a quote and a colon, and "c" holds an object with a key of its own.
    // Only "a" and "c" are keys of the object at the path.
    row("a value that reads like a key", R"({"fields": {"a": "\"b\": 1", "c": {"d": 1}}})",
        {"fields"}, {"a", "c"});
    row("keys deeper down are not the object's own", R"({"fields": {"a": {"b": 1}, "c": 2}})",
        {"fields"}, {"a", "c"});
    // A path to an object that is not there gives an empty list, not an error.
    row("no such object", R"({"chip": "lnc820"})", {"fields"}, {});
    // A key that repeats is listed once, at its first place, so "a" comes before "b".
    row("a repeat once", R"({"a": 1, "b": 2, "a": 3})", {}, {"a", "b"});
}

// The keys as a person wrote them, for messages that name the first one at
// fault; the JSON reader only has them sorted.
void tst_JsonKeys::keysInTheOrderGiven() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, path);
    QFETCH(QStringList, keys);
    QVERIFY2(!QJsonDocument::fromJson(json).isNull(), "the rows are well-formed JSON");
    // The Qt reader sorts keys, so only keysInOrder can give the order in which the text wrote
    // them.
    QCOMPARE(keysInOrder(json, path), keys);
}

QTEST_GUILESS_MAIN(tst_JsonKeys)
#include "tst_json_keys.moc"
