/*
 * Binds the adapter calls to the shared library on first use, choosing among candidate files more
 * carefully than the loader alone does. A bare name is first looked for in every absolute
 * LD_LIBRARY_PATH directory. Files whose ELF header shows another processor are refused, and a
 * library lacking any called function is passed over for a complete one. load reports the skipped
 * files through the notice handler or standard error. A failed load or a missing function reaches
 * the fatal handler once through fail, after which members return -1; each member caches its
 * resolved pointer.
 */
#include "quillon_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdio>

#include <dlfcn.h>

namespace {

// These are the export names of the called functions: load checks that a library has all of them,
// and loadedFile asks where one of them lies.
#define QUILLON_FUNCTION_NAME(name, member, params, args) #name,
constexpr std::array kCalledFunctions{QUILLON_CALLED_FUNCTIONS(QUILLON_FUNCTION_NAME)};
#undef QUILLON_FUNCTION_NAME

// What identifies the processor an ELF file is built for: its class (32 or
// 64 bits) and byte order at offsets 4 and 5, its machine at 18 and 19.
QByteArray elfHeader(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Twenty bytes reach the machine field at offsets 18 and 19; a shorter file gives fewer bytes,
    // which elfProblem treats as not a library.
    return file.read(20);
}

// Why the loader would refuse `path` before it looks inside: not an ELF
// file, or one built for another processor than this program's. Empty when
// the header is like the program's own (the loader's message says the rest).
QString elfProblem(const QString &path) {
    const QByteArray header = elfHeader(path);
    if (!header.startsWith("\177ELF") || header.size() < 20) {
        return QStringLiteral("not a shared library");
    }
    // The header is compared with this program's own binary, so no processor table is needed; when
    // that binary cannot be read, the check is left to the loader.
    const QByteArray own = elfHeader(QStringLiteral("/proc/self/exe"));
    if (own.size() < 20) {
        return {};
    }
    if (header[4] != own[4]) {
        // ELF class byte 1 means 32-bit; any other value is shown as 64.
        return QStringLiteral("built for %1-bit processors, this program is %2-bit")
            .arg(header[4] == 1 ? 32 : 64)
            .arg(own[4] == 1 ? 32 : 64);
    }
    // The machine number is shown as the two raw bytes in hex, in file order.
    if (header[5] != own[5] || header.mid(18, 2) != own.mid(18, 2)) {
        return QStringLiteral("built for another processor (ELF machine %1, this program's is %2)")
            .arg(QString::fromLatin1(header.mid(18, 2).toHex()),
                 QString::fromLatin1(own.mid(18, 2).toHex()));
    }
    return {};
}

// The loader's own words, without the file name Qt and the loader put
// before them.
QString loaderReason(const QString &errorString, const QString &path) {
    QString reason = errorString;
    // lastIndexOf takes the last "path: ". For "Cannot load library /x/q.so: (/x/q.so: wrong ELF
    // class)", this leaves "wrong ELF class)", and the closing parenthesis is chopped below.
    const qsizetype named = reason.lastIndexOf(path + QStringLiteral(": "));
    if (named >= 0) {
        reason = reason.mid(named + path.size() + 2);
    }
    if (reason.endsWith(QLatin1Char(')'))) {
        reason.chop(1);
    }
    return reason;
}

} // namespace

// notice may be empty, in which case tellPassedOver writes to standard error instead.
QuillonLibrary::QuillonLibrary(FatalHandler fatal, QStringList candidates, NoticeHandler notice)
    : fatal_(std::move(fatal)), notice_(std::move(notice)),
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

// This is used only for the failure message: an absolute candidate gives its directory, a bare
// name gives the LD_LIBRARY_PATH entries and the loader's system directories, with repeats
// removed.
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
    // The flag is set before the handler runs, so a call the handler itself triggers cannot report
    // a second time.
    failed_ = true;
    fatal_(title, text);
}

QFunctionPointer QuillonLibrary::bind(const char *name) {
    // After a failure the load is never retried; members get null and return -1.
    if (failed_) {
        return nullptr;
    }
    if (!loaded_ && !load()) {
        return nullptr;
    }
    QFunctionPointer function = library_.resolve(name);
    if (function == nullptr) {
        fail(QStringLiteral("Adapter library function not found"),
             QStringLiteral("The Quillon adapter library %1 has no function %2.")
                 .arg(library_.fileName(), QString::fromLatin1(name)));
    }
    return function;
}

// A bare name is preceded by its copies that exist in absolute LD_LIBRARY_PATH directories, so
// that load can check their headers and name them. The bare name stays last for the loader's own
// search. With LD_LIBRARY_PATH=/a:rel and the file only in /a, the name N becomes /a/N, N.
QStringList QuillonLibrary::expandedCandidates() const {
    QStringList files;
    for (const QString &candidate : candidates_) {
        if (!QDir::isAbsolutePath(candidate)) {
            for (const QString &dir :
                 qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'))) {
                const QString file = QDir(dir).absoluteFilePath(candidate);
                if (QDir::isAbsolutePath(dir) && QFileInfo::exists(file)) {
                    files << QDir::cleanPath(file);
                }
            }
        }
        files << candidate;
    }
    files.removeDuplicates();
    return files;
}

