// Numbers in text files, read the same whatever the process locale: floats
// always with '.' as the decimal point ("C" numeric locale), integers in base
// 10. Both follow the C runtime's conversions: leading blanks skipped, an
// optional sign, the longest number that follows; no number gives 0.
#pragma once

double NumTextToDouble(const char* text);
// The same, and *end points just after the number (at text when there is
// none), as strtod's end pointer: for reading several numbers in a row.
double NumTextToDoubleEnd(const char* text, const char** end);
// Values beyond the int range are clamped to it.
int NumTextToInt(const char* text);
