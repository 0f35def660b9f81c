// The log sink of fbx2qvt: the LogCallback that the conversion hands to the
// export core and through which the converter's own reading routines report.
//
// Each message is formatted printf-style to standard output and followed by
// one line break, then flushed, so that the lines of a conversion appear in
// order with anything else the program prints directly. A quiet run writes
// nothing through it.
//
// Text of the message that is not printable is written escaped as \xNN (two
// hexadecimal digits per byte): control characters, DEL and bytes that are
// not part of well-formed UTF-8. Names and paths read from a damaged file
// therefore never put raw bytes on the terminal; well-formed UTF-8 (names in
// any language) is written as it is.
//
// Logging never throws: a line of up to 1023 formatted bytes takes no
// memory, so that the lines after an output file was put in place cannot
// fail the conversion; a longer one takes a block through the checked path
// (support/memory.h) and, without it (counted there), is written cut to
// 1023 bytes.
#pragma once

#include <string>

// One message per call; the format carries no line break of its own.
void ConvLogMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The line that explains a failed conversion (the one behind exit code 2):
// logged like any message and, in a quiet run, written to standard error
// instead, so that a quiet run never fails without a word.
void ConvLogFailure(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The program-wide quiet flag: 0 at program start; the entry sets it to 1 when
// "-q" is among its arguments. Nothing else changes it.
void ConvSetQuiet(int quiet);
int ConvIsQuiet();

// text with every byte that is not printable ASCII or part of a well-formed
// UTF-8 sequence written as \xNN.
std::string ConvEscapeText(const std::string& text);
