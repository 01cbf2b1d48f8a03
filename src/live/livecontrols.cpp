#include "live/livecontrols.h"

#include "backend/consolebackend.h"

#include <QRegularExpression>

namespace jdl {

static_assert(LiveTarget::kFaderCount == ConsoleBackend::kFaderCount);
static_assert(LiveTarget::kAnimationButtonCount == ConsoleBackend::kAnimationButtonCount);

namespace {

constexpr int kGeneralFader = LiveTarget::kFaderCount - 1;
constexpr int kMaxLevel = 20;

struct NamedKind
{
    LiveTarget::Kind kind;
    const char *fileName;
    const char *displayName;   // UTF-8
};

const NamedKind kButtonKinds[] = {
    {LiveTarget::Kind::MasterSwitch, "interrupteur", "Marche / arrêt"},
    {LiveTarget::Kind::LampTest, "test-lampes", "Test lampes"},
    {LiveTarget::Kind::Blackout, "blackout", "Blackout"},
    {LiveTarget::Kind::Flash, "flash", "Flash"},
    {LiveTarget::Kind::Tap, "tap", "Tap tempo"},
};

} // namespace

bool LiveTarget::isValid() const
{
    switch (kind) {
    case Kind::Fader: return index >= 0 && index < kFaderCount;
    case Kind::AnimationButton: return index >= 0 && index < kAnimationButtonCount;
    default: return true;
    }
}

QList<LiveTarget> LiveTarget::all()
{
    QList<LiveTarget> out;
    for (int k = 0; k < kFaderCount; ++k)
        out.append({Kind::Fader, k});
    for (int i = 0; i < kAnimationButtonCount; ++i)
        out.append({Kind::AnimationButton, i});
    for (const NamedKind &named : kButtonKinds)
        out.append({named.kind, 0});
    return out;
}

QString LiveTarget::displayName() const
{
    if (kind == Kind::Fader)
        return index == kGeneralFader ? QStringLiteral("Général") : QStringLiteral("Fader %1").arg(index + 1);
    if (kind == Kind::AnimationButton)
        return ConsoleBackend::animationButtonCaption(index);
    for (const NamedKind &named : kButtonKinds)
        if (named.kind == kind)
            return QString::fromUtf8(named.displayName);
    return QString();
}

QString LiveTarget::fileName() const
{
    if (kind == Kind::Fader)
        return index == kGeneralFader ? QStringLiteral("general") : QStringLiteral("fader %1").arg(index + 1);
    if (kind == Kind::AnimationButton)
        return QStringLiteral("bouton %1").arg(index + 1);
    for (const NamedKind &named : kButtonKinds)
        if (named.kind == kind)
            return QString::fromLatin1(named.fileName);
    return QString();
}

std::optional<LiveTarget> LiveTarget::fromFileName(const QString &name)
{
    const QString simple = name.simplified().toLower();
    for (const LiveTarget &target : all())
        if (target.fileName() == simple)
            return target;
    return std::nullopt;
}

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

int faderLevelForMidiValue(int value)
{
    const int v = qBound(0, value, 127);
    // Rounded to the nearest level: v x 20 / 127, halves up.
    return kMaxLevel - (v * kMaxLevel * 2 + 127) / (2 * 127);
}

} // namespace jdl
