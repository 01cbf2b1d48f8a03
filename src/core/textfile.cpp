#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <climits>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jdl {

namespace {

// Qt's converter for Windows-1252 (ICU's table: the five bytes the code
// page leaves undefined give the C1 control of the same value, and back).
// One per thread: a converter is not shared between threads.
constexpr const char *kWindows1252 = "windows-1252";
// What the converter writes for a character the code page cannot hold.
constexpr char kConverterSubstitute = '\x1A';

// Whether realPath (links followed) is folder's canonical path itself
// (when the folder counts) or lies below it.
bool liesIn(const QString &canonicalFolder, const QString &realPath, bool folderItself)
{
    // canonicalFilePath() is empty for a path that does not exist, so what cannot be resolved
    // counts as outside.
    if (canonicalFolder.isEmpty() || realPath.isEmpty())
        return false;
    if (realPath == canonicalFolder)
        return folderItself;
    // The closing slash keeps neighbours out: without it, "/data/jeu" would also accept
    // "/data/jeu2/a.txt". The root folder already ends with one.
    const QString prefix = canonicalFolder.endsWith(QLatin1Char('/')) ? canonicalFolder
                                                                      : canonicalFolder + QLatin1Char('/');
    return realPath.startsWith(prefix);
}

QString canonicalFolderPath(const QString &folder)
{
    return QFileInfo(folder).canonicalFilePath();
}

#ifdef Q_OS_UNIX
QString realPathOf(const QByteArray &name)
{
    // Given a null buffer, realpath() allocates the result itself, hence the free() below. It
    // returns null when a part of the path does not exist.
    char *resolved = ::realpath(name.constData(), nullptr);
    if (!resolved)
        return QString();
    const QString out = QFile::decodeName(resolved);
    std::free(resolved);
    return out;
}

// The path of what fd has open, as the system resolved it when opening
// (so not a name that could have changed since); failing that, the real
// path of the name it was opened by.
QString openedPath(int fd, const QByteArray &openedName)
{
#ifdef Q_OS_LINUX
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink(link, target, PATH_MAX);
    // readlink() adds no terminating zero, so the length decides where the path ends. A target
    // that does not start with '/', such as that of a pipe, is not a path, and the opened name is
    // resolved instead.
    if (length > 0 && target[0] == '/')
        return QFile::decodeName(QByteArray(target, static_cast<qsizetype>(length)));
#else
    Q_UNUSED(fd);
#endif
    return realPathOf(openedName);
}
#endif

} // namespace

QString decodeWindows1252(const QByteArray &bytes)
{
    thread_local QStringDecoder decoder(kWindows1252, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray encodeWindows1252(const QString &text)
{
    // A character the code page cannot hold is written "?", one for each
    // UTF-16 unit (a character beyond the BMP gives two): surrogates are
    // replaced first, so that the converter writes one byte per unit, and
    // its substitute byte, where the text had no U+001A, becomes "?".
    QString units = text;
    for (QChar &c : units) {
        if (c.isSurrogate())
            c = QLatin1Char('?');
    }
    thread_local QStringEncoder encoder(kWindows1252, QStringConverter::Flag::Stateless);
    QByteArray out = encoder.encode(units);
    if (out.size() != units.size())
        return out;   // not reached: one byte a unit once surrogates are gone
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i) == kConverterSubstitute && units.at(i) != QChar(0x1A))
            out[i] = '?';
    }
    return out;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            // A line feed right after a carriage return belongs to the same line end; taken alone,
            // it would add an empty line.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // Text after the last line end is a line, but a final line end opens no new one: "a\nb\n"
    // gives "a" and "b", and "a\n\n" gives "a" and an empty line.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Each line keeps its own end, so joining all texts and ends in order gives back the bytes from
