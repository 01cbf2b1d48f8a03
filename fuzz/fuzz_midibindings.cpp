// midi.txt against any bytes: reading never fails and keeps within the
// targets; a file read and saved back with no change comes back byte for
// byte; a learn, a clear or "Tout effacer" touches only the lines of the
// bindings it changes (comments, blank and unreadable lines, and the other
// bindings stay, in order and byte for byte), and the file then reads back
// as the console holds it.

#include "fuzzcheck.h"
#include "rawlines.h"
#include "live/midibindings.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

using namespace jdl;

namespace {

const QByteArray &kMark = jdl::fuzz::kUtf8Mark;

using jdl::fuzz::RawLine;
using jdl::fuzz::rawLines;

// What one line says on its own, when it is a binding.
std::optional<QPair<QString, MidiControl>> bindingOf(const QByteArray &line, bool utf8)
{
    // Read as the file's own encoding: a Windows-1252 line that opens with
    // the mark's bytes must not be taken for a UTF-8 file.
    MidiBindings one;
    one.readBytes(utf8 ? kMark + line : "\n" + line, QStringLiteral("midi.txt"));
    const auto all = one.all();
    if (all.size() != 1)
        return std::nullopt;
    return all.first();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int action = in.ConsumeIntegralInRange(0, 2);   // learn, clear, clear all
    MidiBindings bindings;
    const QStringList targets = bindings.targets();
    const QString target = targets.at(in.ConsumeIntegralInRange(0, int(targets.size()) - 1));
    MidiControl control;
    control.kind = in.ConsumeBool() ? MidiControl::Kind::Note : MidiControl::Kind::ControlChange;
    control.channel = in.ConsumeIntegralInRange(0, 15);
    control.number = in.ConsumeIntegralInRange(0, 127);
    const std::string fileBytes = in.ConsumeRemainingBytesAsString();
    const QByteArray original(fileBytes.data(), static_cast<qsizetype>(fileBytes.size()));
    const bool utf8 = original.startsWith(kMark);
    const std::vector<RawLine> before = rawLines(original);

    // Any bytes read, within the targets, one problem at most a line.
    const QStringList problems = bindings.readBytes(original, QStringLiteral("midi.txt"));
    JDL_FUZZ_CHECK(problems.size() <= qsizetype(before.size()));
    const auto read = bindings.all();
    JDL_FUZZ_CHECK(read.size() <= targets.size());
    for (const auto &binding : read) {
        JDL_FUZZ_CHECK(bindings.accepts(binding.first, binding.second));
        JDL_FUZZ_CHECK(bindings.target(binding.second) == binding.first);
    }

    // Saved back with no change: byte for byte.
    JDL_FUZZ_CHECK(bindings.changedTargets().isEmpty());
    JDL_FUZZ_CHECK(bindings.editedBytes(original) == original);

    // One change.
    if (action == 0 && bindings.accepts(target, control))
        JDL_FUZZ_CHECK(bindings.bind(target, control));
    else if (action == 1) {
        const bool had = bindings.control(target).has_value();
        JDL_FUZZ_CHECK(bindings.clear(target) == had);
    } else if (action == 2)
        bindings.clearAll();
    const QStringList changed = bindings.changedTargets();
    const QByteArray edited = bindings.editedBytes(original);
    JDL_FUZZ_CHECK(edited.startsWith(kMark) == utf8);

    // It reads back as the console holds it, without a new problem.
    MidiBindings again;
    const QStringList againProblems = again.readBytes(edited, QStringLiteral("midi.txt"));
    JDL_FUZZ_CHECK(again.all() == bindings.all());
    JDL_FUZZ_CHECK(againProblems.size() <= problems.size());

    // Every line that is not about a changed binding stays, in order: the
    // lines that name a changed target, or a control that moved (before or
    // after), are the only ones that may go, change or come.
    QList<MidiControl> moved;
    for (const QString &t : changed) {
        for (const auto &binding : read)
            if (binding.first == t)
                moved.append(binding.second);
        if (const auto c = bindings.control(t))
            moved.append(*c);
    }
    const auto touched = [&](const RawLine &line) {
        const auto binding = bindingOf(line.text, utf8);
        return binding && (changed.contains(binding->first) || moved.contains(binding->second));
    };
    std::vector<RawLine> keptBefore;
    std::vector<RawLine> keptAfter;
    for (const RawLine &line : before)
        if (!touched(line))
            keptBefore.push_back(line);
    const std::vector<RawLine> after = rawLines(edited);
    for (const RawLine &line : after)
        if (!touched(line))
            keptAfter.push_back(line);
    // Byte for byte, in order: the bytes of the lines kept. (Where a line
    // went between a line ending in CR and an empty one starting with LF,
    // those two ends now read as one CR LF: the same bytes, one blank line
    // fewer.) Only the last line may gain an end, for a line to follow it.
    QByteArray keptBytesBefore;
    QByteArray keptBytesAfter;
    for (const RawLine &line : keptBefore)
        keptBytesBefore += line.text + line.end;
    for (const RawLine &line : keptAfter)
        keptBytesAfter += line.text + line.end;
    // A Windows-1252 file whose first line went, leaving bytes that read as
    // the UTF-8 mark in front: an empty line comes first, so it reads as
    // before.
    if (!utf8 && !keptBytesAfter.startsWith(keptBytesBefore)) {
        for (const QByteArray end : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")}) {
            if (keptBytesAfter.startsWith(end) && keptBytesAfter.mid(end.size()).startsWith(kMark)) {
                keptBytesAfter.remove(0, end.size());
                break;
            }
        }
    }
    const bool lastGainsEnd = !keptBefore.empty() && keptBefore.back().end.isEmpty();
    const QByteArray gained = keptBytesAfter.mid(keptBytesBefore.size());
    JDL_FUZZ_CHECK(keptBytesAfter.startsWith(keptBytesBefore));
    JDL_FUZZ_CHECK(gained.isEmpty() || (lastGainsEnd && (gained == "\n" || gained == "\r\n" || gained == "\r")));
    JDL_FUZZ_CHECK(after.size() - keptAfter.size() <= size_t(changed.size()));

    // Saved once more with nothing new: nothing moves.
    MidiBindings settled;
    settled.readBytes(edited, QStringLiteral("midi.txt"));
    JDL_FUZZ_CHECK(settled.editedBytes(edited) == edited);
    return 0;
}
