/*
 * Reads a playlist from lines of key=value under a header, and writes it back with the untouched
 * lines as they were. parse() gives each line a role and remembers the value it read; toBytes()
 * walks the same lines and compares those values with the public playlist, which the caller may
 * have changed meanwhile. load() also records the path, by which save() knows the one existing
 * file it may replace. The document that was loaded must therefore be the one that is changed and
 * saved.
 */
#include "schedule/playlist.h"

#include "core/fileerror.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <numeric>

namespace jdl {

const QByteArray PlaylistDocument::kHeader("JDL-LISTE 1");

namespace {

// These words are the file format. Were one changed, lines with the old word would be read as
// Role::Kept and their setting would fall back to its default.
const QString kOrderKey = QStringLiteral("ordre");
const QString kLoopKey = QStringLiteral("répétition");
const QString kPauseKey = QStringLiteral("pause");
const QString kInOrder = QStringLiteral("dans l'ordre");
const QString kShuffled = QStringLiteral("mélangé");
const QString kOnce = QStringLiteral("une fois");
const QString kLooping = QStringLiteral("en boucle");

// Serves both parseEntry() and entryText(), so that what is written can be read again.
const char *kindKey(PlaylistEntry::Kind kind)
{
    switch (kind) {
    case PlaylistEntry::Kind::Show: return "spectacle";
    case PlaylistEntry::Kind::Sequence: return "séquence";
    case PlaylistEntry::Kind::Animation: return "animation";
    }
    return "";
}

// Takes whole seconds up to a day (86400). Zero is right for a pause but not for an animation's
// length.
std::optional<int> positiveSeconds(const QString &text, bool zeroAllowed)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < (zeroAllowed ? 0 : 1) || value > 24 * 3600)
        return std::nullopt;
    return value;
}

// Gives nothing for an unknown key or a malformed value; parse() then keeps the line as it stands.
std::optional<PlaylistEntry> parseEntry(const QString &key, const QString &value)
{
    for (PlaylistEntry::Kind kind :
         {PlaylistEntry::Kind::Show, PlaylistEntry::Kind::Sequence, PlaylistEntry::Kind::Animation}) {
        if (key != QString::fromUtf8(kindKey(kind)))
            continue;
        if (kind != PlaylistEntry::Kind::Animation) {
            if (value.trimmed().isEmpty())
                return std::nullopt;
            return PlaylistEntry{kind, value.trimmed(), 0};
        }
        // Split at the last semicolon, so that a name may hold some: "a;b;30" is "a;b" for 30
        // seconds. A split of -1 (no semicolon) or 0 (no name) is refused.
        const qsizetype split = value.lastIndexOf(QLatin1Char(';'));
        if (split <= 0)
            return std::nullopt;
        const std::optional<int> seconds = positiveSeconds(value.mid(split + 1), false);
        const QString name = value.left(split).trimmed();
        if (!seconds || name.isEmpty())
            return std::nullopt;
        return PlaylistEntry{kind, name, *seconds};
    }
    return std::nullopt;
}

QString entryText(const PlaylistEntry &entry)
{
    QString text = QString::fromUtf8(kindKey(entry.kind)) + QLatin1Char('=') + entry.target;
    if (entry.kind == PlaylistEntry::Kind::Animation)
        text += QLatin1Char(';') + QString::number(entry.seconds);
    return text;
}

} // namespace

std::vector<int> Playlist::orderOfRound(int round, quint32 seed) const
{
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    if (!shuffled)
        return order;
    // Seeded from seed and round alone, so the same round can be asked for again and gives the
    // same order. The multiplier is odd, so each round changes the seed differently; round 0 uses
    // it as given.
    QRandomGenerator random(seed ^ (quint32(round) * 0x9E3779B9u));
    // Each place from the last down swaps with one drawn from 0 to i, itself included: with three
    // entries, from 0 to 2, then from 0 to 1. The size is made signed before the subtraction, so
    // an empty list gives -1 and no turn.
    for (qsizetype i = qsizetype(order.size()) - 1; i > 0; --i)
        std::swap(order[size_t(i)], order[size_t(random.bounded(int(i) + 1))]);
    return order;
}

