// Ini files: header lines holding a section name in square brackets, each
// followed by key lines key=value. The parameters file of both front ends
// and the converter's dialog settings are such files.
//
// How the readers see a line (lines of up to 299 characters; the rest of a
// longer line reads as a line of its own): trailing blanks (space, tab,
// carriage return, line feed) are removed, the line is cut at its first ';'
// (comment), leading spaces and tabs are skipped, and an empty line is passed
// over. A header starts with '[' and holds a ']'; it belongs to a section
// when it begins with "[section]" without regard to case (anything may
// follow the ']'). A key line holds '=': key = the text before the first '='
// without trailing blanks (compared without regard to case), value = the
// text after it without leading or trailing blanks.
//
// A key is searched from the first header of its section up to the next
// header: a key before it, or in a later repeat of the section, is not found.
// Reading goes through FileOpen (disk, .pkz packages, cipher trailer); every
// call opens, scans and closes the file. Single-threaded; nothing is logged.
#pragma once

// 0 and the value in out (at most outSize - 1 characters, terminated); 1 when
// the file cannot be loaded or the key is not in the section (out untouched).
int IniReadString(const char* path, const char* section, const char* key, char* out, int outSize);
// The value read as a float with '.' as the decimal point whatever the
// process locale (no number gives 0 with result 0); 1 as above (out untouched).
int IniReadFloat(const char* path, const char* section, const char* key, float* out);
// The value read as a base-10 integer (no number gives 0 with result 0); 1 as
// above (out untouched).
int IniReadInt(const char* path, const char* section, const char* key, int* out);

// Sets key=value in the first occurrence of section of the disk file at path,
// creating the file or the section when missing, and rewrites the whole file
// in a normal form: every header preceded by one empty line, key lines
// without blanks around '=', comments of key lines moved to column 61, no
// blank, comment-only or malformed lines. A key missing from its section is
// added right before the next header. Writing the same key twice gives the
// same file as writing it once.
// The new content goes to a temporary file of its own beside path
// (support/temp_file.h) and is renamed over the file only when all of it was
// written: 0. On any failure (the old file cannot be read, the
// new one cannot be written) returns 1 and the file is left as it was.
int IniWriteString(const char* path, const char* section, const char* key, const char* value);

// First character that is not a space or tab; null when there is none (empty
// or blank text) or for null.
const char* IniSkipBlanks(const char* text);
// Start of the trailing run of spaces, tabs, carriage returns and line feeds
// (the terminator when there is none); null when text is empty, entirely
// blank, or null.
char* IniTrimEnd(char* text);
