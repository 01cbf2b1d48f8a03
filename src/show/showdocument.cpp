/*
 * Keeps a light show as lines of text and works out from them what the lamps do at a song
 * position. readShow() turns the lines into song, grid and blocks, then buildSpans() flattens
 * overlapping blocks into a sorted list that lampsAt() searches. Edits go the other way: they
 * compose text and change lines, and linesChanged() reads everything again, so the parsed members
 * follow the lines and are not edited directly. parseBlock() and blockLine() are the two
 * directions of one syntax and must change together. A line that is refused makes the whole show
 * invalid and empties the parsed members.
 */
#include "show/showdocument.h"

#include "animation/animationfiles.h"
#include "core/folderfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

namespace jdl {

namespace {

// readShow() spells this text out again in its regular expression, so the two must change
// together.
const QString kHeader = QStringLiteral("jeu-de-lumiere spectacle");
const QString kSong = QStringLiteral("chanson");
const QString kBeatsPerBar = QStringLiteral("mesure");
const QString kFirstDownbeat = QStringLiteral("premier-temps-fort");
const QString kBeats = QStringLiteral("temps");
const QString kBlock = QStringLiteral("bloc");

// No song lasts longer: bigger times and counts are typing errors.
constexpr double kMaxMagnitude = 1e6;

// Reads with the C locale whatever the user's settings, so the decimal sign is a point and "1,000"
// is refused. Infinities and NaN are refused too, and *out is untouched on failure.
bool readNumber(QStringView text, double *out)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text, &ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > kMaxMagnitude)
        return false;
    *out = value;
    return true;
}

bool readInteger(QStringView text, int *out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || std::abs(value) > kMaxMagnitude)
        return false;
    *out = value;
    return true;
}

// "key=value": the key (trimmed) and the value (trimmed); false for a line
// without "=".
bool splitKey(const QString &line, QString *key, QString *value)
{
    // The first "=" splits the line, so a value may hold others: in "bloc=1:1 4t animation x
    // pas=1/2" the key is "bloc" and "pas=1/2" stays in the value.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    *key = line.left(equals).trimmed();
    *value = line.mid(equals + 1).trimmed();
    return true;
}

// Line indexes count from 0, the messages from 1.
QString line(int index) { return QString::number(index + 1); }

} // namespace

double ShowBlock::beginSeconds(const ShowGrid &grid) const
{
    return start.musical ? grid.timeAtBeat(start.value) : start.value;
}

// Start and length may be in different units. A length in seconds is added to the start's seconds;
// a length in beats is added to the start's beat number and converted back, so it covers that many
// beats even where their spacing varies.
double ShowBlock::endSeconds(const ShowGrid &grid) const
{
    if (!length.musical)
        return beginSeconds(grid) + length.value;
    const double startBeat = start.musical ? start.value : grid.beatAt(start.value);
    return grid.timeAtBeat(startBeat + length.value);
}

// While the base class is being constructed a virtual call cannot reach linesChanged() here, so
// the first reading is made by hand. It also gives m_spans its first, dark entry.
ShowDocument::ShowDocument()
    : LineDocument(true)
{
    readShow();
}

