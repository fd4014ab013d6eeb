#pragma once
// Text and number helpers. Numbers never depend on the process locale: the
// decimal separator is always ".".

#include <QString>
#include <cstdint>

// Field separator of GIP; "^" in the whole program.
extern QString GIPSeparator;

// Field n (1-based) of a "^"-separated text; empty when there are fewer fields.
QString GIP(const QString& text, int n);
// Field n of a text split at the given separator.
QString Giz(const QString& text, int n, const QString& separator);

// Text to 32-bit float: empty gives 0, the first "," counts as ".".
// Raises EError "s2f: <text> <message>" on a text that is no number.
float s2f(const QString& text);
// The value formatted as "%4.<decimals>f", trimmed, with "." as separator.
QString f2s(int decimals, double value);
// Integer value of a text; 0 for an empty or invalid text.
int SafeStrToInt(const QString& text);
// Integer value, or `def` for an empty or invalid text. Accepts an optional
// sign and "$" or "0x" hexadecimal, like the settings file always did.
int64_t StrToInt64Def(const QString& text, int64_t def);
int StrToIntDef(const QString& text, int def);
// "0" for 0 or less, "1" up to 1024 bytes, otherwise whole kilobytes.
QString KbText(int64_t bytes);

// Shortest text that reads back to the same double / float ("0.1", "1e-07").
QString FloatToText(double value);
QString SingleToText(float value);
// Strict parse of a decimal number with "." (or one ","); false when invalid.
bool TextToFloat(const QString& text, double& out);

// Bar interval codes: n >= 1 minutes, -1 day, -2 week, -3 month.
QString IntervalNameRu(int code);
QString IntervalNameEn(int code);
int ParseInterval(const QString& text);
