// What the bash completion offers: the script passes the words typed and
// lnc-reg answers from its own chips, fields and options, so that the
// completion cannot fall behind the program.
#pragma once

#include <QStringList>

// The answer that means "a file name goes here": the script then offers the
// files that match.
inline constexpr const char *kCompleteFiles = ":files";

// What may stand where the last of `words` stands, beginning as it does (in
// any case), one word each. `words` are the words typed after "lnc-reg", the
// last one being the one completed (empty when nothing is typed of it yet).
QStringList completions(const QStringList &words);
