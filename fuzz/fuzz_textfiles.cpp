// The animation, sequence and cycle file readers against any file content:
// they always read, keep within their tables, split lines at CR LF, LF and a
// lone CR, and store sequence steps trimmed and without comments.

#include "animation/animationfiles.h"
#include "fuzzcheck.h"
#include "core/textfile.h"
#include "core/textnumbers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace jdl;

namespace {

QString scratchFile()
{
    static QTemporaryDir dir;
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("input.txt"));
    return path;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString path = scratchFile();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }

    const std::optional<QStringList> lines = readTextLines(path);
    JDL_FUZZ_CHECK(lines.has_value());
    for (const QString &line : *lines)
        JDL_FUZZ_CHECK(!hasLineBreak(line));
    // Every line end starts a line; only a last line may be without one.
    const QString text = bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3))
                                                          : decodeWindows1252(bytes);
    JDL_FUZZ_CHECK(lines->join(QString()).size()
                   == text.size() - text.count(QLatin1Char('\n')) - text.count(QLatin1Char('\r')));

    // Animation file: every line as read (cut to its longest), from entry 1,
    // at most 255.
    AnimationTable animation;
    animation[0] = QStringLiteral("untouched");
    const FileLoad a = loadAnimationFile(path, animation);
    JDL_FUZZ_CHECK(a.ok);
    JDL_FUZZ_CHECK(a.lines == std::min<int>(static_cast<int>(lines->size()), kMaxFileLines));
    JDL_FUZZ_CHECK(animation[0] == QLatin1String("untouched"));
    for (int i = 1; i <= a.lines; ++i)
        JDL_FUZZ_CHECK(animation[static_cast<size_t>(i)] == lines->at(i - 1).left(kMaxTextLineLength));

    // Sequence file: no comment lines, no spaces around a step.
    SequenceTable sequence;
    const FileLoad s = loadSequenceFile(path, sequence);
    JDL_FUZZ_CHECK(s.ok && s.lines >= 0 && s.lines <= kMaxFileLines);
    JDL_FUZZ_CHECK(sequence[0].isEmpty());
    int steps = 0;
    for (const QString &line : *lines)
        steps += line.startsWith(QLatin1Char(';')) ? 0 : 1;
    JDL_FUZZ_CHECK(s.lines == std::min(steps, kMaxFileLines));
    for (int i = 1; i <= s.lines; ++i) {
        const QString &step = sequence[static_cast<size_t>(i)];
        JDL_FUZZ_CHECK(!step.startsWith(QLatin1Char(' ')) && !step.endsWith(QLatin1Char(' ')));
        JDL_FUZZ_CHECK(!hasLineBreak(step));
    }

    // Cycle file: at most eleven lines; each knob top is a finite number.
    CycleTable cycle;
    const FileLoad c = loadCycleFile(path, cycle);
    JDL_FUZZ_CHECK(c.ok && c.lines == std::min<int>(static_cast<int>(lines->size()), kCycleTableSize));
    for (int k = 0; k < kCycleFaderCount; ++k) {
        const double top = leadingNumber(cycle[static_cast<size_t>(k)]);
        JDL_FUZZ_CHECK(std::isfinite(top));
        JDL_FUZZ_CHECK(std::isfinite(roundHalfEven(top)));
    }
    return 0;
}
