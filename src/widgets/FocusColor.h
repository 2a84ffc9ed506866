#pragma once

class QWidget;

/**
 * Entry fields turn sky blue (RGB 166, 202, 240) while they have the focus and take the window colour again when
 * they lose it.
 */
namespace FocusColor {

/** Colours @p widget on focus; call for every edit box, list or drop-down that should show it. */
void attach(QWidget* widget);

} // namespace FocusColor