// the start position on: "a\r\nb" becomes "a" with "\r\n", then "b" with an empty end. The start
// indexes the data directly and must not be negative; one at or past the end gives no lines.
std::vector<RawTextLine> splitRawLines(const QByteArray &bytes, qsizetype from)
{
    std::vector<RawTextLine> lines;
    const qsizetype n = bytes.size();
    const char *data = bytes.constData();
    qsizetype start = from;
    for (qsizetype i = from; i < n; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        const qsizetype endLength = (c == '\r' && i + 1 < n && data[i + 1] == '\n') ? 2 : 1;
        lines.push_back({bytes.mid(start, i - start), bytes.mid(i, endLength)});
        // Stops on the last byte of the line end, as the loop's own increment steps past it. For a
        // "\r\n" at 3, i becomes 4 and the next line starts at 5.
        i += endLength - 1;
        start = i + 1;
    }
    if (start < n)
        lines.push_back({bytes.mid(start), QByteArray()});
    return lines;
}

std::optional<QByteArray> readSmallTextFile(const QString &path, qint64 maxBytes, FileProblem *problem,
                                            const QString &withinFolder)
{
    const auto refuse = [problem](FileProblem why) -> std::optional<QByteArray> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QFile file(path);
    FileProblem opened = FileProblem::None;
    if (!openRegularFileForReading(file, &opened, withinFolder))
        return refuse(opened);
    // One byte past the limit tells a file that is too big.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(fileProblem(file, FileAccess::Read));
    // With a limit of 100, a file of exactly 100 bytes is accepted, and one that yields 101 is
    // refused whole rather than cut.
    if (bytes.size() > maxBytes)
        return refuse(FileProblem::TooBig);
    // A zero byte marks binary content. UTF-16 text with plain ASCII letters is refused too, since
    // half the bytes of those letters are zero.
    if (bytes.contains('\0'))
        return refuse(FileProblem::NotText);
    if (problem)
        *problem = FileProblem::None;
    return bytes;
}

bool openRegularFileForReading(QFile &file, FileProblem *problem, const QString &withinFolder)
{
    // Only a refusal writes the problem; on success it keeps the value the caller put in it.
    const auto refuse = [problem](FileProblem why) {
        if (problem)
            *problem = why;
        return false;
    };
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(file.fileName());
    // Non-blocking, so that opening a pipe with no writer returns at once.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(fileProblem(file.fileName(), errno, FileAccess::Read));
    // The descriptor is examined, not the name, so the file tested is the one that will be read
    // even if the name changes meanwhile.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // The status stays zeroed when fstat() fails, so that failure is reported as
        // NotRegularFile. The test comes before close() but needs only the copy already taken.
        const bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        return refuse(folder ? FileProblem::IsFolder : FileProblem::NotRegularFile);
    }
    if (!withinFolder.isEmpty()
        && !liesIn(canonicalFolderPath(withinFolder), openedPath(fd, name), false)) {
        ::close(fd);
        return refuse(FileProblem::LinkLeavesFolder);
    }
    // A regular file: reads go back to the ordinary blocking kind.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Once this succeeds, the QFile owns the descriptor and closes it. On failure it is still ours
    // to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(FileProblem::Other);
    }
    return true;
#else
    // Each test asks exists() first, so a missing file passes through to open(), which reports the
    // reason.
    const QFileInfo info(file.fileName());
    if (info.exists() && info.isDir())
        return refuse(FileProblem::IsFolder);
    if (info.exists() && !info.isFile())
        return refuse(FileProblem::NotRegularFile);
    if (!withinFolder.isEmpty() && info.exists()
        && !liesIn(canonicalFolderPath(withinFolder), info.canonicalFilePath(), false))
        return refuse(FileProblem::LinkLeavesFolder);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(fileProblem(file, FileAccess::Read));
    return true;
#endif
}