// The file a loaded library came from: the loader's own search finds a bare
// name in a directory it does not tell, so it is asked where one of the
// library's functions lies.
QString QuillonLibrary::loadedFile() {
    // The first called function that resolves and that dladdr can place gives the file; otherwise
    // the name load was given is returned.
    for (const char *function : kCalledFunctions) {
        Dl_info info{};
        const QFunctionPointer address = library_.resolve(function);
        if (address != nullptr && dladdr(reinterpret_cast<void *>(address), &info) != 0 &&
            info.dli_fname != nullptr) {
            return QDir::cleanPath(
                QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath());
        }
    }
    return library_.fileName();
}

bool QuillonLibrary::load() {
    QStringList refused;     // "file: why", for the message
    QString firstIncomplete; // loads, but lacks a function
    // Every file passed over, with why: said once a library is used, so that
    // a broken or incomplete one first in LD_LIBRARY_PATH is not skipped in
    // silence.
    QStringList passedOver;
    QStringList passedFiles;
    const auto passOver = [&passedOver, &passedFiles](const QString &file, const QString &why) {
        if (!passedFiles.contains(file)) {
            passedFiles << file;
            passedOver << QStringLiteral("%1 (%2)").arg(file, why);
        }
    };
    // Candidates are tried in order; the first that loads and exports every called function is
    // kept.
    for (const QString &candidate : expandedCandidates()) {
        const bool isFile = QDir::isAbsolutePath(candidate);
        // A path that does not exist is skipped in silence; only existing files that are refused
        // go into the message.
        if (isFile && !QFileInfo::exists(candidate)) {
            continue;
        }
        if (const QString problem = isFile ? elfProblem(candidate) : QString();
            !problem.isEmpty()) {
            refused << candidate + QStringLiteral(": ") + problem;
            passOver(candidate, problem);
            continue;
        }
        library_.setFileName(candidate);
        if (!library_.load()) {
            // A bare name fails quietly when no directory has the file.
            if (isFile) {
                const QString why = loaderReason(library_.errorString(), candidate);
                refused << candidate + QStringLiteral(": ") + why;
                passOver(candidate, why);
            }
            continue;
        }
        // A library missing a function is unloaded and passed over, in case a later candidate is
        // complete.
        const auto missing =
            std::find_if(kCalledFunctions.begin(), kCalledFunctions.end(),
                         [this](const char *function) { return !library_.resolve(function); });
        if (missing == kCalledFunctions.end()) {
            loaded_ = true;
            tellPassedOver(passedOver, passedFiles);
            return true;
        }
        // The library is named by where it really loaded from, so a bare name the loader found is
        // reported as that file and matches the path tellPassedOver compares.
        const QString file = loadedFile();
        if (firstIncomplete.isEmpty()) {
            firstIncomplete = candidate;
        }
        passOver(file, QStringLiteral("it has no function %1").arg(QLatin1String(*missing)));
        library_.unload();
    }
    // When no candidate is complete, the first incomplete one is loaded again and used; its
    // present calls work, and a missing one fails in bind when first called.
    if (!firstIncomplete.isEmpty()) {
        library_.setFileName(firstIncomplete);
        loaded_ = library_.load();
        if (loaded_) {
            tellPassedOver(passedOver, passedFiles);
            return true;
        }
    }
    // When nothing loaded at all, the message lists where the search looked and why each existing
    // file was refused.
    QString text =
        QStringLiteral("The Quillon adapter library %1 could not be loaded.\n\n"
                       "Looked in:\n%2")
            .arg(QString::fromLatin1(kFileName), searchedDirectories().join(QLatin1Char('\n')));
    if (!refused.isEmpty()) {
        text += QStringLiteral("\n\nFiles refused:\n") + refused.join(QLatin1Char('\n'));
    }
    fail(QStringLiteral("Adapter library not found"), text);
    return false;
}

// passedOver and files run in parallel, one entry per file. The file finally used is left out,
// which matters when the incomplete fallback is the library in use.
void QuillonLibrary::tellPassedOver(const QStringList &passedOver, const QStringList &files) {
    const QString used = loadedFile();
    QStringList others;
    for (qsizetype k = 0; k < passedOver.size(); ++k) {
        if (files[k] != used) {
            others << passedOver[k];
        }
    }
    if (others.isEmpty()) {
        return;
    }
    const QString text = QStringLiteral("passed over the adapter library %1; using %2")
                             .arg(others.join(QStringLiteral(", ")), used);
    if (notice_) {
        notice_(text);
        return;
    }
    // Without a notice handler the line goes to standard error, prefixed by the application name,
    // or by "quillon" when no QCoreApplication exists.
    const QString program = QCoreApplication::instance() != nullptr
                                ? QCoreApplication::applicationName()
                                : QStringLiteral("quillon");
    std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(text));
    std::fflush(stderr);
}

// This serves exports outside the called set: it loads on first use like bind, but a missing name
// returns null without reporting.
QFunctionPointer QuillonLibrary::resolveOther(const char *name) {
    if (failed_ || (!loaded_ && !load())) {
        return nullptr;
    }
    return library_.resolve(name);
}

// A handle is closed only when the library is already loaded; this never loads it and never
// reports, so it can run during cleanup after a failure.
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

// Each member binds its pointer on first call and keeps it; while binding fails, the member
// returns -1 without calling into the library.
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
