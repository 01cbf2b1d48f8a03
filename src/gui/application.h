#pragma once

class QApplication;

namespace jdl {

// Sets up the application as the console runs: its names, the condensed
// face of the desk and the toolkit's own texts (file dialogs, standard
// buttons) in French. Call once, right after creating the application.
void configureApplication(QApplication &app);

// The name of the windows' class (the menu entry's StartupWMClass), by which
// X11 desktops match the windows to the entry and its icon.
inline constexpr const char *kApplicationId = "jeu-de-lumiere";
// The menu entry's name (fr.jeudelumiere.JeuDeLumiere.desktop), the
// AppStream id: Wayland desktops match the windows by it.
inline constexpr const char *kDesktopEntryId = "fr.jeudelumiere.JeuDeLumiere";

} // namespace jdl
