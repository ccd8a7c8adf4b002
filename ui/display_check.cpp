#include "display_check.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstring>
#include <set>

namespace {

struct Request {
    QString platforms; // one name, or names separated by ';' tried in turn
    QString source;    // where the names came from, as the user set them
    QString display;   // the X display asked for with -display
};

// The platform the toolkit will try, found as it finds it: -platform on the
// command line, else QT_QPA_PLATFORM, else the session's kind.
Request requestOf(int argc, char **argv) {
    Request request;
    for (int i = 1; i + 1 < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] == '-' && arg[1] == '-') {
            ++arg;
        }
        if (std::strcmp(arg, "-platform") == 0) {
            request.platforms = QString::fromLocal8Bit(argv[i + 1]);
            request.source = QStringLiteral("-platform");
        } else if (std::strcmp(arg, "-display") == 0) {
            request.display = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    if (request.platforms.isEmpty()) {
        request.platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
        request.source = QStringLiteral("QT_QPA_PLATFORM");
    }
    if (request.platforms.isEmpty()) {
        request.source.clear();
        request.platforms = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
                                ? QStringLiteral("wayland;xcb")
                                : QStringLiteral("xcb");
    }
    return request;
}

// The names the installed platform plugins answer to, read from the plugins'
// descriptions (nothing is loaded), in the folders the toolkit searches.
std::set<QString> platformKeys() {
    QStringList folders = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")
                              .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList pluginPaths =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts) +
        QStringList{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    for (const QString &path : pluginPaths) {
        folders << path + QStringLiteral("/platforms");
    }
    std::set<QString> keys;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            for (const auto &key : meta.value(QStringLiteral("MetaData"))
                                       .toObject()
                                       .value(QStringLiteral("Keys"))
                                       .toArray()) {
                keys.insert(key.toString().toLower());
            }
        }
    }
    return keys;
}

// Why an X display cannot be opened, or nothing when a server answers there.
QString xcbProblem(const QString &display) {
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display.toLocal8Bit();
    if (name.isEmpty()) {
        return QStringLiteral("DISPLAY is not set");
    }
    xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return failed ? QStringLiteral("no X server answers at display %1")
                        .arg(QString::fromLocal8Bit(name))
                  : QString();
}

} // namespace

QString displayProblem(int argc, char **argv) {
    const Request request = requestOf(argc, argv);
    // A Wayland session is left to the toolkit: its compositor is not
    // checked here.
    if (request.source.isEmpty() && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        return {};
    }
    const std::set<QString> keys = platformKeys();
    QStringList problems;
    for (const QString &entry : request.platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // "name:option,option": the options are the plugin's.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        QString problem;
        if (!keys.contains(name)) {
            const QStringList known(keys.begin(), keys.end());
            problem =
                QStringLiteral("%1 names the platform \"%2\", which is not one of %3")
                    .arg(request.source.isEmpty() ? QStringLiteral("the session") : request.source,
                         name, known.join(QStringLiteral(", ")));
        } else if (name == QLatin1String("xcb")) {
            problem = xcbProblem(request.display);
        }
        if (problem.isEmpty()) {
            return {};
        }
        problems << problem;
    }
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                                     : QStringLiteral("program");
    // Most often read in a terminal logged in over ssh: the line says how
    // to get the window there, and what does the work without any window.
    return QStringLiteral("%1: no display could be opened (%2); run it from a desktop session, "
                          "or log in with ssh -X (or ssh -Y) to show the window on your own "
                          "display; on a machine without a desktop, lnc-reg reads and sets the "
                          "same registers from the command line (QT_QPA_PLATFORM=offscreen "
                          "runs the window where nobody sees it)")
        .arg(program, problems.isEmpty() ? QStringLiteral("no platform is named")
                                         : problems.join(QStringLiteral("; ")));
}
