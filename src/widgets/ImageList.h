#pragma once

#include <QIcon>

/**
 * The shared image list of the mailer: the small pictures that actions, menus, tool buttons, tabs and the
 * grid's sent-flag column refer to by index (0 to 39). Index 16 is a small red cross and 17 a small green
 * tick; an index without a picture gives a null icon.
 */
namespace ImageList {

constexpr int Count = 40;
constexpr int RedCross = 16;
constexpr int GreenTick = 17;

QIcon icon(int index);
/** The mailer's own icon (window, tray, about box). */
QIcon programIcon();
/** The maintenance program's icon. */
QIcon maintenanceIcon();

} // namespace ImageList
