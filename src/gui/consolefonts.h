#pragma once

#include <QFont>

namespace jdl {

// The console's faces. The window and the settings dialog keep the fixed
// sizes of a small-font desk (desk units, 15 to the pixel), so every size here is
// in pixels and follows that geometry rather than the screen's dots per
// inch. The face is DejaVu Sans Condensed (Debian's fonts-dejavu-extra): its
// narrow letters let every caption show whole in its control. Letters are
// placed at their design widths (hinted only vertically), so a caption takes
// the same width whatever hinting the desktop prefers.

// The main window's face (its menu bar and what it holds without a face of
// its own); other windows follow the desktop's font.
inline QFont consoleFont()
{
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

// The controls laid out at fixed sizes: buttons, labels, check boxes, the
// status bar panels and the animation buttons' faces.
inline QFont deskFont()
{
    QFont font = consoleFont();
    font.setPixelSize(10);
    return font;
}

// The temperature warning banner: bold, large enough to catch the eye, narrow
// enough for the alarm caption with a temperature such as -1234,75 °C to fit
// its 621 pixels.
inline QFont bannerFont()
{
    QFont font = consoleFont();
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

} // namespace jdl
