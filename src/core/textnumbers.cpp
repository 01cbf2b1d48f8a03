#include "core/textnumbers.h"

#include <QLocale>
#include <cmath>
#include <cfenv>

namespace jdl {

double leadingNumber(const QString &text)
{
    // The characters of the number are gathered on the stack; only a text
    // longer than the buffer (never a line of an animation file in practice)
    // takes room on the heap. The animation player reads a line per tick.
    char local[64];
    QByteArray spill;
    char *out = local;
    if (text.size() >= static_cast<qsizetype>(sizeof local)) {
        spill.resize(text.size() + 1);
        out = spill.data();
    }
    qsizetype length = 0;
    auto append = [&](char c) { out[length++] = c; };
    bool seenSign = false, seenDigit = false, seenPoint = false;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && !seenSign && !seenDigit && !seenPoint) {
            seenSign = true;
            append(char(c.unicode()));
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            seenDigit = true;
            append(char(c.unicode()));
        } else if (c == QLatin1Char('.') && !seenPoint) {
            seenPoint = true;
            append('.');
        } else {
            break;
        }
    }
    if (!seenDigit)
        return 0.0;
    out[length] = '\0';
    const double v = std::strtod(out, nullptr);
    return std::isfinite(v) ? v : 0.0;
}

double roundHalfEven(double value)
{
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(saved);
    return r;
}

QLocale interfaceLocale()
{
    QLocale french(QLocale::French, QLocale::France);
    french.setNumberOptions(QLocale::OmitGroupSeparator);
    return french;
}

QString formatNumber(double value)
{
    const QLocale locale = interfaceLocale();
    if (value == 0.0)
        value = 0.0; // no "-0"
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

bool parseLocaleNumber(const QString &text, double *value)
{
    QLocale locale = interfaceLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = locale.toDouble(text.trimmed(), &ok);
    if (!ok)
        v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace jdl
