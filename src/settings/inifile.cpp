#include "settings/inifile.h"

#include "core/fileerror.h"
#include "core/textfile.h"

#include <QDir>

#include <algorithm>

namespace jdl {

namespace {

const QByteArray kDefaultLineEnd("\r\n");

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QByteArray trimBlanks(const QByteArray &bytes)
{
    qsizetype from = 0;
    qsizetype to = bytes.size();
    while (from < to && isBlank(bytes.at(from)))
        ++from;
    while (to > from && isBlank(bytes.at(to - 1)))
        --to;
    return bytes.mid(from, to - from);
}

QString trimBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text.at(from)))
        ++from;
    while (to > from && isBlank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

qsizetype firstNonBlank(const QByteArray &line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlank(line.at(i)))
        ++i;
    return i;
}

// "[name]" (blanks allowed around and inside the brackets): the name.
bool parseSection(const QByteArray &line, QByteArray *name)
{
    const qsizetype open = firstNonBlank(line);
    if (open >= line.size() || line.at(open) != '[')
        return false;
    const qsizetype close = line.lastIndexOf(']');
    if (close <= open)
        return false;
    *name = trimBlanks(line.mid(open + 1, close - open - 1));
    return true;
}

// "key=value": the key and the value, blanks around each dropped. Comments
// (";") and section lines are not keys, nor is a line without "=".
bool parseKey(const QByteArray &line, QByteArray *key, QByteArray *value = nullptr)
{
    const qsizetype start = firstNonBlank(line);
    if (start >= line.size() || line.at(start) == ';' || line.at(start) == '[')
        return false;
    const qsizetype eq = line.indexOf('=', start);
    if (eq < 0)
        return false;
    *key = trimBlanks(line.mid(start, eq - start));
    if (key->isEmpty())
        return false;
    if (value)
        *value = trimBlanks(line.mid(eq + 1));
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void IniFile::setBytes(const QByteArray &bytes)
{
    m_utf8 = bytes.startsWith(kUtf8Mark);
    m_lines = splitRawLines(bytes, m_utf8 ? kUtf8Mark.size() : 0);
}

QByteArray IniFile::toBytes() const
{
    qsizetype size = m_utf8 ? kUtf8Mark.size() : 0;
    for (const Line &line : m_lines)
        size += line.text.size() + line.end.size();
    QByteArray out;
    out.reserve(size);
    if (m_utf8)
        out.append(kUtf8Mark);
    for (const Line &line : m_lines) {
        out.append(line.text);
        out.append(line.end);
    }
    return out;
}

bool IniFile::load(const QString &path, QString *error, const QString &withinFolder, FileProblem *problem)
{
    setBytes(QByteArray());
    const auto refuse = [&](FileProblem why) {
        if (problem)
            *problem = why;
        if (error)
            *error = fileProblemText(why, FileAccess::Read, QDir::toNativeSeparators(path));
        return false;
    };
    FileProblem why = FileProblem::None;
    const std::optional<QByteArray> bytes = readSmallTextFile(path, kMaxBytes, &why, withinFolder);
    if (!bytes)
        return refuse(why);
    setBytes(*bytes);
    if (problem)
        *problem = FileProblem::None;
    return true;
}

bool IniFile::save(const QString &path, QString *error, const QString &withinFolder) const
{
    return writeFileAtomically(path, toBytes(), error, withinFolder);
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    QByteArray name;
    for (const Line &line : m_lines) {
        if (!parseSection(line.text, &name))
            continue;
        const QString decoded = decode(name);
        const bool known = std::any_of(names.cbegin(), names.cend(),
                                       [&decoded](const QString &seen) { return sameName(seen, decoded); });
        if (!known)
            names.append(decoded);
    }
    return names;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    const int header = findSection(section);
    return header >= 0 && findKey(header, sectionEnd(header), key) >= 0;
}

QString IniFile::decode(const QByteArray &bytes) const
{
    return m_utf8 ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
}

QByteArray IniFile::encode(const QString &text) const
{
    return m_utf8 ? text.toUtf8() : encodeWindows1252(text);
}

int IniFile::findSection(const QString &section) const
{
    const QString wanted = trimBlanks(section);
    QByteArray name;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (parseSection(m_lines[i].text, &name) && sameName(decode(name), wanted))
            return static_cast<int>(i);
    }
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    QByteArray name;
    size_t i = static_cast<size_t>(header) + 1;
    while (i < m_lines.size() && !parseSection(m_lines[i].text, &name))
        ++i;
    return static_cast<int>(i);
}

int IniFile::findKey(int header, int end, const QString &key) const
{
    const QString wanted = trimBlanks(key);
    QByteArray name;
    for (int i = header + 1; i < end; ++i) {
        if (parseKey(m_lines[static_cast<size_t>(i)].text, &name) && sameName(decode(name), wanted))
            return i;
    }
    return -1;
}

QString IniFile::value(const QString &section, const QString &key,
                       const QString &defaultValue, int bufferSize) const
{
    const int room = bufferSize > 0 ? bufferSize - 1 : 0;
    const int header = findSection(section);
    if (header < 0)
        return defaultValue.left(room);
    const int line = findKey(header, sectionEnd(header), key);
    if (line < 0)
        return defaultValue.left(room);

    QByteArray name;
    QByteArray raw;
    parseKey(m_lines[static_cast<size_t>(line)].text, &name, &raw);
    QString result = decode(raw);
    if (result.size() >= 2) {
        const QChar first = result.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && result.back() == first)
            result = result.mid(1, result.size() - 2);
    }
    return result.left(room);
}

QByteArray IniFile::lineEnd() const
{
    for (const Line &line : m_lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return kDefaultLineEnd;
}

void IniFile::insertLine(int index, const QByteArray &text)
{
    const QByteArray end = lineEnd();
    if (index > 0) {
        Line &before = m_lines[static_cast<size_t>(index - 1)];
        if (before.end.isEmpty())
            before.end = end;
    }
    m_lines.insert(m_lines.begin() + index, Line{text, end});
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString sectionName = trimBlanks(section);
    const QString keyName = trimBlanks(key);

    const int header = findSection(sectionName);
    if (header < 0) {
        const int end = static_cast<int>(m_lines.size());
        insertLine(end, encode(QLatin1Char('[') + sectionName + QLatin1Char(']')));
        insertLine(end + 1, encode(keyName + QLatin1Char('=') + flat));
        return;
    }

    const int end = sectionEnd(header);
    const int line = findKey(header, end, keyName);
    if (line >= 0) {
        // The key keeps its spelling as the file has it.
        Line &target = m_lines[static_cast<size_t>(line)];
        QByteArray name;
        parseKey(target.text, &name);
        target.text = name + '=' + encode(flat);
        return;
    }

    int after = end - 1;
    while (after > header && trimBlanks(m_lines[static_cast<size_t>(after)].text).isEmpty())
        --after;
    insertLine(after + 1, encode(keyName + QLatin1Char('=') + flat));
}

} // namespace jdl