bool readTextLinesWhile(const QString &path, const std::function<bool(QString &line)> &take,
                        const TextReadLimits &limits, FileProblem *problem)
{
    QFile file(path);
    if (!openRegularFileForReading(file, problem, limits.withinFolder))
        return false;
    static const QByteArray bom("\xEF\xBB\xBF");
    constexpr qint64 kBlock = 64 * 1024;
    // A negative limit counts as 0, with which each line is still handed over, but empty.
    const int maxLength = std::max(limits.maxLineLength, 0);
    // A UTF-8 character of one UTF-16 unit takes at most three bytes: the
    // first 3 * maxLength bytes of a line hold its first maxLength units.
    const qsizetype maxLineBytes = maxLength >= INT_MAX / 3 ? std::numeric_limits<qsizetype>::max()
                                                            : qsizetype(maxLength) * 3;
    bool utf8 = false;
    bool firstBlock = true;
    bool afterCarriageReturn = false;   // a line feed right after it ends nothing more
    // Set as soon as a line has a byte, even one there was no room to keep, so that a last line
    // without a line end is still handed over.
    bool lineStarted = false;
    // Gathers a line's bytes across blocks and is decoded only when complete, so a UTF-8 character
    // split between two blocks stays whole.
    QByteArray line;
    qint64 left = limits.maxBytes;

    const auto handOver = [&]() {
        QString text = utf8 ? QString::fromUtf8(line) : decodeWindows1252(line);
        // The byte limit alone is too loose: with a maximum of 10, up to 30 bytes are kept, which
        // in ASCII are 30 characters to cut to 10.
        if (text.size() > maxLength)
            text.truncate(maxLength);
        line.resize(0);   // keeps its room for the next line
        lineStarted = false;
        return take(text);
    };

    // Reaching maxBytes is no failure here, unlike in readSmallTextFile(): reading stops, what was
    // gathered becomes the last line and the result is true.
    while (left > 0) {
        const QByteArray block = file.read(std::min(left, kBlock));
        if (file.error() != QFileDevice::NoError) {
            if (problem)
                *problem = fileProblem(file, FileAccess::Read);
            return false;
        }
        if (block.isEmpty())
            break;
        left -= block.size();
        qsizetype i = 0;
        // Only a byte order mark at the very start selects UTF-8, and it is skipped; without it
        // the whole file is read as Windows-1252.
        if (firstBlock) {
            firstBlock = false;
            if (block.startsWith(bom)) {
                utf8 = true;
                i = bom.size();
            }
        }
        const char *data = block.constData();
        const qsizetype n = block.size();
        while (i < n) {
            // The flag outlives the block, so a "\r" that ends one block and a "\n" that begins
            // the next still count as one line end.
            if (afterCarriageReturn) {
                afterCarriageReturn = false;
                if (data[i] == '\n') {
                    ++i;
                    continue;
                }
            }
            qsizetype end = i;
            while (end < n && data[end] != '\r' && data[end] != '\n')
                ++end;
            if (end > i) {
                lineStarted = true;
                // Bytes past the limit are dropped while the scan goes on to the line end, so a
                // huge line cannot fill the memory when a limit is set.
                const qsizetype room = maxLineBytes - line.size();
                if (room > 0)
                    line.append(data + i, std::min(end - i, room));
            }
            if (end == n)
                break;
            afterCarriageReturn = data[end] == '\r';
            i = end + 1;
            // A refusal from the callback is a wish to stop, not an error, hence true.
            if (!handOver())
                return true;
        }
    }
    if (lineStarted)
        handOver();
    return true;
}

std::optional<QStringList> readTextLines(const QString &path, qint64 maxBytes, FileProblem *problem)
{
    QStringList lines;
    TextReadLimits limits;
    limits.maxBytes = maxBytes;
    // With this value the byte limit per line is lifted too, so no line is cut. A file longer than
    // maxBytes still gives its lines up to that point.
    limits.maxLineLength = INT_MAX;
    const bool read = readTextLinesWhile(path, [&lines](QString &line) {
        lines.append(std::move(line));
        return true;
    }, limits, problem);
    if (!read)
        return std::nullopt;
    return lines;
}

namespace {

// Shared by temporaryNameFor() and isSaveLeftoverName(), which must agree. After a change to the
// mark or the length, leftovers with the former names are no longer recognized.
const QString kLeftoverMark = QStringLiteral(".jdl-");
constexpr int kLeftoverRandomLength = 6;

// ".<name>.jdl-" and six random letters or digits.
QString temporaryNameFor(const QString &name)
{
    // Must stay within the letters and digits isSaveLeftoverName() accepts. sizeof counts the
    // closing zero, so the bound is 62 and the index runs from 0 to 61.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out = QLatin1Char('.') + name + kLeftoverMark;
    for (int i = 0; i < kLeftoverRandomLength; ++i)
        out += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
    return out;
}

} // namespace

