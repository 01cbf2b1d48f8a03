#pragma once

// The console's pictures: the two desk looks, their auxiliaries plates, the
// levers, lights, master switches, fader knobs and button faces. Everything is
// painted here; jdl-paint writes the files into the program folder, and the
// controls use storedPicture() until a file replaces it.

#include "core/fileerror.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace jdl {

// The named picture files of the program folder (without the "@2x" variants).
QStringList pictureFileNames();

// Logical size in pixels of a named picture (its control's size); an invalid
// size for a name that is not one of pictureFileNames().
QSize pictureSize(const QString &fileName);

// "es_tab7.jpg" -> "es_tab7@2x.jpg".
QString highDensityFileName(const QString &fileName);

// The picture painted at its logical size times scale (pixel size rounded),
// with devicePixelRatio set to scale. A null image for an unknown name.
QImage paintPicture(const QString &fileName, qreal scale = 1.0);

// The pictures the controls show until a file replaces them.
enum class StoredPicture {
    Desk,       // first desk look, 687 x 339
    Plate,      // first "Auxiliaires" plate, 691 x 119
    Lever,      // lever down, 12 x 23
    Switch,     // circular START/STOP button, neutral, 63 x 64
    Indicator,  // small grey light, 27 x 26
    Knob,       // unselected fader knob, 33 x 21
    ButtonFace  // idle button face, 111 x 23
};

QSize storedPictureSize(StoredPicture picture);
QImage storedPicture(StoredPicture picture, qreal scale = 1.0);

// Reads a picture file, deciding its format from the content: Qt takes a
// ".dib" name for a header-less bitmap, while our ".dib" files (and those of
// the settings) are whole BMP files. When devicePixelRatio is above 1 and the
// "@2x" file beside it (found whatever the case of its name) reads, that one
// is returned with its ratio set to 2.
// A null image when the file is missing or unreadable, and when it is
// bigger than a picture of the console may be: more than kMaxPictureBytes,
// or a size announced in its header of more than kMaxPictureSide pixels a
// side or kMaxPicturePixels in all (refused before any decoding). With
// withinFolder given, a file lying outside it once links are followed is
// refused too (openRegularFileForReading()). problem, when given, says why
// (FileProblem::TooBig for a picture too big).
constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;
constexpr int kMaxPictureSide = 8192;
constexpr qint64 kMaxPicturePixels = 24 * 1000 * 1000;   // a 6000 x 4000 photo; 96 MB decoded
QImage loadPictureFile(const QString &path, qreal devicePixelRatio = 1.0, const QString &withinFolder = QString(),
                       FileProblem *problem = nullptr);

// Writes every named picture and its "@2x" variant into folder (created if
// needed). JPEG at quality 92, ".dib" as Windows bitmaps. On failure returns
// false and describes the first problem in *error (when error is not null).
bool writeAllPictures(const QString &folder, QString *error);

} // namespace jdl
