#include "animation/linedocument.h"

#include "core/textfile.h"

#include <QFileInfo>

namespace jdl {

bool LineDocument::load(const QString &path, FileProblem *problem, const QString &withinFolder)
{
    FileProblem why = FileProblem::None;
    const std::optional<QByteArray> read = readSmallTextFile(path, kMaxBytes, &why, withinFolder);
    if (problem)
        *problem = why;
    if (!read)
        return false;
    m_path = path;
    m_diskBytes = *read;
    m_onDisk = true;
    parse(*read);
    return true;
}

void LineDocument::setBytes(const QByteArray &bytes)
{
    m_diskBytes = bytes;
    parse(bytes);
}

void LineDocument::startNew(const QString &path)
{
    m_path = path;
    m_diskBytes.clear();
    m_onDisk = false;
    parse(QByteArray());
}

void LineDocument::parse(const QByteArray &bytes)
{
    const bool marked = bytes.startsWith(kUtf8Mark);
    m_utf8 = m_alwaysUtf8 || marked;
    m_prefix = marked ? kUtf8Mark : QByteArray();
    m_lines.clear();
    for (RawTextLine &raw : splitRawLines(bytes, m_prefix.size()))
        m_lines.append({std::move(raw.text), std::move(raw.end)});
    linesChanged();
}

QByteArray LineDocument::bytes() const
{
    QByteArray out = m_prefix;
    for (const Line &line : m_lines) {
        out += line.bytes;
        out += line.end;
    }
    return out;
}

bool LineDocument::save(const QString &path, QString *error, const QString &withinFolder)
{
    const QByteArray data = bytes();
    if (!writeFileAtomically(path, data, error, withinFolder))
        return false;
    m_path = path;
    m_diskBytes = data;
    m_onDisk = true;
    return true;
}

bool LineDocument::changedOnDisk(const QString &withinFolder) const
{
    if (m_path.isEmpty())
        return false;
    if (!QFileInfo::exists(m_path))
        return m_onDisk;
    const std::optional<QByteArray> now = readSmallTextFile(m_path, kMaxBytes, nullptr, withinFolder);
    return !now || !m_onDisk || *now != m_diskBytes;
}

void LineDocument::acceptDiskState(const QString &withinFolder)
{
    const std::optional<QByteArray> now = readSmallTextFile(m_path, kMaxBytes, nullptr, withinFolder);
    m_onDisk = now.has_value();
    m_diskBytes = now.value_or(QByteArray());
}

void LineDocument::setLines(const QVector<Line> &lines)
{
    m_lines = lines;
    linesChanged();
}

QString LineDocument::decode(const QByteArray &bytes) const
{
    return m_utf8 ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
}

QString LineDocument::lineText(int index) const
{
    if (index < 0 || index >= m_lines.size())
        return QString();
    return decode(m_lines.at(index).bytes);
}

LineDocument::Line LineDocument::makeLine(const QString &text) const
{
    return {m_utf8 ? text.toUtf8() : encodeWindows1252(text), QByteArrayLiteral("\r\n")};
}

void LineDocument::setLineText(int index, const QString &text)
{
    if (index < 0 || index >= m_lines.size())
        return;
    Line &line = m_lines[index];
    const QByteArray bytes = makeLine(text).bytes;
    if (bytes == line.bytes)
        return;
    line.bytes = bytes;   // its own end stays
    linesChanged();
}

void LineDocument::mendLastEnd()
{
    // Every line but the last ends; the last keeps what it had.
    for (int i = 0; i + 1 < m_lines.size(); ++i) {
        if (m_lines.at(i).end.isEmpty())
            m_lines[i].end = QByteArrayLiteral("\r\n");
    }
}

void LineDocument::insertLines(int index, const QVector<Line> &lines)
{
    if (lines.isEmpty())
        return;
    index = qBound(0, index, int(m_lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        m_lines.insert(index + i, lines.at(i));
    mendLastEnd();
    linesChanged();
}

void LineDocument::removeLines(int index, int count)
{
    if (index < 0 || count <= 0 || index >= m_lines.size())
        return;
    m_lines.remove(index, qMin(count, int(m_lines.size()) - index));
    linesChanged();
}

void LineDocument::moveLines(int index, int count, int to)
{
    if (index < 0 || count <= 0 || index + count > m_lines.size())
        return;
    const QVector<Line> taken = m_lines.mid(index, count);
    m_lines.remove(index, count);
    to = qBound(0, to, int(m_lines.size()));
    for (int i = 0; i < count; ++i)
        m_lines.insert(to + i, taken.at(i));
    mendLastEnd();
    linesChanged();
}

} // namespace jdl
