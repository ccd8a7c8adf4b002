// The adapter library bound at run time. The library is loaded, and each
// function looked up by its exported name, at that function's first call;
// later calls reuse the address.
//
// Where the library is looked for, in order: the dynamic loader's own search
// (LD_LIBRARY_PATH, then the system library directories), then the program's
// own installation: lib/lnc-tools/ beside its bin/ directory (the build tree
// has the same layout). Never the current working directory.
//
// A file of that name that will not do is passed over for the next one: one
// the loader refuses (not a shared library, built for another processor)
// and one that lacks a function the programs call. The loader itself would
// stop at the first or skip the second in silence; instead each directory of
// LD_LIBRARY_PATH is tried in turn, and when nothing loads the message names
// every file refused and why. When every library found lacks a function, the
// first of them is used, and the missing function is reported at its first
// call. Whichever is used, the files passed over before it are said in one
// line, with why, and the file used.
#pragma once

#include "adapter_library.h"
#include "quillon_api.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <functional>

class QuillonLibrary : public AdapterLibrary {
public:
    static constexpr const char *kFileName = "libquillon.so.1";

    // Called once, at the first library or function that cannot be bound,
    // with a title and a text that name what is missing. The programs show a
    // box and end; should the handler return, the failed call and every later
    // one return -1 without calling it again.
    using FatalHandler = std::function<void(const QString &title, const QString &text)>;
    // Called at most once, when the library used was found only after
    // passing over other files of its name, with one line that names each
    // file passed over, why, and the file used. Unset: that line goes to
    // standard error after the program's name.
    using NoticeHandler = std::function<void(const QString &text)>;

    // `candidates`: where to look, in order. Empty: the default places.
    explicit QuillonLibrary(FatalHandler fatal, QStringList candidates = {},
                            NoticeHandler notice = {});

    // The default places: the bare file name for the loader's own search,
    // then the installation's private library directory.
    static QStringList defaultCandidates();
    // The file the library was loaded from, once loaded.
    QString loadedFrom() const { return loaded_ ? library_.fileName() : QString(); }
    // The directories the library is looked for in, in order.
    QStringList searchedDirectories() const;
    // A function of the library the programs do not call (QUIL_GetSerialId,
    // QUIL_GetDeviceInfo), loading the library first when it is not yet:
    // nullptr when the library has no such function, which is no failure.
    QFunctionPointer resolveOther(const char *name);
    // Closes `handle` if the library is loaded and has its close function;
    // never reports anything. For the way out after a failure.
    void closeIfBound(int32_t handle);

#define QUILLON_DECLARE_MEMBER(name, member, params, args) int32_t member params override;
    QUILLON_CALLED_FUNCTIONS(QUILLON_DECLARE_MEMBER)
#undef QUILLON_DECLARE_MEMBER

private:
    QFunctionPointer bind(const char *name);
    bool load();
    // The files to try, in order: the candidates, with a bare name preceded
    // by that name in each LD_LIBRARY_PATH directory that holds it.
    QStringList expandedCandidates() const;
    void fail(const QString &title, const QString &text);
    QString loadedFile();
    void tellPassedOver(const QStringList &passedOver, const QStringList &files);

    FatalHandler fatal_;
    NoticeHandler notice_;
    QStringList candidates_;
    QLibrary library_;
    bool loaded_ = false;
    bool failed_ = false;

#define QUILLON_DECLARE_POINTER(name, member, params, args)                                        \
    using name##_t = int32_t(*) params;                                                            \
    name##_t p_##name = nullptr;
    QUILLON_CALLED_FUNCTIONS(QUILLON_DECLARE_POINTER)
#undef QUILLON_DECLARE_POINTER
};
