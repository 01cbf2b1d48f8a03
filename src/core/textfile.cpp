#include "core/textfile.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace jdl {

namespace {

// Windows-1252 bytes 0x80..0x9F; the other bytes are Latin-1. The five
// undefined bytes map to the C1 control of the same value.
constexpr char16_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString decodeWindows1252(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *dst++ = (b >= 0x80 && b <= 0x9F) ? QChar(kHighTable[b - 0x80]) : QChar(b);
    }
    return out;
}

QByteArray encodeWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (kHighTable[i] == u) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.append(mapped);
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
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool openRegularFileForReading(QFile &file, FileProblem *problem)
{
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
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        return refuse(folder ? FileProblem::IsFolder : FileProblem::NotRegularFile);
    }
    // A regular file: reads go back to the ordinary blocking kind.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(FileProblem::Other);
    }
    return true;
#else
    const QFileInfo info(file.fileName());
    if (info.exists() && info.isDir())
        return refuse(FileProblem::IsFolder);
    if (info.exists() && !info.isFile())
        return refuse(FileProblem::NotRegularFile);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(fileProblem(file, FileAccess::Read));
    return true;
#endif
}

std::optional<QStringList> readTextLines(const QString &path, qint64 maxBytes, FileProblem *problem)
{
    QFile file(path);
    const auto failed = [&file, problem] {
        if (problem)
            *problem = fileProblem(file, FileAccess::Read);
        return std::nullopt;
    };
    if (!openRegularFileForReading(file, problem))
        return std::nullopt;
    // read(n) reserves n bytes up front: ask for no more than the file holds
    // (a size of 0 may be a file whose size is unknown).
    const qint64 size = file.size();
    QByteArray bytes = file.read(size > 0 ? std::min(size, maxBytes) : maxBytes);
    if (file.error() != QFileDevice::NoError)
        return failed();
    static const QByteArray bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom))
        return splitLines(QString::fromUtf8(bytes.mid(bom.size())));
    return splitLines(decodeWindows1252(bytes));
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = describeFileError(file, FileAccess::Write);
        return false;
    }
    if (file.write(data) != data.size()) {
        if (error)
            *error = describeFileError(file, FileAccess::Write);
        file.cancelWriting();
        return false;
    }
    // commit() does not notice a buffered write that fails when flushed
    // (a full disk): it would replace the file with a truncated one.
    if (!file.flush()) {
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

} // namespace jdl
