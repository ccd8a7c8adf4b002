#include "quillon_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QuillonLibrary::QuillonLibrary(FatalHandler fatal, QStringList candidates)
    : fatal_(std::move(fatal)),
      candidates_(candidates.isEmpty() ? defaultCandidates() : std::move(candidates)) {}

QStringList QuillonLibrary::defaultCandidates() {
    QStringList list{QString::fromLatin1(kFileName)};
    if (QCoreApplication::instance() != nullptr) {
        const QDir bin(QCoreApplication::applicationDirPath());
        list << QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib/lnc-tools/")) +
                                QLatin1Char('/') + QString::fromLatin1(kFileName));
    }
    return list;
}

QStringList QuillonLibrary::searchedDirectories() const {
    QStringList directories;
    for (const QString &candidate : candidates_) {
        if (QDir::isAbsolutePath(candidate)) {
            directories << QFileInfo(candidate).absolutePath();
            continue;
        }
        // A bare name goes through the dynamic loader's own search.
        for (const QString &dir : qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'))) {
            if (!dir.isEmpty()) {
                directories << QDir::cleanPath(dir);
            }
        }
        directories << QStringLiteral("the system library directories");
    }
    directories.removeDuplicates();
    return directories;
}

void QuillonLibrary::fail(const QString &title, const QString &text) {
    // Reported once: whatever calls come after the failure return -1 quietly.
    if (failed_) {
        return;
    }
    failed_ = true;
    fatal_(title, text);
}

QFunctionPointer QuillonLibrary::bind(const char *name) {
    if (failed_) {
        return nullptr;
    }
    if (!loaded_) {
        QStringList problems; // files that are there but would not load
        for (const QString &candidate : candidates_) {
            library_.setFileName(candidate);
            if (library_.load()) {
                loaded_ = true;
                break;
            }
            if (QDir::isAbsolutePath(candidate) && QFileInfo::exists(candidate)) {
                problems << library_.errorString();
            }
        }
        if (!loaded_) {
            QString text = QStringLiteral("The Quillon adapter library %1 could not be loaded.\n\n"
                                          "Looked in:\n%2")
                               .arg(QString::fromLatin1(kFileName),
                                    searchedDirectories().join(QLatin1Char('\n')));
            if (!problems.isEmpty()) {
                text += QStringLiteral("\n\n") + problems.join(QLatin1Char('\n'));
            }
            fail(QStringLiteral("Adapter library not found"), text);
            return nullptr;
        }
    }
    QFunctionPointer function = library_.resolve(name);
    if (function == nullptr) {
        fail(QStringLiteral("Adapter library function not found"),
             QStringLiteral("The Quillon adapter library %1 has no function %2.")
                 .arg(library_.fileName(), QString::fromLatin1(name)));
    }
    return function;
}

void QuillonLibrary::closeIfBound(int32_t handle) {
    if (handle == -1 || !loaded_) {
        return;
    }
    if (p_QUIL_CloseDeviceInstance == nullptr) {
        p_QUIL_CloseDeviceInstance = reinterpret_cast<QUIL_CloseDeviceInstance_t>(
            library_.resolve("QUIL_CloseDeviceInstance"));
    }
    if (p_QUIL_CloseDeviceInstance != nullptr) {
        p_QUIL_CloseDeviceInstance(handle);
    }
}

#define QUILLON_DEFINE_MEMBER(name, member, params, args)                                          \
    int32_t QuillonLibrary::member params {                                                        \
        if (p_##name == nullptr)                                                                   \
            p_##name = reinterpret_cast<name##_t>(bind(#name));                                    \
        if (p_##name == nullptr)                                                                   \
            return -1;                                                                             \
        return p_##name args;                                                                      \
    }
QUILLON_CALLED_FUNCTIONS(QUILLON_DEFINE_MEMBER)
#undef QUILLON_DEFINE_MEMBER
