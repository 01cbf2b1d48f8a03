// The show file reader against any file content: a show read and written
// unchanged is the same file byte for byte, whether or not it reads as a
// show; every block the console would write back reads again as written;
// the lamps at any song position come from a block of the show.

#include "show/showdocument.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace jdl;

namespace {

const QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QByteArray readBack(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    ShowDocument held;
    held.setBytes(bytes);
    JDL_FUZZ_CHECK(held.bytes() == bytes);
    JDL_FUZZ_CHECK(held.isValid() == held.error().isEmpty());

    // Through the disk: what opens saves back as it was read.
    const QString folder = scratch().path();
    const QString path = QDir(folder).filePath(QStringLiteral("entree.spectacle"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    ShowDocument doc;
    QString reason;
    const bool opened = doc.open(path, &reason, folder);
    // A show opens unless it is no text (a NUL byte) or too big to edit.
    const bool readable = !bytes.contains('\0') && bytes.size() <= LineDocument::kMaxBytes;
    JDL_FUZZ_CHECK(opened == (held.isValid() && readable));
    if (!opened) {
        JDL_FUZZ_CHECK(!reason.isEmpty());
        JDL_FUZZ_CHECK(readBack(path) == bytes);
        return 0;
    }
    JDL_FUZZ_CHECK(doc.bytes() == bytes && !doc.isModified());
    const QString saved = QDir(folder).filePath(QStringLiteral("sortie.spectacle"));
    QString error;
    JDL_FUZZ_CHECK(doc.saveShow(saved, &error, folder));
    JDL_FUZZ_CHECK(readBack(saved) == bytes);

    // A block written back reads again, and writes the same line again.
    const ShowGrid &grid = doc.grid();
    for (const ShowBlock &block : doc.blocks()) {
        const QString line = ShowDocument::blockLine(block, grid);
        JDL_FUZZ_CHECK(line.startsWith(QLatin1String("bloc=")));
        ShowBlock again;
        QString why;
        JDL_FUZZ_CHECK(ShowDocument::parseBlock(line.mid(5), grid, &again, &why));
        JDL_FUZZ_CHECK(again.kind == block.kind && again.start.musical == block.start.musical
                       && again.length.musical == block.length.musical);
        JDL_FUZZ_CHECK(ShowDocument::blockLine(again, grid) == line);
    }

    // The lamps at the blocks' edges come from a block that plays there.
    static const ShowAnimations animations;
    for (const ShowBlock &block : doc.blocks()) {
        for (const double at : {block.beginSeconds(grid), block.endSeconds(grid), -1.0}) {
            const ShowLamps lamps = doc.lampsAt(at, animations);
            JDL_FUZZ_CHECK(lamps.block >= -1 && lamps.block < doc.blocks().size());
            if (lamps.block < 0) {
                JDL_FUZZ_CHECK(lamps.source == ShowLamps::Source::Pattern && lamps.pattern == 0);
                continue;
            }
            const ShowBlock &playing = doc.blocks()[lamps.block];
            JDL_FUZZ_CHECK(at >= playing.beginSeconds(grid) && at < playing.endSeconds(grid));
            JDL_FUZZ_CHECK((lamps.source == ShowLamps::Source::Desk) == (playing.kind == ShowBlockKind::Desk));
        }
    }
    return 0;
}
