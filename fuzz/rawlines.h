#pragma once

#include <QByteArray>

#include <vector>

// What the fuzzers of hand-edited files compare: a file's lines with their
// own ends, split independently of the console's readers.
namespace jdl::fuzz {

inline const QByteArray kUtf8Mark("\xEF\xBB\xBF");

struct RawLine {
    QByteArray text;
    QByteArray end;
    bool operator==(const RawLine &o) const { return text == o.text && end == o.end; }
    bool operator!=(const RawLine &o) const { return !(*this == o); }
};

// The lines of bytes (a UTF-8 mark first is not part of them): CR LF, LF or
// a lone CR ends a line; a last line without an end has an empty one.
inline std::vector<RawLine> rawLines(QByteArray bytes)
{
    if (bytes.startsWith(kUtf8Mark))
        bytes.remove(0, kUtf8Mark.size());
    std::vector<RawLine> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        const qsizetype endLength = (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        lines.push_back({bytes.mid(start, i - start), bytes.mid(i, endLength)});
        i += endLength - 1;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.push_back({bytes.mid(start), QByteArray()});
    return lines;
}

} // namespace jdl::fuzz
