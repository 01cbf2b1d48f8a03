#include "live/midibindings.h"

#include "core/textfile.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace jdl {

namespace {

const char kHeader[] =
    "# Commandes MIDI de Jeu de lumière, une par ligne : cible = cc|note canal numéro\n"
    "# (canal 1 à 16, numéro 0 à 127). Cibles : fader 1 à fader 8, general,\n"
    "# bouton 1 à bouton 15, interrupteur, test-lampes, blackout, flash, tap.\n";

// The file as it stands: its lines with their own ends, and its encoding.
struct RawFile
{
    bool utf8 = false;   // opens with the UTF-8 mark, read as UTF-8
    std::vector<RawTextLine> lines;
};

RawFile splitFile(const QByteArray &bytes)
{
    RawFile file;
    file.utf8 = bytes.startsWith(kUtf8Mark);
    file.lines = splitRawLines(bytes, file.utf8 ? kUtf8Mark.size() : 0);
    return file;
}

// What a file's lines say: the bindings in the order of their lines, the
// index of the line of each, the lines skipped because their target or
// control was bound on an earlier line, and the problems of the lines
// skipped.
struct ParsedFile
{
    QList<QPair<LiveTarget, MidiControl>> bindings;
    QList<int> lineOfBinding;   // 0-based
    QList<QPair<int, QPair<LiveTarget, MidiControl>>> duplicates;   // line, what it says
    QStringList problems;
};

ParsedFile parseFile(const RawFile &file, const QString &shownName)
{
    ParsedFile parsed;
    for (int i = 0; i < int(file.lines.size()); ++i) {
        const int number = i + 1;
        const QByteArray &raw = file.lines.at(size_t(i)).text;
        const QString line = (file.utf8 ? QString::fromUtf8(raw) : decodeWindows1252(raw)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        auto skip = [&](const QString &why) {
            parsed.problems.append(
                QStringLiteral("%1, ligne %2 : %3 ; ligne ignorée").arg(shownName).arg(number).arg(why));
        };
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            skip(QStringLiteral("« = » manque entre la cible et la commande"));
            continue;
        }
        const QString targetText = line.left(equals).trimmed();
        const QString controlText = line.mid(equals + 1).trimmed();
        const std::optional<LiveTarget> target = LiveTarget::fromFileName(targetText);
        if (!target) {
            skip(QStringLiteral("cible inconnue « %1 »").arg(targetText.left(40)));
            continue;
        }
        const std::optional<MidiControl> control = MidiControl::fromFileText(controlText);
        if (!control) {
            skip(QStringLiteral("commande MIDI illisible « %1 » (attendu cc ou note, canal 1 à 16, numéro 0 à 127)")
                     .arg(controlText.left(40)));
            continue;
        }
        if (!MidiBindings::accepts(*target, *control)) {
            skip(QStringLiteral("un fader se commande par un contrôleur (cc), pas par une note"));
            continue;
        }
        int earlier = -1;
        for (int b = 0; b < parsed.bindings.size(); ++b)
            if (parsed.bindings.at(b).first == *target || parsed.bindings.at(b).second == *control)
                earlier = b;
        if (earlier >= 0) {
            skip(QStringLiteral("« %1 » ou « %2 » est déjà attribué ligne %3")
                     .arg(target->fileName(), control->fileText())
                     .arg(parsed.lineOfBinding.at(earlier) + 1));
            parsed.duplicates.append({i, {*target, *control}});
            continue;
        }
        parsed.bindings.append({*target, *control});
        parsed.lineOfBinding.append(i);
    }
    return parsed;
}

QByteArray bindingLine(const LiveTarget &target, const MidiControl &control)
{
    // Names and controls are ASCII: the same bytes in either encoding.
    return (target.fileName() + QStringLiteral(" = ") + control.fileText()).toLatin1();
}

} // namespace

bool MidiBindings::accepts(const LiveTarget &target, const MidiControl &control)
{
    return target.isValid() && control.isValid()
        && (!target.isFader() || control.kind == MidiControl::Kind::ControlChange);
}

std::optional<MidiControl> MidiBindings::control(const LiveTarget &target) const
{
    for (const auto &binding : m_bindings)
        if (binding.first == target)
            return binding.second;
    return std::nullopt;
}

std::optional<LiveTarget> MidiBindings::target(const MidiControl &control) const
{
    for (const auto &binding : m_bindings)
        if (binding.second == control)
            return binding.first;
    return std::nullopt;
}

QList<QPair<LiveTarget, MidiControl>> MidiBindings::all() const
{
    QList<QPair<LiveTarget, MidiControl>> out;
    for (const LiveTarget &target : LiveTarget::all())
        if (const auto c = control(target))
            out.append({target, *c});
    return out;
}

void MidiBindings::markChanged(const LiveTarget &target)
{
    if (!m_changed.contains(target))
        m_changed.append(target);
}

bool MidiBindings::bind(const LiveTarget &target, const MidiControl &control)
{
    if (!accepts(target, control))
        return false;
    if (const auto previous = this->target(control))
        markChanged(*previous);   // its line goes
    markChanged(target);
    m_bindings.removeIf([&](const QPair<LiveTarget, MidiControl> &binding) {
        return binding.first == target || binding.second == control;
    });
    m_bindings.append({target, control});
    return true;
}