QString ShowDocument::formatNumber(double value)
{
    // Six fixed decimals guarantee a point in the text, so stripping zeros stops there: 100 gives
    // "100.000000", then "100.", then "100".
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and is stripped to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// Writes into block as it goes, so after a failure block is partly changed; parseBlock() passes a
// local block for that reason. Fields that the kind read does not use may keep their former
// values.
bool ShowDocument::parseContent(const QString &content, ShowBlock *block, QString *reason)
{
    const QStringList words = content.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString what = words.value(0);
    block->content = content;
    block->animation = -1;
    block->sequenceFile.clear();
    if (words.size() == 1 && what == QLatin1String("noir")) {
        block->kind = ShowBlockKind::Blackout;
        return true;
    }
    if (words.size() == 1 && what == QLatin1String("flash")) {
        block->kind = ShowBlockKind::Flash;
        return true;
    }
    if (words.size() == 1 && what == QLatin1String("bureau")) {
        block->kind = ShowBlockKind::Desk;
        return true;
    }
    if (what == QLatin1String("motif")) {
        int pattern = -1;
        // The range check comes before the cast to quint8, which would otherwise wrap 256 to 0.
        if (words.size() != 2 || !readInteger(words[1], &pattern) || pattern < 0 || pattern > 255) {
            *reason = QStringLiteral("un motif est un nombre de 0 à 255");
            return false;
        }
        block->kind = ShowBlockKind::Pattern;
        block->pattern = quint8(pattern);
        return true;
    }
    if (what == QStringLiteral("séquence")) {
        // Taken from the whole text rather than from words, so a file name may contain spaces.
        const QString file = content.trimmed().mid(what.size()).trimmed();
        if (file.isEmpty()) {
            *reason = QStringLiteral("une séquence nomme son fichier");
            return false;
        }
        block->kind = ShowBlockKind::Sequence;
        block->sequenceFile = file;
        return true;
    }
    if (what == QLatin1String("animation")) {
        const int index = ShowAnimations::indexOfName(words.value(1));
        if (index < 0) {
            *reason = QStringLiteral("« %1 » n'est pas une animation de la console").arg(words.value(1));
            return false;
        }
        block->kind = ShowBlockKind::Animation;
        block->animation = index;
        // Without a third word the animation advances one step a beat.
        block->stepsPerBeat = 1;
        block->periodSeconds = 0;
        if (words.size() == 2)
            return true;
        const QString rate = words.value(2);
        // Only these spellings are accepted: "pas=0.5" is refused, which is why blockLine() writes
        // 0.5 as "1/2".
        static const struct { const char *text; double steps; } kRates[] = {
            {"pas=1/4", 0.25}, {"pas=1/2", 0.5}, {"pas=1", 1}, {"pas=2", 2}, {"pas=4", 4}};
        if (words.size() == 3) {
            for (const auto &known : kRates) {
                if (rate == QLatin1String(known.text)) {
                    block->stepsPerBeat = known.steps;
                    return true;
                }
            }
            const QString period = QStringLiteral("période=");
            double seconds = 0;
            // For "période=0.25s", mid() leaves "0.25s" and chopped() leaves "0.25". The lower
            // bound of 0.001 also keeps lampsAt() from dividing by zero.
            if (rate.startsWith(period) && rate.endsWith(QLatin1Char('s'))
                && readNumber(QStringView(rate).mid(period.size()).chopped(1), &seconds) && seconds >= 0.001) {
                // Zero steps a beat is the mark by which blockLine() and lampsAt() know to use the
                // period.
                block->stepsPerBeat = 0;
                block->periodSeconds = seconds;
                return true;
            }
        }
        *reason = QStringLiteral("une animation avance de pas=1/4, 1/2, 1, 2 ou 4 par temps, "
                                 "ou à sa période (période=0.25s)");
        return false;
    }
    *reason = QStringLiteral("« %1 » n'est pas un contenu de bloc (animation, motif, noir, flash, séquence, bureau)")
                  .arg(content);
    return false;
}

// Needs the final grid, because a bar and beat are turned into a beat number at once. Everything
// is read into a local block, so the caller's block changes only on success.
bool ShowDocument::parseBlock(const QString &value, const ShowGrid &grid, ShowBlock *block, QString *reason)
{
    // The first two fields hold no spaces; the third takes the rest of the line, spaces included.
    static const QRegularExpression kWords(QStringLiteral("^(\\S+)\\s+(\\S+)\\s+(.*)$"));
    const QRegularExpressionMatch match = kWords.match(value);
    if (!match.hasMatch()) {
        *reason = QStringLiteral("un bloc donne son début, sa durée et son contenu (bloc=1:1 4t noir)");
        return false;
    }
    const QString start = match.captured(1);
    const QString length = match.captured(2);
    ShowBlock read;
    const qsizetype colon = start.indexOf(QLatin1Char(':'));
    int bar = 0;
    double beatInBar = 0;
    // Beats in a bar count from 1 and may be fractional: with 4 beats a bar, 4.5 is accepted and 5
    // is refused, since that is beat 1 of the next bar.
    if (colon > 0 && readInteger(QStringView(start).left(colon), &bar)
        && readNumber(QStringView(start).mid(colon + 1), &beatInBar) && beatInBar >= 1
        && beatInBar < grid.beatsPerBar + 1) {
        read.start = {true, grid.beatOfBarPosition(bar, beatInBar)};
    } else if (start.endsWith(QLatin1Char('s')) && readNumber(QStringView(start).chopped(1), &read.start.value)
               && read.start.value >= 0) {
        read.start.musical = false;
    } else {
        *reason = QStringLiteral("le début « %1 » n'est ni une mesure et un temps (3:1) ni des secondes (12.5s)")
                      .arg(start);
        return false;
    }
    // The last letter gives the unit: "4t" is 4 beats, "2.5s" is 2.5 seconds. The minimum length
    // also refuses zero and negative lengths.
    const bool beats = length.endsWith(QLatin1Char('t'));
    if ((!beats && !length.endsWith(QLatin1Char('s'))) || !readNumber(QStringView(length).chopped(1), &read.length.value)
        || read.length.value < ShowDocument::kMinLength) {
        *reason = QStringLiteral("la durée « %1 » n'est ni des temps (4t) ni des secondes (2.5s)").arg(length);
        return false;
    }
    read.length.musical = beats;
    if (!parseContent(match.captured(3).trimmed(), &read, reason))
        return false;
    // The caller sets the line before the call; copying the whole struct over would reset it to
    // -1.
    read.line = block->line;
    *block = read;
    return true;
}

// Rounds a musical start to the six decimals of formatNumber() before splitting it into bar and
// beat. Otherwise beat 4.9999999 of a 4-beat bar would be written as 5, which parseBlock()
// refuses.
QString ShowDocument::blockLine(const ShowBlock &block, const ShowGrid &grid)
{
    QString start;
    if (block.start.musical) {
        int bar = 0;
        double beatInBar = 1;
        // As written, so that a beat a hair before a bar stays in that bar.
        grid.barPosition(std::round(block.start.value * 1e6) / 1e6, &bar, &beatInBar);
        start = QStringLiteral("%1:%2").arg(bar).arg(formatNumber(beatInBar));
    } else {
        start = formatNumber(block.start.value) + QLatin1Char('s');
    }
    const QString length = formatNumber(block.length.value) + QLatin1Char(block.length.musical ? 't' : 's');
    // The text read from the line wins over the other fields, which keeps the user's own wording.
    // To change what a block does, empty content as well, or the old text is written again.
    QString content = block.content;
    if (content.isEmpty()) {
        switch (block.kind) {
        case ShowBlockKind::Animation:
            content = QStringLiteral("animation ") + ShowAnimations::nameOf(block.animation);
            if (block.stepsPerBeat > 0) {
                // Comparing doubles with == works here because 0.25 and 0.5 are exact in binary.
                const double s = block.stepsPerBeat;
                content += s == 0.25 ? QStringLiteral(" pas=1/4")
                         : s == 0.5  ? QStringLiteral(" pas=1/2")
                                     : QStringLiteral(" pas=") + formatNumber(s);
            } else {
                content += QStringLiteral(" période=") + formatNumber(block.periodSeconds) + QLatin1Char('s');
            }
            break;
        case ShowBlockKind::Pattern: content = QStringLiteral("motif %1").arg(block.pattern); break;
        case ShowBlockKind::Blackout: content = QStringLiteral("noir"); break;
        case ShowBlockKind::Flash: content = QStringLiteral("flash"); break;
        case ShowBlockKind::Sequence: content = QStringLiteral("séquence ") + block.sequenceFile; break;
        case ShowBlockKind::Desk: content = QStringLiteral("bureau"); break;
        }
    }
    return QStringLiteral("bloc=%1 %2 %3").arg(start, length, content);
}

// Reads the whole document again after a change of lines. References into blocks() and grid(), and
// block indexes held by callers, may no longer fit afterwards.
void ShowDocument::linesChanged()
{
    readShow();
}

void ShowDocument::readShow()
{
    m_error.clear();
    m_song.clear();
    m_grid = ShowGrid();
    m_blocks.clear();
    // Leaves an invalid show with no song, a default grid and no blocks. The spans are rebuilt as
    // well, so lampsAt() cannot reach a block that is gone.
    const auto fail = [this](const QString &why) {
        m_error = why;
        m_song.clear();
        m_grid = ShowGrid();
        m_blocks.clear();
        buildSpans();
    };

    // At most six digits, so toInt() cannot overflow. Version 0 is refused as no show, a newer
    // version with a message of its own.
    static const QRegularExpression kHeaderLine(QStringLiteral("^jeu-de-lumiere spectacle (\\d{1,6})$"));
    const QRegularExpressionMatch header = kHeaderLine.match(lineText(0).trimmed());
    if (!header.hasMatch() || header.captured(1).toInt() < 1)
        return fail(QStringLiteral("ce n'est pas un spectacle : la première ligne doit être « %1 %2 »")
                        .arg(kHeader).arg(kVersion));
    if (header.captured(1).toInt() > kVersion)
        return fail(QStringLiteral("ce spectacle est de la version %1, plus récente : cette console lit la version %2")
                        .arg(header.captured(1)).arg(kVersion));

    // The song and the grid first: the blocks are placed on it.
    int seen[4] = {-1, -1, -1, -1};
    // The position of a key here is also its slot in seen, which holds the line where the key was
    // first met. An unknown key gives 4 and is skipped; a second line with the same key fails the
    // show.
    const QString single[4] = {kSong, kBeatsPerBar, kFirstDownbeat, kBeats};
    QVector<int> blockLines;
    for (int i = 1; i < lineCount(); ++i) {
        QString key, value;
        if (!splitKey(lineText(i), &key, &value))
            continue;
        if (key == kBlock) {
            // Kept for a second pass: a start such as 3:1 depends on the bar length and first
            // downbeat, whose lines may come further down.
            blockLines.append(i);
            continue;
        }
        const int which = int(std::find(single, single + 4, key) - single);
        if (which == 4)
            continue;
        if (seen[which] >= 0)
            return fail(QStringLiteral("ligne %1 : « %2 » est déjà donné ligne %3").arg(line(i), key, line(seen[which])));
        seen[which] = i;
        if (key == kSong) {
            m_song = value;
        } else if (key == kBeatsPerBar) {
            // Compared as text, so "04" or "3.0" is refused and toInt() cannot fail.
            if (value != QLatin1String("3") && value != QLatin1String("4"))
                return fail(QStringLiteral("ligne %1 : une mesure a 3 ou 4 temps").arg(line(i)));
            m_grid.beatsPerBar = value.toInt();
        } else if (key == kFirstDownbeat) {
            int first = 0;
            if (!readInteger(value, &first) || first < 1)
                return fail(QStringLiteral("ligne %1 : le premier temps fort est le numéro d'un temps (1, 2…)")
                                .arg(line(i)));
            // The file counts beats from 1, the grid from 0; setGrid() adds the 1 back.
            m_grid.firstDownbeat = first - 1;
        } else {
            // Fills beats and moved in step, one entry each a word: "0.5 1.02* 1.5" gives the
            // times 0.5, 1.02, 1.5 and the marks false, true, false. Times must strictly increase,
            // so equal neighbours are refused.
            for (const QString &word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const bool moved = word.endsWith(QLatin1Char('*'));
                double time = 0;
                if (!readNumber(moved ? QStringView(word).chopped(1) : QStringView(word), &time) || time < 0)
                    return fail(QStringLiteral("ligne %1 : « %2 » n'est pas un temps en secondes").arg(line(i), word));
                if (!m_grid.beats.isEmpty() && time <= m_grid.beats.last())
                    return fail(QStringLiteral("ligne %1 : les temps doivent se suivre (%2 après %3)")
                                    .arg(line(i), word, formatNumber(m_grid.beats.last())));
                m_grid.beats.append(time);
                m_grid.moved.append(moved);
            }
        }
    }
    for (int i : blockLines) {
        QString key, value, reason;
        splitKey(lineText(i), &key, &value);
        ShowBlock block;
        block.line = i;
        if (!parseBlock(value, m_grid, &block, &reason))
            return fail(QStringLiteral("ligne %1 : %2").arg(line(i), reason));
        m_blocks.append(block);
    }
    buildSpans();
}

// Sweeps over the starts and ends of the blocks in time order and notes each change of the block
// that wins. With block 0 from 0 to 10 s and block 1 from 4 to 6 s, the spans are dark, then 0 at
// 0 s, 1 at 4 s, 0 again at 6 s, and dark from 10 s. The set is empty after the final edge, so the
// last span is dark.
void ShowDocument::buildSpans()
{
    m_spans.clear();
    m_blockBegin.resize(m_blocks.size());
    m_blockStartBeat.resize(m_blocks.size());
    struct Edge {
        double at;
        bool starts;
        int block;
    };
    std::vector<Edge> edges;
    edges.reserve(size_t(m_blocks.size()) * 2);
    for (int i = 0; i < m_blocks.size(); ++i) {
        const ShowBlock &block = m_blocks[i];
        const double begin = block.beginSeconds(m_grid);
        const double end = block.endSeconds(m_grid);
        m_blockBegin[i] = begin;
        m_blockStartBeat[i] = block.start.musical ? block.start.value : m_grid.beatAt(block.start.value);
        // A block without duration on this grid gets no edges and never plays, but keeps its
        // index.
        if (end > begin) {
            edges.push_back({begin, true, i});
            edges.push_back({end, false, i});
        }
    }
    // Sorting by time alone is enough: the edges of one instant are applied together, and a
    // block's start lies before its end.
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.at < b.at; });
    // The block playing is the one that starts last, then the later line.
    std::set<std::tuple<double, int>> playing;
    // Starts at minus infinity, so a search finds a span for positions before the first block too.
    m_spans.append({-std::numeric_limits<double>::infinity(), -1});
    for (size_t e = 0; e < edges.size();) {
        const double at = edges[e].at;
        // Takes in the whole instant before choosing a winner. Otherwise a block that ends where
        // the next one starts could leave an empty dark span between them.
        for (; e < edges.size() && edges[e].at == at; ++e) {
            // Ordered by start, then index, so the last key in the set is the winner. Blocks are
            // indexed in line order, which makes the higher index the later line.
            const std::tuple<double, int> key(m_blockBegin[edges[e].block], edges[e].block);
            if (edges[e].starts)
                playing.insert(key);
            else
                playing.erase(key);
        }
        const int winner = playing.empty() ? -1 : std::get<1>(*playing.rbegin());
        if (winner != m_spans.last().block)
            m_spans.append({at, winner});
    }
}

