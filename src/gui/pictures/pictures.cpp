/*
 * Paints the console's pictures in code, and reads or writes them as files. A static table ties
 * each file name to a logical size and a paint function; lookup by name, painting by name and the
 * export to a folder go through it, while the built-in pictures choose size and painter in
 * switches of their own. Both routes end in render(), which prepares the image and the scale so
 * that painters work in logical units. Loading stands apart: it checks a file's size limits before
 * decoding, and on a dense screen tries the denser file first.
 */
#include "gui/pictures/pictures.h"

#include "core/folderfiles.h"
#include "core/textfile.h"
#include "gui/pictures/paintkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <functional>
#include <vector>

namespace jdl {

namespace {

using Painter = std::function<void(QPainter &, const QSizeF &)>;

// The size is in logical units, and paint receives that same size whatever the pixel density: a
// painter must draw in those units and leave scaling to render().
struct NamedPicture {
    QString name;
    QSize size;
    Painter paint;
};

using paint::LightColour;
using paint::SwitchState;

// Built on the first call and kept until the program ends, so the pointers find() hands out stay
// valid and no other static object needs to be initialised before it.
const std::vector<NamedPicture> &catalogue()
{
    static const std::vector<NamedPicture> pictures{
        {QStringLiteral("es_tab7.jpg"), {691, 343}, [](QPainter &p, const QSizeF &s) { paint::paintDesk(p, s, 0); }},
        {QStringLiteral("es_tab8.jpg"), {691, 343}, [](QPainter &p, const QSizeF &s) { paint::paintDesk(p, s, 1); }},
        {QStringLiteral("aux1.jpg"), {691, 119}, [](QPainter &p, const QSizeF &s) { paint::paintPlate(p, s, 0); }},
        {QStringLiteral("aux2.jpg"), {691, 119}, [](QPainter &p, const QSizeF &s) { paint::paintPlate(p, s, 1); }},
        {QStringLiteral("choix_h.jpg"), {12, 23}, [](QPainter &p, const QSizeF &s) { paint::paintLever(p, s, true); }},
        {QStringLiteral("choix_b.jpg"), {12, 23}, [](QPainter &p, const QSizeF &s) { paint::paintLever(p, s, false); }},
        {QStringLiteral("voyant_r.jpg"), {27, 26}, [](QPainter &p, const QSizeF &s) { paint::paintIndicator(p, s, LightColour::Red); }},
        {QStringLiteral("voyant_g.jpg"), {27, 26}, [](QPainter &p, const QSizeF &s) { paint::paintIndicator(p, s, LightColour::Green); }},
        {QStringLiteral("int3_off.jpg"), {63, 64}, [](QPainter &p, const QSizeF &s) { paint::paintSwitch(p, s, 0, SwitchState::Off); }},
        {QStringLiteral("int3_on.jpg"), {63, 64}, [](QPainter &p, const QSizeF &s) { paint::paintSwitch(p, s, 0, SwitchState::On); }},
        {QStringLiteral("int4_off.jpg"), {63, 64}, [](QPainter &p, const QSizeF &s) { paint::paintSwitch(p, s, 1, SwitchState::Off); }},
        {QStringLiteral("int4_on.jpg"), {63, 64}, [](QPainter &p, const QSizeF &s) { paint::paintSwitch(p, s, 1, SwitchState::On); }},
        {QStringLiteral("bout_on.dib"), {33, 21}, [](QPainter &p, const QSizeF &s) { paint::paintKnob(p, s, true); }},
        {QStringLiteral("bout_off.dib"), {33, 21}, [](QPainter &p, const QSizeF &s) { paint::paintKnob(p, s, false); }},
        {QStringLiteral("bouton1.dib"), {111, 23}, [](QPainter &p, const QSizeF &s) { paint::paintButtonFace(p, s, false); }},
        {QStringLiteral("bouton2.dib"), {111, 23}, [](QPainter &p, const QSizeF &s) { paint::paintButtonFace(p, s, true); }},
    };
    return pictures;
}

// Returns a pointer into the static table, which the caller must not delete, or null when nothing
// matches. Case is ignored, so "ES_TAB7.JPG" finds es_tab7.jpg, but an "@2x" name is not in the
// table and gives null.
const NamedPicture *find(const QString &fileName)
{
    for (const NamedPicture &picture : catalogue()) {
        if (picture.name.compare(fileName, Qt::CaseInsensitive) == 0)
            return &picture;
    }
    return nullptr;
}

QImage render(const QSize &logical, qreal scale, const Painter &paintFn)
{
    // A zero or negative scale gives a null image, which paintPicture() and storedPicture() pass
    // on as it is.
    if (scale <= 0)
        return {};
    // Each side is rounded on its own and kept to at least one pixel: 12 x 23 at scale 0.01 would
    // round to 0 x 0, and becomes 1 x 1.
    const QSize pixels(qMax(1, qRound(logical.width() * scale)), qMax(1, qRound(logical.height() * scale)));
    QImage image(pixels, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; the fill makes whatever a painter leaves uncovered
    // black.
    image.fill(Qt::black);
    {
        QPainter p(&image);
        // The factors come from the rounded pixel size, not from scale, so the painting reaches
        // the edges exactly. At 1.5 a 63 x 64 picture gets 95 x 96 pixels, hence factors of 95/63
        // (about 1.508) across and 1.5 down.
        p.scale(qreal(pixels.width()) / logical.width(), qreal(pixels.height()) / logical.height());
        paintFn(p, QSizeF(logical));
    }
    // Set only once the painter is gone: QPainter takes the image's ratio into account, so setting
    // it earlier would scale the drawing twice.
    image.setDevicePixelRatio(scale);
    return image;
}

} // namespace

QStringList pictureFileNames()
{
    QStringList names;
    for (const NamedPicture &picture : catalogue())
        names << picture.name;
    return names;
}

QSize pictureSize(const QString &fileName)
{
    const NamedPicture *picture = find(fileName);
    return picture ? picture->size : QSize();
}

QString highDensityFileName(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return fileName + QStringLiteral("@2x");
    return fileName.left(dot) + QStringLiteral("@2x") + fileName.mid(dot);
}

QImage paintPicture(const QString &fileName, qreal scale)
{
    const NamedPicture *picture = find(fileName);
    if (!picture)
        return {};
    return render(picture->size, scale, picture->paint);
}

QSize storedPictureSize(StoredPicture picture)
{
    switch (picture) {
    // Not the 691 x 343 of the desk files in catalogue(): the same painter is given a slightly
    // smaller area here.
    case StoredPicture::Desk: return {687, 339};
    case StoredPicture::Plate: return {691, 119};
    case StoredPicture::Lever: return {12, 23};
    case StoredPicture::Switch: return {63, 64};
    case StoredPicture::Indicator: return {27, 26};
    case StoredPicture::Knob: return {33, 21};
    case StoredPicture::ButtonFace: return {111, 23};
    }
    return {};
}

// Size and painter come from two separate switches, so a new enumerator needs a case in both. With
// a case only here, the size would be the invalid QSize(), which render() turns into a single
// pixel.
QImage storedPicture(StoredPicture picture, qreal scale)
{
    const QSize size = storedPictureSize(picture);
    switch (picture) {
    case StoredPicture::Desk:
        return render(size, scale, [](QPainter &p, const QSizeF &s) { paint::paintDesk(p, s, 0); });
    case StoredPicture::Plate:
        return render(size, scale, [](QPainter &p, const QSizeF &s) { paint::paintPlate(p, s, 0); });
    case StoredPicture::Lever:
        return render(size, scale, [](QPainter &p, const QSizeF &s) { paint::paintLever(p, s, false); });
    case StoredPicture::Switch:
        return render(size, scale, [](QPainter &p, const QSizeF &s) {
            paint::paintSwitch(p, s, 0, SwitchState::Neutral);
        });
    case StoredPicture::Indicator:
        return render(size, scale, [](QPainter &p, const QSizeF &s) {
            paint::paintIndicator(p, s, LightColour::Grey);
        });
    case StoredPicture::Knob:
        return render(size, scale, [](QPainter &p, const QSizeF &s) { paint::paintKnob(p, s, false); });
    case StoredPicture::ButtonFace:
        return render(size, scale, [](QPainter &p, const QSizeF &s) { paint::paintButtonFace(p, s, false); });
    }
    return {};
}

QImage loadPictureFile(const QString &path, qreal devicePixelRatio, const QString &withinFolder,
                       FileProblem *problem)
{
    // Reads one file with all the checks, and serves both the dense and the plain file. The reason
    // goes to why, which may be null; a refusal always returns a null image.
    const auto read = [&withinFolder](const QString &path, FileProblem *why) {
        const auto refuse = [why](FileProblem problem) {
            if (why)
                *why = problem;
            return QImage();
        };
        QFile file(path);
        FileProblem opened = FileProblem::None;
        if (!openRegularFileForReading(file, &opened, withinFolder))
            return refuse(opened);   // missing, outside, or a pipe or device that would never end
        if (file.size() > kMaxPictureBytes)
            return refuse(FileProblem::TooBig);
        // The reader works on the file already opened and checked, and does not own it, so file
        // must stay alive until read() has finished.
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        // The size the header announces, before anything is decoded.
        const QSize size = reader.size();
        // Both limits matter: 8192 x 3000 passes on each side but makes 24,576,000 pixels, above
        // 24,000,000. An unknown size arrives as -1 x -1 and passes these tests; the allocation
        // limit then holds it, at 96,000,000 / 1,048,576 = 91, plus 1, so 92 MB.
        if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide
            || qint64(size.width()) * size.height() > kMaxPicturePixels)
            return refuse(FileProblem::TooBig);
        // For a format that announces no size: no more than such a picture takes.
        reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)) + 1);
        QImage image = reader.read();
        if (image.isNull())
            return refuse(FileProblem::Other);
        if (why)
            *why = FileProblem::None;
        return image;
    };
    if (devicePixelRatio > 1.0) {
        const QFileInfo info(path);
        // The reason for a failure is dropped here, because a missing or refused dense file only
        // means falling back to the plain one, whose own result is then reported.
        QImage dense = read(resolveFolderFile(info.path(), highDensityFileName(info.fileName())), nullptr);
        if (!dense.isNull()) {
            // The ratio describes the file, not the screen: even at 1.5 the image is marked 2, so
            // a 1382 x 686 desk still measures 691 x 343 logically.
            dense.setDevicePixelRatio(2.0);
            if (problem)
                *problem = FileProblem::None;
            return dense;
        }
    }
    return read(path, problem);
}

// Stops at the first failure and leaves the files already written in place.
bool writeAllPictures(const QString &folder, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    QDir dir(folder);
    // The path "." stands for the folder itself: mkpath() creates it with its missing parents, and
    // succeeds if it already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("cannot create folder %1").arg(folder));

    for (const NamedPicture &picture : catalogue()) {
        const bool bitmap = picture.name.endsWith(QStringLiteral(".dib"), Qt::CaseInsensitive);
        for (const qreal scale : {1.0, 2.0}) {
            // Comparing with == is exact here, since scale takes just the literal values 1.0 and
            // 2.0.
            const QString name = scale == 1.0 ? picture.name : highDensityFileName(picture.name);
            const QString path = dir.filePath(name);
            QImage image = render(picture.size, scale, picture.paint);
            image.setDevicePixelRatio(1.0);
            // The format is named outright, so the suffix of the path does not choose it; ".dib"
            // files get BMP content this way.
            QImageWriter writer(path, bitmap ? QByteArrayLiteral("bmp") : QByteArrayLiteral("jpeg"));
            if (!bitmap) {
                writer.setQuality(92);
                writer.setOptimizedWrite(true);
            }
            if (!writer.write(image))
                return fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
        }
    }
    return true;
}

} // namespace jdl
