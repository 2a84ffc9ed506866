#pragma once

/**
 * What the mailer sets on its application object before the first window: its name, Qt's Hungarian texts, the
 * flat menu look, the wheel as arrow keys, and that the program ends with the main window, not the last one.
 * Window titles stay exactly as each window sets them.
 */
namespace MailerApplication {
void setUp();
} // namespace MailerApplication
