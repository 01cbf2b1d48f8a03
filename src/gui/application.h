#pragma once

class QApplication;

namespace jdl {

// Sets up the application as the console runs: its names, the condensed
// face of the desk and the toolkit's own texts (file dialogs, standard
// buttons) in French. Call once, right after creating the application.
void configureApplication(QApplication &app);

// The name of the menu entry (jeu-de-lumiere.desktop) and of the windows'
// class, by which desktops match the windows to the entry and its icon.
inline constexpr const char *kApplicationId = "jeu-de-lumiere";

} // namespace jdl
