/*
 * Checks that every control named by a tool's behaviour or by its stacking order exists in its
 * window layout.
 */
#include "tool.h"

#include <QSet>

QStringList unknownControls(const Tool &pair) {
    const ToolBehaviour &tool = pair.behaviour;
    QSet<QString> known;
    // Names match as exact, case-sensitive strings.
    for (const ControlSpec &spec : pair.window.controls) {
        known.insert(QString::fromLatin1(spec.name));
    }
    QStringList named;
    for (const BitToggle &toggle : tool.toggles) {
        named << QString::fromLatin1(toggle.button);
    }
    for (const CaptionReset &reset : tool.captionResets) {
        named << QString::fromLatin1(reset.button);
    }
    for (const BitBox &box : tool.bitBoxes) {
        named << QString::fromLatin1(box.box);
    }
    for (const char *box : tool.byteBoxes) {
        named << QString::fromLatin1(box);
    }
    // Both enable lists are checked the same way.
    for (const auto *list : {&tool.enabledWhenPresent, &tool.enabledWhenAbsent}) {
        for (const EnableSetting &setting : *list) {
            named << QString::fromLatin1(setting.control);
        }
    }
    for (const char *box : tool.endOfOpenBackgroundReset) {
        named << QString::fromLatin1(box);
    }
    for (const char *name : pair.window.stackingTopFirst) {
        named << QString::fromLatin1(name);
    }
    QStringList unknown;
    for (const QString &name : named) {
        // Each missing name is reported once, in the order it was first named; a button named by
        // both a toggle and a caption reset appears once, and an empty result means every name
        // matched.
        if (!known.contains(name) && !unknown.contains(name)) {
            unknown << name;
        }
    }
    return unknown;
}
