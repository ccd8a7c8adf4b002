/*
 * Works out the pixel sizes at which a window layout shows its artwork, listing each picture and
 * each icon size.
 */
#include "layout.h"

#include "artwork.h"
#include "twips.h"

QSize pictureSize(const ControlSpec &spec) {
    // A set pixel width wins; otherwise the picture fills its box, converted from twips.
    if (spec.pictureWidth > 0) {
        return {spec.pictureWidth, spec.pictureHeight};
    }
    return twipsRect(spec.left, spec.top, spec.width, spec.height).size();
}

QList<ArtworkUse> artworkOf(const WindowLayout &layout) {
    QList<ArtworkUse> uses;
    for (const ControlSpec &spec : layout.controls) {
        if (spec.kind == ControlKind::Picture && spec.picture != nullptr) {
            uses.append({QString::fromLatin1(spec.picture), pictureSize(spec)});
        }
    }
    if (layout.icon != nullptr) {
        for (int side : kWindowIconSides) {
            uses.append({QString::fromLatin1(layout.icon), QSize(side, side)});
        }
    }
    return uses;
}