bool isSaveLeftoverName(const QString &name)
{
    // "." + at least one character + ".jdl-" + six letters or digits.
    const qsizetype markAt = name.size() - kLeftoverRandomLength - kLeftoverMark.size();
    // ".a.jdl-Ab3xYz" has 13 characters, so the mark is expected at 13 - 6 - 5 = 2, the lowest
    // position allowed: the dot and one character come before it. A shorter name gives a smaller
    // or negative position and is refused before mid() looks at it.
    if (!name.startsWith(QLatin1Char('.')) || markAt < 2 || name.mid(markAt, kLeftoverMark.size()) != kLeftoverMark)
        return false;
    for (qsizetype i = name.size() - kLeftoverRandomLength; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

#ifdef Q_OS_UNIX

namespace {

// Closes a descriptor on every way out.
struct Descriptor
{
    // -1 means nothing is held. Code that closes the descriptor itself must put -1 back, or the
    // destructor closes the number again, perhaps after another file has received it.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // write() may take only part of the data: if 4 of 10 bytes go out, the next turn offers
        // the other 6. An interruption by a signal is simply tried again.
        const ssize_t written = ::write(fd, at, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

} // namespace

// Until the rename the old file is untouched, and a failure after the temporary file is created
// tries to remove it. The error text is written only on failure.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error,
                         const QString &withinFolder)
{
    const QString shown = QDir::toNativeSeparators(path);
    const auto fail = [&](FileProblem problem) {
        if (error)
            *error = fileProblemText(problem, FileAccess::Write, shown);
        return false;
    };
    const auto failWith = [&](int systemError) {
        return fail(fileProblem(path, systemError, FileAccess::Write));
    };

    // Where the data goes: the file itself, or the end of the link at path.
    const QByteArray name = QFile::encodeName(path);
    QByteArray target = name;
    // lstat() looks at the link itself, not at its end. ENOENT is the one error let through, since
    // it means a new file.
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            const QString resolved = realPathOf(name);
            if (resolved.isEmpty())
                return fail(FileProblem::DanglingLink);
            // The link's end becomes the target because a rename onto the link would replace the
            // link and leave the file behind it unchanged.
            target = QFile::encodeName(resolved);
        } else if (S_ISDIR(status.st_mode)) {
            return fail(FileProblem::IsFolder);
        }
    } else if (errno != ENOENT) {
        return failWith(errno);
    }
    const qsizetype slash = target.lastIndexOf('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x". The root needs its own
    // case, as left(0) would give an empty name.
    const QByteArray folderName = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray baseName = target.mid(slash + 1);

    // Everything from here works on the folder opened, so that a name
    // changed meanwhile cannot send the data elsewhere.
    Descriptor folder;
    folder.fd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0)
        return failWith(errno);
    // The folder itself is accepted here, unlike when reading, because this path is that of the
    // folder holding the file.
    if (!withinFolder.isEmpty()
        && !liesIn(canonicalFolderPath(withinFolder), openedPath(folder.fd, folderName), true))
        return fail(FileProblem::LinkLeavesFolder);

    mode_t mode = 0666;   // a new file: as the user's umask allows
    bool existing = false;
    if (::fstatat(folder.fd, baseName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode))   // a link put there since: never replaced
            return fail(withinFolder.isEmpty() ? FileProblem::Other : FileProblem::LinkLeavesFolder);
        if (S_ISDIR(status.st_mode))
            return fail(FileProblem::IsFolder);
        if (!S_ISREG(status.st_mode))
            return fail(FileProblem::NotRegularFile);
        // A rename needs write permission on the folder only, so without this test it would
        // replace a file the user may not write. AT_EACCESS asks for the effective user, the one
        // later calls run under.
        if (::faccessat(folder.fd, baseName.constData(), W_OK, AT_EACCESS) != 0)
            return failWith(errno);
        existing = true;
        mode = status.st_mode & 07777;
    } else if (errno != ENOENT) {
        return failWith(errno);
    }

    QByteArray temporary;
    Descriptor out;
    // O_EXCL makes the creation fail when the name is taken, even by a link. Only that case draws
    // another name, up to 100 times; other errors end the save. When a file is being replaced, the
    // temporary one starts as 0600, so its content is not open to others before the permissions
    // are set.
    for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
        temporary = QFile::encodeName(temporaryNameFor(QFile::decodeName(baseName)));
        out.fd = ::openat(folder.fd, temporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, existing ? 0600 : mode);
        if (out.fd < 0 && errno != EEXIST)
            return failWith(errno);
    }
    if (out.fd < 0)
        return fail(FileProblem::Other);
    // The error code comes in as an argument, so errno is read before unlinkat() can change it.
    const auto discard = [&](int systemError) {
        ::unlinkat(folder.fd, temporary.constData(), 0);
        return failWith(systemError);
    };
    // The file keeps its permissions, as an edit in place would.
    if (existing)
        ::fchmod(out.fd, mode);
    // A write that fails when flushed (a full disk) must not replace the
    // file with a truncated one.
    if (!writeAll(out.fd, data) || ::fsync(out.fd) != 0)
        return discard(errno);
    // Closed by hand because close() can still report a failed write. The descriptor is cleared
    // before the result is tested, so that the destructor does not close it again.
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0)
        return discard(errno);

    // Last look before the file is replaced: a link that took its place
    // meanwhile is neither replaced nor followed.
    if (::fstatat(folder.fd, baseName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISREG(status.st_mode)) {
        ::unlinkat(folder.fd, temporary.constData(), 0);
        return fail(S_ISLNK(status.st_mode) && !withinFolder.isEmpty() ? FileProblem::LinkLeavesFolder
                                                                       : FileProblem::Other);
    }
    // Both names are in the same folder, so the rename is one atomic step: a reader finds either
    // the old content or the new, never a mixture.
    if (::renameat(folder.fd, temporary.constData(), folder.fd, baseName.constData()) != 0)
        return discard(errno);
    ::fsync(folder.fd);
    // The new content is in place by now, so a failed flush of the folder does not turn the save
    // into an error.
    return true;
}

