// The simulated adapter library reads its bench settings from the
// environment once, at its first call in a process. A test that needs its
// own settings sets them here before that call; ctest runs each such test
// function in a process of its own.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <initializer_list>
#include <utility>

// Clears every QUILLON_SIM_ setting, then sets `settings`. Returns false when
// an earlier test of this process already chose other settings: the library
// has read those and will not read them again.
inline bool useSimSettings(std::initializer_list<std::pair<const char *, const char *>> settings) {
    static QByteArray chosen;
    QByteArray wanted = "chosen;";
    for (const auto &[key, value] : settings) {
        wanted += QByteArray(key) + '=' + value + ';';
    }
    if (!chosen.isEmpty()) {
        return chosen == wanted;
    }
    chosen = wanted;
    const QStringList keys = QProcessEnvironment::systemEnvironment().keys();
    for (const QString &key : keys) {
        if (key.startsWith(QLatin1String("QUILLON_SIM_"))) {
            qunsetenv(key.toLatin1().constData());
        }
    }
    for (const auto &[key, value] : settings) {
        qputenv(key, QByteArray(value));
    }
    return true;
}

#define USE_SIM_SETTINGS(...)                                                                      \
    do {                                                                                           \
        if (!useSimSettings({__VA_ARGS__}))                                                        \
            QSKIP("needs a process of its own: the simulated library reads its settings once");    \
    } while (false)
