// One bench tool as the window frame needs it: what it does (its behaviour,
// the chip's tables) and how its window looks (its layout).
#pragma once

#include "layout.h"
#include "tool_behaviour.h"

#include <QStringList>

struct Tool {
    const ToolBehaviour &behaviour;
    const WindowLayout &window;
};

// The control names a tool's tables use that its layout lacks; empty for a
// consistent tool. The window frame warns about them when it is built.
QStringList unknownControls(const Tool &tool);