ShowLamps ShowDocument::lampsAt(double seconds, const ShowAnimations &animations) const
{
    ShowLamps lamps;
    // Finds the first span that begins after the position; the one before it is playing. A span
    // thus includes its beginning and not its end. NaN compares false everywhere and lands on the
    // last span, which is dark.
    const auto after = std::upper_bound(m_spans.cbegin(), m_spans.cend(), seconds,
                                        [](double t, const Span &span) { return t < span.begin; });
    if (after == m_spans.cbegin())
        return lamps;
    const int index = (after - 1)->block;
    if (index < 0)
        return lamps;
    const ShowBlock &block = m_blocks[index];
    lamps.block = index;
    lamps.secondsIntoBlock = seconds - m_blockBegin[index];
    switch (block.kind) {
    case ShowBlockKind::Animation: {
        // A step lands exactly on its beat: a hair of rounding must not
        // hold it back.
        constexpr double kHair = 1e-9;
        // At half a step a beat, 3 beats into the block give 1.5, so step 1. At a period of 0.1 s,
        // 0.3 s into it gives 2.9999999999999996, which floor() would make 2 without the added
        // hair.
        const double steps = block.stepsPerBeat > 0
            ? (m_grid.beatAt(seconds) - m_blockStartBeat[index]) * block.stepsPerBeat
            : lamps.secondsIntoBlock / block.periodSeconds;
        lamps.pattern = animations.pattern(block.animation, qint64(std::floor(steps + kHair)));
        break;
    }
    case ShowBlockKind::Pattern: lamps.pattern = block.pattern; break;
    case ShowBlockKind::Blackout: lamps.pattern = 0; break;
    case ShowBlockKind::Flash: lamps.pattern = 0xFF; break;
    // For a sequence or the desk the pattern stays 0 and means nothing; the caller must look at
    // source first.
    case ShowBlockKind::Sequence: lamps.source = ShowLamps::Source::Sequence; break;
    case ShowBlockKind::Desk: lamps.source = ShowLamps::Source::Desk; break;
    }
    return lamps;
}

