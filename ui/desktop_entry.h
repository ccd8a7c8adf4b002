// Which desktop entry (menu entry) a program's windows belong to, so that a
// dock or task bar shows each window under its own entry's name and icon.
#pragma once

#include <QString>

// The id of the entry ("net.lncbench.lnc510", the desktop file's name
// without ".desktop") for `program` ("lnc510_i2c") running under the X
// resource name `resourceName` (empty: none given). A window's WM_CLASS is
// the program's name, which its entry gives as StartupWMClass. lnc-sim
// starts a program as the entry "(simulated board)" by naming it with that
// entry's id as resource name, which the toolkit makes the first part of
// WM_CLASS and which that entry gives as StartupWMClass.
QString desktopEntryId(const QString &program, const QString &resourceName);
