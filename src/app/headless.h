#pragma once

namespace jdl {

// "--headless": the console with no window, for a small computer in a rack:
// the board (and, with "--carte-virtuelle", the virtual board), the show,
// MIDI, sound, DMX, the web remote and OSC as telecommande.ini turns them
// on, from the same program folder and files. It says what it does in
// French on standard error. SIGTERM or SIGINT switches the lamps off on
// every output and ends it as "Quitter" ends the window.
int runHeadless(int argc, char *argv[]);

} // namespace jdl