bool MidiBindings::clear(const LiveTarget &target)
{
    const bool had = m_bindings.removeIf([&](const QPair<LiveTarget, MidiControl> &binding) {
                         return binding.first == target;
                     }) > 0;
    if (had)
        markChanged(target);
    return had;
}

void MidiBindings::clearAll()
{
    for (const auto &binding : std::as_const(m_bindings))
        markChanged(binding.first);
    m_bindings.clear();
}

FileProblem MidiBindings::readFileBytes(const QString &path, QByteArray *bytes, const QString &withinFolder)
{
    FileProblem problem = FileProblem::None;
    *bytes = readSmallTextFile(path, kMaxFileBytes, &problem, withinFolder).value_or(QByteArray());
    return problem;
}

QStringList MidiBindings::read(const QString &path, const QString &withinFolder)
{
    m_bindings.clear();
    m_changed.clear();
    const QString shown = QDir::toNativeSeparators(path);
    QByteArray bytes;
    const FileProblem problem = readFileBytes(path, &bytes, withinFolder);
    if (problem == FileProblem::Missing)
        return {};
    if (problem != FileProblem::None)
        return {fileProblemText(problem, FileAccess::Read, shown)};
    return readBytes(bytes, shown);
}

QStringList MidiBindings::readBytes(const QByteArray &bytes, const QString &shownName)
{
    m_changed.clear();
    ParsedFile parsed = parseFile(splitFile(bytes), shownName);
    m_bindings = parsed.bindings;
    return parsed.problems;
}

QByteArray MidiBindings::editedBytes(const QByteArray &fileBytes, bool newFile) const
{
    RawFile file = splitFile(fileBytes);
    const ParsedFile parsed = parseFile(file, QString());
    std::vector<bool> dropped(file.lines.size(), false);
    QList<QByteArray> added;
    // The controls a change moves: a line skipped as a duplicate of one of
    // them, or of a changed target, would read in place of the change at
    // the next start. It goes with the change.
    QList<MidiControl> moved;
    for (int b = 0; b < parsed.bindings.size(); ++b)
        if (m_changed.contains(parsed.bindings.at(b).first))
            moved.append(parsed.bindings.at(b).second);
    for (const LiveTarget &target : std::as_const(m_changed))
        if (const auto c = control(target))
            moved.append(*c);
    for (const auto &duplicate : parsed.duplicates)
        if (m_changed.contains(duplicate.second.first) || moved.contains(duplicate.second.second))
            dropped[size_t(duplicate.first)] = true;
    for (const LiveTarget &target : LiveTarget::all()) {
        if (!m_changed.contains(target))
            continue;
        const std::optional<MidiControl> wanted = control(target);
        int line = -1;
        std::optional<MidiControl> written;
        for (int b = 0; b < parsed.bindings.size(); ++b) {
            if (parsed.bindings.at(b).first == target) {
                line = parsed.lineOfBinding.at(b);
                written = parsed.bindings.at(b).second;
            }
        }
        if (line < 0) {
            if (wanted)
                added.append(bindingLine(target, *wanted));
        } else if (!wanted) {
            dropped[size_t(line)] = true;
        } else if (*wanted != *written) {
            file.lines[size_t(line)].text = bindingLine(target, *wanted);
        }
        // A line that already says the binding stays as the user wrote it.
    }

    QByteArray end("\n");
    for (const RawTextLine &line : file.lines) {
        if (!line.end.isEmpty()) {
            end = line.end;
            break;
        }
    }
    QByteArray out;
    if (file.utf8)
        out.append(kUtf8Mark);
    bool lastHasEnd = true;
    bool anyLine = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (dropped[i])
            continue;
        out.append(file.lines[i].text).append(file.lines[i].end);
        lastHasEnd = !file.lines[i].end.isEmpty();
        anyLine = true;
    }
    // A file read as Windows-1252 whose first line went must not now open
    // with what reads as the UTF-8 mark: an empty line keeps its reading.
    if (!file.utf8 && out.startsWith(kUtf8Mark))
        out.prepend(end);
    if (added.isEmpty())
        return out;
    if (newFile && !anyLine)
        out.append(encodeWindows1252(QString::fromUtf8(kHeader)));
    if (!lastHasEnd)
        out.append(end);
    for (const QByteArray &line : std::as_const(added))
        out.append(line).append(end);
    return out;
}

bool MidiBindings::write(const QString &path, QString *error, const QString &withinFolder)
{
    QByteArray current;
    const FileProblem problem = readFileBytes(path, &current, withinFolder);
    const bool newFile = problem == FileProblem::Missing;
    if (problem != FileProblem::None && !newFile) {
        // Whatever it holds stays as it is.
        if (error)
            *error = QStringLiteral("%1 est laissé tel quel : il ne peut pas être lu (%2). "
                                    "Les commandes apprises valent pour cette séance seulement.")
                         .arg(QFileInfo(path).fileName(),
                              fileProblemText(problem, FileAccess::Read, QDir::toNativeSeparators(path)));
        return false;
    }
    if (m_changed.isEmpty())
        return true;
    const QByteArray edited = editedBytes(current, newFile);
    if (edited == current) {
        m_changed.clear();   // the file says it already (or nothing to write)
        return true;
    }
    if (!writeFileAtomically(path, edited, error, withinFolder))
        return false;
    m_changed.clear();
    return true;
}

} // namespace jdl
