/*
 * Binds the adapter calls listed by QUILLON_CALLED_FUNCTIONS to a shared library found at run
 * time, one function at a time on first use. Each generated member caches its pointer. bind loads
 * the library from the first candidate that loads, then resolves the name. It reports a failed
 * load or a missing function through the fatal handler, and the member then returns -1 without
 * calling in.
 */
#include "quillon_library.h"

#include <QCoreApplication>
#include <QDir>

// An empty candidate list means the default list, so a caller can pass {} for the normal search.
QuillonLibrary::QuillonLibrary(FatalHandler fatal, QStringList candidates)
    : fatal_(std::move(fatal)),
      candidates_(candidates.isEmpty() ? defaultCandidates() : std::move(candidates)) {}

// The bare name comes first, so the loader's own search is tried before the install directory.
// With the program in /opt/x/bin, the second entry is /opt/x/lib/lnc-tools/ followed by the file
// name. That entry is added only when a QCoreApplication exists, because applicationDirPath needs
// one.
QStringList QuillonLibrary::defaultCandidates() {
    QStringList list{QString::fromLatin1(kFileName)};
    if (QCoreApplication::instance() != nullptr) {
        const QDir bin(QCoreApplication::applicationDirPath());
        list << QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib/lnc-tools/")) +
                                QLatin1Char('/') + QString::fromLatin1(kFileName));
    }
    return list;
}

QFunctionPointer QuillonLibrary::bind(const char *name) {
    if (!loaded_) {
        QStringList errors;
        // The first candidate that loads wins; the error of each one that fails before it is kept
        // for the message.
        for (const QString &candidate : candidates_) {
            library_.setFileName(candidate);
            if (library_.load()) {
                loaded_ = true;
                break;
            }
            errors << library_.errorString();
        }
        // When nothing loaded, loaded_ stays false, so the next bind tries every candidate again
        // and reports again.
        if (!loaded_) {
            QStringList places;
            for (const QString &candidate : candidates_) {
                places << (QDir::isAbsolutePath(candidate)
                               ? candidate
                               : QStringLiteral("%1 in the system library path (LD_LIBRARY_PATH "
                                                "and the system library directories)")
                                     .arg(candidate));
            }
            fatal_(QStringLiteral("Adapter library not found"),
                   QStringLiteral("The Quillon adapter library %1 could not be loaded.\n\n"
                                  "Looked for:\n%2\n\n%3")
                       .arg(QString::fromLatin1(kFileName), places.join(QLatin1Char('\n')),
                            errors.join(QLatin1Char('\n'))));
            return nullptr;
        }
    }
    QFunctionPointer function = library_.resolve(name);
    if (function == nullptr) {
        fatal_(QStringLiteral("Adapter library function not found"),
               QStringLiteral("The Quillon adapter library %1 has no function %2.")
                   .arg(library_.fileName(), QString::fromLatin1(name)));
    }
    return function;
}

// The pointer stays null while binding fails, so each later call tries to bind again rather than
// remembering the failure.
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
