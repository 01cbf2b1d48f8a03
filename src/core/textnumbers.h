#pragma once

#include <QLocale>
#include <QString>

namespace jdl {

// The number at the start of a text, as the console reads every number the
// user types or a file holds: blanks anywhere are ignored, then an optional
// sign, digits and an optional decimal part after a point "." are taken;
// reading stops at the first character that does not fit. No number gives 0.
// "70,5" reads as 70, " 1 2" as 12, "abc" as 0.
double leadingNumber(const QString &text);

// Rounds to the nearest whole number, a half going to the even neighbour
// (127.5 -> 128, 126.5 -> 126).
double roundHalfEven(double value);

// The interface's language for numbers: French (France), whatever the
// user's locale, without group separators. Every number shown to the user
// is written with it.
QLocale interfaceLocale();

// A number as shown to the user: plain decimal, no trailing zeros, no group
// separator, the interface's decimal comma (62.5 -> "62,5").
QString formatNumber(double value);

// A number written the interface's way ("23,5"); also accepts the C form
// ("23.5"). Returns false when the text is not a number.
bool parseLocaleNumber(const QString &text, double *value);

} // namespace jdl
