#pragma once

class QWidget;

/** Entry fields turn sky blue while they have the focus and take the window colour back when they lose it. */
namespace FocusTint {
void install(QWidget* widget);
} // namespace FocusTint
