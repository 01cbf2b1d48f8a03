#include "live/livecontrols.h"

#include <QRegularExpression>

namespace jdl {

QString MidiControl::displayName() const
{
    return (kind == Kind::Note ? QStringLiteral("Note %1, canal %2") : QStringLiteral("CC %1, canal %2"))
        .arg(number)
        .arg(channel + 1);
}

QString MidiControl::fileText() const
{
    return QStringLiteral("%1 %2 %3")
        .arg(kind == Kind::Note ? QStringLiteral("note") : QStringLiteral("cc"))
        .arg(channel + 1)
        .arg(number);
}

std::optional<MidiControl> MidiControl::fromFileText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(cc|note) ([0-9]{1,2}) ([0-9]{1,3})$"));
    const QRegularExpressionMatch m = pattern.match(text.simplified().toLower());
    if (!m.hasMatch())
        return std::nullopt;
    MidiControl control;
    control.kind = m.captured(1) == QLatin1String("note") ? Kind::Note : Kind::ControlChange;
    control.channel = m.captured(2).toInt() - 1;
    control.number = m.captured(3).toInt();
    if (!control.isValid())
        return std::nullopt;
    return control;
}

} // namespace jdl
