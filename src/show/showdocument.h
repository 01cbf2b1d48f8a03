#pragma once

#include "animation/linedocument.h"
#include "show/showanimations.h"
#include "show/showgrid.h"

#include <QString>
#include <QVector>

namespace jdl {

// A place or a length on the song: in musical time (a beat number, a number
// of beats) it follows the grid when the grid is moved or stretched; in
// absolute time (seconds) it stays where it is.
struct ShowTime
{
    bool musical = false;
    double value = 0;   // beats or seconds
    bool operator==(const ShowTime &o) const { return musical == o.musical && value == o.value; }
};

// What a block does to the lamps while it plays.
enum class ShowBlockKind {
    Animation,   // one of the console's animations, stepping on the beats or at its own period
    Pattern,     // a fixed pattern of lamps
    Blackout,    // every lamp off
    Flash,       // every lamp on
    Sequence,    // a sequence file, played by the sequence player
    Desk,        // the desk as it is
};

struct ShowBlock
{
    ShowTime start;
    ShowTime length;
    ShowBlockKind kind = ShowBlockKind::Blackout;
    int animation = -1;          // AnimationButtons::Index
    double stepsPerBeat = 1;     // 1/4, 1/2, 1, 2 or 4; 0: at its own period
    double periodSeconds = 0;    // seconds a step, when stepsPerBeat is 0
    quint8 pattern = 0;
    QString sequenceFile;        // relative to the program folder
    QString content;             // the block's content as its line writes it
    int line = -1;               // its line in the document

    // Song positions it plays between, on a grid.
    double beginSeconds(const ShowGrid &grid) const;
    double endSeconds(const ShowGrid &grid) const;
};

// The lamps at one song position: a pattern, the desk as it is, or a
// sequence file's block (played by the sequence player, seconds into it).
struct ShowLamps
{
    enum class Source { Pattern, Desk, Sequence };
    Source source = Source::Pattern;
    quint8 pattern = 0;
    int block = -1;              // the block playing, -1 in a gap
    double secondsIntoBlock = 0;
    bool operator==(const ShowLamps &o) const
    {
        return source == o.source && pattern == o.pattern && block == o.block;
    }
};

// A show file (".spectacle"): a light show written to a song, UTF-8 text
// that the user may also write by hand. Its first line names the format and
// its version ("jeu-de-lumiere spectacle 1"); then, one a line, in any
// order: "chanson=" the song relative to the program folder, "mesure=" the
// beats in a bar (3 or 4), "premier-temps-fort=" the first downbeat (beat 1
// is the first beat), "temps=" the beats' times in seconds ("*" after a
// time moved by hand), and one "bloc=" line a block. Every other line (a
// comment, a key this version does not know) is kept byte for byte, and so
// is every line the console does not change.
class ShowDocument : public LineDocument
{
public:
    static constexpr int kVersion = 1;
    // The shortest block, in seconds or beats.
    static constexpr double kMinLength = 0.001;

    ShowDocument();

    // Reads a show file. A file that cannot be read or is no show this
    // console understands leaves the document as it was and returns false,
    // with the reason in French.
    bool open(const QString &path, QString *reason, const QString &programFolder = QString());
    // A new, empty show.
    void startNewShow(const QString &path);
    // Writes the file in one piece; a path in the program folder must stay
    // in it (a link out of it is refused). A document that is no readable
    // show is never written.
    bool saveShow(const QString &path, QString *error, const QString &programFolder = QString());

    // Whether the lines read as a show, and why not (French, with the line).
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QString songPath() const { return m_song; }
    // The song file in the program folder, empty when the path leaves it.
    QString songFile(const QString &programFolder) const;
    // The show names no song, or one that is not there: the show is kept.
    bool songMissing(const QString &programFolder) const;

    const ShowGrid &grid() const { return m_grid; }
    const QVector<ShowBlock> &blocks() const { return m_blocks; }

    // The lamps at a song position: the block that plays there (a later
    // start wins where blocks overlap, then the later line), dark in a gap.
    // Binary search over the show's spans and the grid's beats; allocates
    // nothing.
    ShowLamps lampsAt(double seconds, const ShowAnimations &animations) const;

    // Edits of the lines; each rewrites only the lines it changes.
    void setSongPath(const QString &path);
    void setGrid(const ShowGrid &grid);
    // A block at the end of the file; returns its index.
    int appendBlock(const ShowBlock &block);
    void replaceBlock(int index, const ShowBlock &block);
    void removeBlock(int index);

    // The text of a block's line, and a block read from one (false with a
    // French reason).
    static QString blockLine(const ShowBlock &block, const ShowGrid &grid);
    static bool parseBlock(const QString &value, const ShowGrid &grid, ShowBlock *block, QString *reason);
    // A content read into block (kind, animation...); false with a reason.
    static bool parseContent(const QString &content, ShowBlock *block, QString *reason);
    static QString formatNumber(double value);

protected:
    void linesChanged() override;

private:
    struct Span {
        double begin;
        int block;   // -1: dark
    };
    void readShow();
    void buildSpans();
    void writeKey(const QString &key, const QString &value, int after);
    int keyLine(const QString &key) const;

    QString m_error;
    QString m_song;
    ShowGrid m_grid;
    QVector<ShowBlock> m_blocks;
    QVector<double> m_blockBegin;       // per block
    QVector<double> m_blockStartBeat;   // per block
    QVector<Span> m_spans;              // sorted by begin; the last runs on for ever
};

} // namespace jdl
