#include "live/midibindings.h"

#include "core/textfile.h"

#include <QDir>

namespace jdl {

namespace {

const char kHeader[] =
    "# Commandes MIDI de Jeu de lumière, une par ligne : cible = cc|note canal numéro\n"
    "# (canal 1 à 16, numéro 0 à 127). Cibles : fader 1 à fader 8, general,\n"
    "# bouton 1 à bouton 15, interrupteur, test-lampes, blackout, flash, tap.\n";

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

bool MidiBindings::bind(const LiveTarget &target, const MidiControl &control)
{
    if (!accepts(target, control))
        return false;
    m_bindings.removeIf([&](const QPair<LiveTarget, MidiControl> &binding) {
        return binding.first == target || binding.second == control;
    });
    m_bindings.append({target, control});
    return true;
}

bool MidiBindings::clear(const LiveTarget &target)
{
    return m_bindings.removeIf([&](const QPair<LiveTarget, MidiControl> &binding) {
               return binding.first == target;
           }) > 0;
}

QStringList MidiBindings::read(const QString &path)
{
    m_bindings.clear();
    QStringList problems;
    const QString shown = QDir::toNativeSeparators(path);
    FileProblem problem = FileProblem::None;
    const std::optional<QStringList> lines = readTextLines(path, kMaxFileBytes, &problem);
    if (!lines) {
        if (problem != FileProblem::Missing)
            problems.append(fileProblemText(problem, FileAccess::Read, shown));
        return problems;
    }

    QList<int> lineOfBinding;
    for (int i = 0; i < lines->size(); ++i) {
        const int number = i + 1;
        const QString line = lines->at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        auto skip = [&](const QString &why) {
            problems.append(QStringLiteral("%1, ligne %2 : %3 ; ligne ignorée").arg(shown).arg(number).arg(why));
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
        if (!accepts(*target, *control)) {
            skip(QStringLiteral("un fader se commande par un contrôleur (cc), pas par une note"));
            continue;
        }
        int earlier = -1;
        for (int b = 0; b < m_bindings.size(); ++b)
            if (m_bindings.at(b).first == *target || m_bindings.at(b).second == *control)
                earlier = b;
        if (earlier >= 0) {
            skip(QStringLiteral("« %1 » ou « %2 » est déjà attribué ligne %3")
                     .arg(target->fileName(), control->fileText())
                     .arg(lineOfBinding.at(earlier)));
            continue;
        }
        m_bindings.append({*target, *control});
        lineOfBinding.append(number);
    }
    return problems;
}

bool MidiBindings::write(const QString &path, QString *error) const
{
    QString text = QString::fromUtf8(kHeader);
    for (const auto &binding : all())
        text += binding.first.fileName() + QStringLiteral(" = ") + binding.second.fileText() + QLatin1Char('\n');
    return writeFileAtomically(path, encodeWindows1252(text), error);
}

} // namespace jdl