// Loads into a separate document and copies it over this one only once it is read and valid. The
// reason pointer may be null.
bool ShowDocument::open(const QString &path, QString *reason, const QString &programFolder)
{
    ShowDocument read;
    FileProblem problem = FileProblem::None;
    if (!read.load(path, &problem, programFolder)) {
        if (reason)
            *reason = unreadableFileMessage(path, problem);
        return false;
    }
    if (!read.isValid()) {
        if (reason)
            *reason = QStringLiteral("Spectacle illisible : %1, %2.").arg(QFileInfo(path).fileName(), read.error());
        return false;
    }
    *this = read;
    return true;
}

void ShowDocument::startNewShow(const QString &path)
{
    startNew(path);
    // Without this first line the show is invalid, and setSongPath(), setGrid() and appendBlock()
    // would do nothing.
    insertLines(0, {makeLine(QStringLiteral("%1 %2").arg(kHeader).arg(kVersion))});
}

bool ShowDocument::saveShow(const QString &path, QString *error, const QString &programFolder)
{
    if (!isValid()) {
        if (error)
            *error = QStringLiteral("Ce spectacle n'est pas lisible (%1) : il n'est pas enregistré.").arg(m_error);
        return false;
    }
    return save(path, error, programFolder);
}

// An absolute path gives an empty result, so songMissing() reports such a song as missing even if
// the file exists.
QString ShowDocument::songFile(const QString &programFolder) const
{
    if (m_song.isEmpty() || QDir::isAbsolutePath(m_song))
        return QString();
    return resolveFolderFile(programFolder, m_song);
}