std::optional<PlaylistDocument> PlaylistDocument::parse(const QByteArray &bytes, QString *error)
{
    PlaylistDocument doc;
    doc.m_utf8 = bytes.startsWith(kUtf8Mark);
    const std::vector<RawTextLine> raw = splitRawLines(bytes, doc.m_utf8 ? kUtf8Mark.size() : 0);
    if (raw.empty() || raw.front().text.trimmed() != kHeader) {
        if (error) {
            const bool laterVersion = !raw.empty() && raw.front().text.trimmed().startsWith("JDL-LISTE ");
            *error = laterVersion ? QStringLiteral("Liste de lecture d'une version plus récente")
                                  : QStringLiteral("Ce fichier n'est pas une liste de lecture");
        }
        return std::nullopt;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        Line line{raw[i], i == 0 ? Role::Header : Role::Kept, {}, {}};
        if (i > 0) {
            const QString text = doc.m_utf8 ? QString::fromUtf8(raw[i].text) : decodeWindows1252(raw[i].text);
            // The first '=' splits the line, so a target may hold others. Without a key before it,
            // key stays empty, matches nothing and the line is kept.
            const qsizetype eq = text.indexOf(QLatin1Char('='));
            const QString key = eq > 0 ? text.left(eq).trimmed() : QString();
            const QString value = eq > 0 ? text.mid(eq + 1).trimmed() : QString();
            // A known key with an unknown value falls through to parseEntry(), which refuses it:
            // the line stays Role::Kept and the setting is left alone.
            if (key == kOrderKey && (value == kInOrder || value == kShuffled)) {
                line.role = Role::Order;
                doc.playlist.shuffled = line.read.shuffled = value == kShuffled;
            } else if (key == kLoopKey && (value == kOnce || value == kLooping)) {
                line.role = Role::Loop;
                doc.playlist.looping = line.read.looping = value == kLooping;
            } else if (key == kPauseKey) {
                if (const std::optional<int> s = positiveSeconds(value, true)) {
                    line.role = Role::Pause;
                    doc.playlist.pauseSeconds = line.read.pauseSeconds = *s;
                }
            } else if (const std::optional<PlaylistEntry> entry = parseEntry(key, value)) {
                line.role = Role::Entry;
                line.entry = *entry;
                doc.playlist.entries.push_back(*entry);
            }
        }
        doc.m_lines.push_back(std::move(line));
    }
    return doc;
}

std::optional<PlaylistDocument> PlaylistDocument::load(const QString &path, QString *error)
{
    FileProblem problem = FileProblem::None;
    const std::optional<QByteArray> bytes = readSmallTextFile(path, 1024 * 1024, &problem);
    if (!bytes) {
        if (error)
            *error = fileProblemText(problem, FileAccess::Read, path);
        return std::nullopt;
    }
    QString why;
    std::optional<PlaylistDocument> doc = parse(*bytes, &why);
    if (!doc) {
        if (error)
            *error = why + QStringLiteral(" : ") + path;
        return std::nullopt;
    }
    // Made absolute, as save() compares absolute paths.
    doc->m_readFrom = QFileInfo(path).absoluteFilePath();
    return doc;
}

// Uses the encoding the file was read in; a document made from nothing writes Windows-1252.
QByteArray PlaylistDocument::encode(const QString &text) const
{
    return m_utf8 ? text.toUtf8() : encodeWindows1252(text);
}

