#pragma once

#include "core/textfile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace jdl {

// One entry of a playlist: a show (a ".spectacle" file), a sequence file,
// or one of the animations for a number of seconds.
struct PlaylistEntry
{
    enum class Kind { Show, Sequence, Animation };
    Kind kind = Kind::Show;
    QString target;       // the file's name, or the animation's
    int seconds = 0;      // with Kind::Animation, more than zero

    bool operator==(const PlaylistEntry &o) const
    {
        return kind == o.kind && target == o.target && seconds == o.seconds;
    }
};

struct Playlist
{
    std::vector<PlaylistEntry> entries;
    int pauseSeconds = 0;     // between two entries
    bool shuffled = false;    // each round in an order of its own
    bool looping = false;     // round after round, or once

    bool operator==(const Playlist &o) const
    {
        return entries == o.entries && pauseSeconds == o.pauseSeconds && shuffled == o.shuffled
               && looping == o.looping;
    }

    // Whether the playlist plays round number round (counted from 0).
    bool playsRound(int round) const { return round == 0 || (looping && round > 0); }

    // The entries' indexes in the order round plays them: as listed, or
    // shuffled from seed and round, every entry once.
    std::vector<int> orderOfRound(int round, quint32 seed) const;
};

// A playlist file as it was read: the playlist and the file's own lines,
// so that a save keeps every byte of what it does not change.
class PlaylistDocument
{
public:
    static constexpr int kVersion = 1;
    static const QByteArray kHeader;   // "JDL-LISTE 1"

    PlaylistDocument() = default;

    // Parses a file's bytes (Windows-1252, or UTF-8 with its mark). Refuses
    // (nothing, error set) a file without the header or of a later version.
    static std::optional<PlaylistDocument> parse(const QByteArray &bytes, QString *error = nullptr);

    // Reads a playlist file; nothing (error set in French) when it cannot.
    static std::optional<PlaylistDocument> load(const QString &path, QString *error = nullptr);

    Playlist playlist;

    // The file's bytes for the playlist as it is now: lines the console
    // does not understand and lines whose value did not change byte for
    // byte, the rest rewritten in place, new entries after the last one.
    QByteArray toBytes() const;

    // Saves atomically. A document that was not read from path never
    // replaces a file there.
    bool save(const QString &path, QString *error = nullptr) const;

private:
    enum class Role { Header, Order, Loop, Pause, Entry, Kept };
    struct Line
    {
        RawTextLine raw;
        Role role = Role::Kept;
        Playlist read;            // with a setting: its value as read
        PlaylistEntry entry;      // with Role::Entry: as read
    };

    QByteArray encode(const QString &text) const;

    std::vector<Line> m_lines;
    bool m_utf8 = false;
    QString m_readFrom;
};

} // namespace jdl