bool ShowDocument::songMissing(const QString &programFolder) const
{
    const QString file = songFile(programFolder);
    return file.isEmpty() || !QFileInfo(file).isFile();
}

// Searches the lines themselves, so it also works while the show is invalid. The search begins
// below the header line.
int ShowDocument::keyLine(const QString &key) const
{
    for (int i = 1; i < lineCount(); ++i) {
        QString k, v;
        if (splitKey(lineText(i), &k, &v) && k == key)
            return i;
    }
    return -1;
}

// An existing line is rewritten where it stands; after counts only when the key is new.
void ShowDocument::writeKey(const QString &key, const QString &value, int after)
{
    const QString text = key + QLatin1Char('=') + value;
    const int at = keyLine(key);
    if (at >= 0)
        setLineText(at, text);
    else
        insertLines(after + 1, {makeLine(text)});
}

void ShowDocument::setSongPath(const QString &path)
{
    if (isValid() && path != m_song)
        writeKey(kSong, path, 0);
}

// Writes only the grid's own lines. A block written as 3:1 keeps that text and moves in the song
// with the grid, while one placed in seconds stays.
void ShowDocument::setGrid(const ShowGrid &grid)
{
    if (!isValid() || grid == m_grid)
        return;
    // New grid lines go after the song's line, or the first line.
    const auto after = [this] { return std::max({0, keyLine(kSong), keyLine(kBeatsPerBar), keyLine(kFirstDownbeat)}); };
    // A copy, because each writeKey() replaces m_grid through readShow(), and the comparisons need
    // the values from before the first write. The after lambda is called anew each time, since an
    // inserted line shifts the others.
    const ShowGrid now = m_grid;
    if (grid.beatsPerBar != now.beatsPerBar)
        writeKey(kBeatsPerBar, QString::number(grid.beatsPerBar), after());
    if (grid.firstDownbeat != now.firstDownbeat)
        writeKey(kFirstDownbeat, QString::number(grid.firstDownbeat + 1), after());
    if (grid.beats != now.beats || grid.moved != now.moved) {
        QStringList times;
        times.reserve(grid.beats.size());
        // Times are written to six decimals, so two beats closer than that can become equal, and
        // the reading then refuses them.
        for (int i = 0; i < grid.beats.size(); ++i)
            times.append(formatNumber(grid.beats[i]) + (grid.moved.value(i) ? QStringLiteral("*") : QString()));
        writeKey(kBeats, times.join(QLatin1Char(' ')), after());
    }
}

int ShowDocument::appendBlock(const ShowBlock &block)
{
    if (!isValid())
        return -1;
    insertLines(lineCount(), {makeLine(blockLine(block, m_grid))});
    // insertLines() has already led to a new reading, in which the last line is the last block. If
    // that reading failed there are no blocks, and the result is -1.
    return int(m_blocks.size()) - 1;
}

void ShowDocument::replaceBlock(int index, const ShowBlock &block)
{
    // Uses the line stored in the document and ignores block.line, which may be stale in a
    // caller's copy.
    if (index >= 0 && index < m_blocks.size())
        setLineText(m_blocks[index].line, blockLine(block, m_grid));
}

// Blocks after the removed one drop by one index. An index out of range is ignored, as in
// replaceBlock().
void ShowDocument::removeBlock(int index)
{
    if (index >= 0 && index < m_blocks.size())
        removeLines(m_blocks[index].line, 1);
}

} // namespace jdl
