#include "live/midibindings.h"

#include "backend/deskcontrols.h"
#include "core/textfile.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace jdl {

namespace {

// The comments a new file opens with: the line's form and every target.
QString header(const QStringList &targets)
{
    QString text = QStringLiteral("# Commandes MIDI de Jeu de lumière, une par ligne : cible = cc|note canal numéro\n"
                                  "# (canal 1 à 16, numéro 0 à 127). Cibles :");
    int column = text.size() - text.lastIndexOf(QLatin1Char('\n'));
    for (int i = 0; i < targets.size(); ++i) {
        const QString word = QLatin1Char(' ') + targets.at(i) + (i + 1 < targets.size() ? QStringLiteral(",") : QStringLiteral("."));
        if (column + word.size() > 78) {
            text += QStringLiteral("\n#");
            column = 1;
        }
        text += word;
        column += word.size();
    }
    return text + QLatin1Char('\n');
}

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
    QList<QPair<QString, MidiControl>> bindings;
    QList<int> lineOfBinding;   // 0-based
    QList<QPair<int, QPair<QString, MidiControl>>> duplicates;   // line, what it says
    QStringList problems;
};

} // namespace

MidiBindings::MidiBindings()
    : MidiBindings(deskcontrol::specs())
{
}

MidiBindings::MidiBindings(QList<Control::Spec> targets)
    : m_targets(std::move(targets))
{
}

QStringList MidiBindings::targets() const
{
    QStringList names;
    for (const Control::Spec &target : m_targets)
        names.append(target.name);
    return names;
}

const Control::Spec *MidiBindings::spec(const QString &target) const
{
    const QString wanted = ControlRegistry::normalizedName(target);
    for (const Control::Spec &s : m_targets)
        if (ControlRegistry::normalizedName(s.name) == wanted)
            return &s;
    return nullptr;
}

QString MidiBindings::targetName(const QString &name) const
{
    const Control::Spec *s = spec(name);
    return s ? s->name : QString();
}

namespace {

ParsedFile parseFile(const MidiBindings &catalogue, const RawFile &file, const QString &shownName)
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
        const QString targetName = catalogue.targetName(targetText);
        const std::optional<QString> target = targetName.isEmpty() ? std::nullopt : std::optional<QString>(targetName);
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
        if (!catalogue.accepts(*target, *control)) {
            skip(QStringLiteral("« %1 » se règle par un contrôleur (cc), pas par une note").arg(*target));
            continue;
        }
        int earlier = -1;
        for (int b = 0; b < parsed.bindings.size(); ++b)
            if (parsed.bindings.at(b).first == *target || parsed.bindings.at(b).second == *control)
                earlier = b;
        if (earlier >= 0) {
            skip(QStringLiteral("« %1 » ou « %2 » est déjà attribué ligne %3")
                     .arg(*target, control->fileText())
                     .arg(parsed.lineOfBinding.at(earlier) + 1));
            parsed.duplicates.append({i, {*target, *control}});
            continue;
        }
        parsed.bindings.append({*target, *control});
        parsed.lineOfBinding.append(i);
    }
    return parsed;
}

QByteArray bindingLine(const QString &target, const MidiControl &control)
{
    // Names and controls are ASCII: the same bytes in either encoding.
    return (target + QStringLiteral(" = ") + control.fileText()).toLatin1();
}

} // namespace

bool MidiBindings::accepts(const QString &target, const MidiControl &control) const
{
    const Control::Spec *s = spec(target);
    return s && s->name == target && control.isValid()
        && (s->kind != Control::Kind::Level || control.kind == MidiControl::Kind::ControlChange);
}

std::optional<MidiControl> MidiBindings::control(const QString &target) const
{
    for (const auto &binding : m_bindings)
        if (binding.first == target)
            return binding.second;
    return std::nullopt;
}

std::optional<QString> MidiBindings::target(const MidiControl &control) const
{
    for (const auto &binding : m_bindings)
        if (binding.second == control)
            return binding.first;
    return std::nullopt;
}

QList<QPair<QString, MidiControl>> MidiBindings::all() const
{
    QList<QPair<QString, MidiControl>> out;
    for (const QString &target : targets())
        if (const auto c = control(target))
            out.append({target, *c});
    return out;
}

void MidiBindings::markChanged(const QString &target)
{
    if (!m_changed.contains(target))
        m_changed.append(target);
}

bool MidiBindings::bind(const QString &target, const MidiControl &control)
{
    if (!accepts(target, control))
        return false;
    if (const auto previous = this->target(control))
        markChanged(*previous);   // its line goes
    markChanged(target);
    m_bindings.removeIf([&](const QPair<QString, MidiControl> &binding) {
        return binding.first == target || binding.second == control;
    });
    m_bindings.append({target, control});
    return true;
}

bool MidiBindings::clear(const QString &target)
{
    const bool had = m_bindings.removeIf([&](const QPair<QString, MidiControl> &binding) {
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
    ParsedFile parsed = parseFile(*this, splitFile(bytes), shownName);
    m_bindings = parsed.bindings;
    return parsed.problems;
}

QByteArray MidiBindings::editedBytes(const QByteArray &fileBytes, bool newFile) const
{
    RawFile file = splitFile(fileBytes);
    const ParsedFile parsed = parseFile(*this, file, QString());
    std::vector<bool> dropped(file.lines.size(), false);
    QList<QByteArray> added;
    // The controls a change moves: a line skipped as a duplicate of one of
    // them, or of a changed target, would read in place of the change at
    // the next start. It goes with the change.
    QList<MidiControl> moved;
    for (int b = 0; b < parsed.bindings.size(); ++b)
        if (m_changed.contains(parsed.bindings.at(b).first))
            moved.append(parsed.bindings.at(b).second);
    for (const QString &target : std::as_const(m_changed))
        if (const auto c = control(target))
            moved.append(*c);
    for (const auto &duplicate : parsed.duplicates)
        if (m_changed.contains(duplicate.second.first) || moved.contains(duplicate.second.second))
            dropped[size_t(duplicate.first)] = true;
    for (const QString &target : targets()) {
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
        out.append(encodeWindows1252(header(targets())));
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