QByteArray PlaylistDocument::toBytes() const
{
    // New lines end as the header does, so a file with "\r\n" does not get mixed line ends.
    const QByteArray newEnd = m_lines.empty() || m_lines.front().raw.end.isEmpty()
                                  ? QByteArray("\n") : m_lines.front().raw.end;
    QByteArray out = m_utf8 ? kUtf8Mark : QByteArray();
    std::vector<Line> lines = m_lines;
    // Noted before the last line is given an end below, which it needs so that whatever is added
    // starts on a line of its own.
    const bool lastLineWithoutEnd = !lines.empty() && lines.back().raw.end.isEmpty();
    qsizetype afterLastLine = -1;
    if (lines.empty())
        lines.push_back(Line{{kHeader, newEnd}, Role::Header, {}, {}});
    if (lines.back().raw.end.isEmpty())
        lines.back().raw.end = newEnd;

    // Settings the file lacks and that differ from the defaults go after
    // the header, in a fixed order.
    const Playlist defaults;
    std::vector<QString> added;
    auto has = [&](Role role) {
        return std::any_of(lines.begin(), lines.end(), [role](const Line &l) { return l.role == role; });
    };
    if (!has(Role::Order) && playlist.shuffled != defaults.shuffled)
        added.push_back(kOrderKey + QLatin1Char('=') + (playlist.shuffled ? kShuffled : kInOrder));
    if (!has(Role::Loop) && playlist.looping != defaults.looping)
        added.push_back(kLoopKey + QLatin1Char('=') + (playlist.looping ? kLooping : kOnce));
    if (!has(Role::Pause) && playlist.pauseSeconds != defaults.pauseSeconds)
        added.push_back(kPauseKey + QLatin1Char('=') + QString::number(playlist.pauseSeconds));

    // Stays -1 when the file has no entry line; new entries then go to the end of the file.
    qsizetype lastEntryLine = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].role == Role::Entry)
            lastEntryLine = qsizetype(i);
    // Entries and entry lines pair by position, and the lambda shares this index with the loop.
    // With lines A, B, C and entries A, X, C, D: A and C are kept, X replaces B, and D follows C.
    size_t entryIndex = 0;
    auto appendNewEntries = [&] {
        for (; entryIndex < playlist.entries.size(); ++entryIndex)
            out += encode(entryText(playlist.entries[entryIndex])) + newEnd;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        // The line keeps its own end even when its text is rewritten.
        auto keepOr = [&](bool same, const QString &text) {
            out += (same ? line.raw.text : encode(text)) + line.raw.end;
        };
        switch (line.role) {
        case Role::Header:
            out += line.raw.text + line.raw.end;
            // The header is the first line, so added settings come before everything else.
            for (const QString &text : added)
                out += encode(text) + newEnd;
            break;
        case Role::Order:
            keepOr(line.read.shuffled == playlist.shuffled,
                   kOrderKey + QLatin1Char('=') + (playlist.shuffled ? kShuffled : kInOrder));
            break;
        case Role::Loop:
            keepOr(line.read.looping == playlist.looping,
                   kLoopKey + QLatin1Char('=') + (playlist.looping ? kLooping : kOnce));
            break;
        case Role::Pause:
            keepOr(line.read.pauseSeconds == playlist.pauseSeconds,
                   kPauseKey + QLatin1Char('=') + QString::number(playlist.pauseSeconds));
            break;
        case Role::Entry:
            // With fewer entries than entry lines, the lines left over are not written.
            if (entryIndex < playlist.entries.size()) {
                keepOr(line.entry == playlist.entries[entryIndex], entryText(playlist.entries[entryIndex]));
                ++entryIndex;
            }
            break;
        case Role::Kept:
            out += line.raw.text + line.raw.end;
            break;
        }
        // Done here rather than after the loop, so that kept lines below the last entry stay below
        // the new ones.
        if (qsizetype(i) == lastEntryLine)
            appendNewEntries();
        if (i + 1 == lines.size())
            afterLastLine = out.size();
    }
    // Writes something only when the file had no entry line; otherwise entryIndex has already
    // reached the end.
    appendNewEntries();
    // A file that ended without a line end keeps ending so when nothing
    // follows its last line.
    if (lastLineWithoutEnd && out.size() == afterLastLine)
        out.chop(newEnd.size());
    return out;
}

bool PlaylistDocument::save(const QString &path, QString *error) const
{
    const QFileInfo info(path);
    // A document that was not loaded has an empty m_readFrom, so it can create a file but not
    // replace one.
    if (info.exists() && info.absoluteFilePath() != m_readFrom) {
        if (error)
            *error = QStringLiteral("Ce fichier existe déjà et n'a pas été lu : ") + path;
        return false;
    }
    return writeFileAtomically(path, toBytes(), error);
}

} // namespace jdl
