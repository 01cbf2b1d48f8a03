#include "core/folderfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace jdl {

namespace {

bool entryExists(const QString &path, bool folderOnly)
{
    const QFileInfo info(path);
    if (folderOnly)
        return info.isDir();
    // A dangling link is an entry too: saving through it must not create a
    // second file beside it.
    return info.exists() || info.isSymLink();
}

// The name of the entry of dir that part names (exact spelling first, then
// the first case variant in plain order), or a null string when none does.
QString findEntry(const QDir &dir, const QString &part, bool folderOnly)
{
    if (entryExists(dir.filePath(part), folderOnly))
        return part;
    const QDir::Filters filters = (folderOnly ? QDir::Dirs : QDir::AllEntries | QDir::System)
        | QDir::Hidden | QDir::NoDotAndDotDot;
    QString best;
    for (const QString &entry : dir.entryList(filters, QDir::NoSort)) {
        if (entry.compare(part, Qt::CaseInsensitive) == 0 && (best.isNull() || entry < best))
            best = entry;
    }
    return best;
}

} // namespace

QString resolveFolderFile(const QString &folder, const QString &name)
{
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return QString();

    QString path = folder;
    bool found = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        if (found) {
            const QString entry = findEntry(QDir(path), part, i + 1 < parts.size());
            if (entry.isNull())
                found = false;   // the rest is kept as given
            else
                part = entry;
        }
        path = QDir(path).filePath(part);
    }
    return path;
}

QString resolveSavePath(const QString &folder, const QString &path)
{
    const QFileInfo chosen(path);
    const QString name = chosen.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return path;
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(chosen.absolutePath()).canonicalFilePath();
    if (base.isEmpty() || parent.isEmpty())
        return path;
    const QString within = QDir(base).relativeFilePath(parent);
    if (within == QLatin1String("..") || within.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(within))
        return path;
    const QString relative = (within.isEmpty() || within == QLatin1String("."))
        ? name
        : within + QLatin1Char('/') + name;
    const QString resolved = resolveFolderFile(folder, relative);
    return resolved.isEmpty() ? path : resolved;
}

bool isInFolder(const QString &folder, const QString &path)
{
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (base.isEmpty() || parent.isEmpty())
        return false;
    return parent == base || parent.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

} // namespace jdl
