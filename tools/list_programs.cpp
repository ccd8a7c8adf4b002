// Writes FILE, the list of the bench programs the scripts read: one line per
// program, in the order of kPrograms, with the centre of its "Open  Device"
// button in pixels from the top-left corner of the window's client area,
// where a click opens the device:
//   lnc820_i2c 516 636
// The centre comes from the layout table, placed as the window frame places
// it: each control at its twips converted to pixels within its container (a
// frame's controls within the frame), so the offsets add up along the chain
// of containers.
//   lnc_list_programs FILE
#include "programs.h"
#include "twips.h"

#include <QByteArray>
#include <QPoint>
#include <QSaveFile>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char *kOpenButton = "cmdOpen";

const ControlSpec *findControl(const WindowLayout &layout, const char *name) {
    for (const ControlSpec &spec : layout.controls) {
        if (std::strcmp(spec.name, name) == 0) {
            return &spec;
        }
    }
    return nullptr;
}

// The centre of control `name` in client-area pixels; none if the layout
// lacks it or one of its containers.
std::optional<QPoint> centreOf(const WindowLayout &layout, const char *name) {
    const ControlSpec *control = findControl(layout, name);
    if (control == nullptr) {
        return std::nullopt;
    }
    QPoint centre(twipsToPixels(control->width) / 2, twipsToPixels(control->height) / 2);
    for (const ControlSpec *spec = control; spec != nullptr;) {
        centre += QPoint(twipsToPixels(spec->left), twipsToPixels(spec->top));
        if (spec->container == nullptr) {
            return centre;
        }
        spec = findControl(layout, spec->container);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    QByteArray list;
    for (const Program &program : kPrograms) {
        const std::optional<QPoint> open = centreOf(program.tool->window, kOpenButton);
        if (!open) {
            std::fprintf(stderr, "%s: %s has no %s in its window\n", argv[0], program.name,
                         kOpenButton);
            return 1;
        }
        list += QByteArray(program.name) + ' ' + QByteArray::number(open->x()) + ' ' +
                QByteArray::number(open->y()) + '\n';
    }
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(list) != list.size() || !out.commit()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
