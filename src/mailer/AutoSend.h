#pragma once

class Tfrm_Main;

/**
 * The hook through which tests drive the real program from outside. With BRENODA_AUTOSEND_MS set (the pace in
 * milliseconds) the window presses "Küldés indítása" once it shows, answers every message box without showing
 * it (BRENODA_AUTOANSWER: "yes", the default, or "no"), writes the texts of the boxes and the error list to
 * standard output, and closes when the run ends. With BRENODA_AUTOIMPORT naming a delimited text file (";"
 * between the fields, no header line) the window first imports it into the list as "Import" does and writes
 * how many rows went in and how many were refused; without BRENODA_AUTOSEND_MS it then closes. The boxes of the
 * start-up (the question whether to make the tables of an empty server database) are answered the same way.
 * Without either variable nothing changes.
 */
namespace AutoSend {

/** Arms the answers of the message boxes when the environment asks for the hook; call before the start-up. */
void prepare();
/** Arms the hook on @p window when the environment asks for it; call after a successful start-up. */
void install(Tfrm_Main& window);

} // namespace AutoSend
