// The log sink of fbx2qvt: the LogCallback that the conversion hands to the
// export core and through which the converter's own reading routines report.
//
// Each message is formatted printf-style to standard output and followed by
// one line break, then flushed, so that the lines of a conversion appear in
// order with anything else the program prints directly. A quiet run writes
// nothing through it.
#pragma once

// One message per call; the format carries no line break of its own.
void ConvLogMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The program-wide quiet flag: 0 at program start; the entry sets it to 1 when
// "-q" is among its arguments. Nothing else changes it.
void ConvSetQuiet(int quiet);
int ConvIsQuiet();
