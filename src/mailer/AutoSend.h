#pragma once

class Tfrm_Main;

/**
 * The hook through which tests drive the real program from outside. With BRENODA_AUTOSEND_MS set (the pace in
 * milliseconds) the window presses "Küldés indítása" once it shows, answers every message box without showing
 * it (BRENODA_AUTOANSWER: "yes", the default, or "no"), writes the texts of the boxes and the error list to
 * standard output, and closes when the run ends. Without the variable nothing changes.
 */
namespace AutoSend {

/** Arms the hook on @p window when the environment asks for it; call after a successful start-up. */
void install(Tfrm_Main& window);

} // namespace AutoSend