// The temporary file of a save still under way matches too, and its rename would then fail; call
// this while no save is running in the folder.
int removeSaveLeftovers(const QString &folder)
{
    Descriptor dir;
    dir.fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0)
        return 0;
    int removed = 0;
    // The temporary names begin with a dot, so the listing would miss them without QDir::Hidden.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : names) {
        if (!isSaveLeftoverName(entry))
            continue;
        const QByteArray name = QFile::encodeName(entry);
        struct stat status {};
        // Regular files only: a link of that name is left, and so is what it leads to.
        if (::fstatat(dir.fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (::unlinkat(dir.fd, name.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

#else

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error,
                         const QString &withinFolder)
{
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists()) {
        if (error)
            *error = fileProblemText(FileProblem::DanglingLink, FileAccess::Write, QDir::toNativeSeparators(path));
        return false;
    }
    if (!withinFolder.isEmpty()) {
        // An existing file is judged by its own real path, which must be below the folder; a new
        // one by its parent's, which may be the folder itself. When the parent does not exist the
        // path is empty, and the error is left to open().
        const QString real = info.exists() ? info.canonicalFilePath()
                                           : QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!real.isEmpty() && !liesIn(canonicalFolderPath(withinFolder), real, !info.exists())) {
            if (error)
                *error = fileProblemText(FileProblem::LinkLeavesFolder, FileAccess::Write,
                                         QDir::toNativeSeparators(path));
            return false;
        }
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so the
    // returns before that leave the old content in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = describeFileError(file, FileAccess::Write);
        return false;
    }
    // A short write counts as a failure, and flush() brings out errors still held in the buffer
    // before the commit.
    if (file.write(data) != data.size() || !file.flush()) {
        if (error)
            *error = describeFileError(file, FileAccess::Write);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = describeFileError(file, FileAccess::Write);
        return false;
    }
    return true;
}

int removeSaveLeftovers(const QString &)
{
    return 0;   // the temporary files here are the toolkit's own
}

#endif

} // namespace jdl
