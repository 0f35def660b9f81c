// Output files of the export core: the one way every writer (mesh, animation,
// windshield, track map, collision) puts a file on disk.
//
// A file is written to a temporary file beside its target, a fresh name of
// its own ("<target>.<8 hex digits>.tmp", support/temp_file.h), and renamed
// over the target only when every byte was written and the file closed
// without error. A file that already has a temporary name is never touched. A failure logs one "ERROR: ..." line naming the target
// through the writer's LogCallback and returns 1; an older file of the target's
// name is left untouched and the temporary file is removed.
//
// Values are written little-endian whatever the host; names are written
// NUL-terminated and zero-padded to their field, never with whatever follows
// the terminator in memory. Every NaN is written as the one quiet NaN
// 0x7FC00000 (OutputFloatBits), so that a scene with non-finite numbers gives
// the same bytes in every build.
//
// Usage:
//   char name[kOutputNameMax + 1];
//   if (OutputFormName(name, outputPath, "wss", log) != 0) return 1;
//   OutputFile file;
//   if (OutputFileOpen(file, name, log) != 0) return 1;
//   OutputWriteI32(file, count); ...
//   return OutputFileClose(file);
//
// Every LogCallback argument may be null: nothing is logged then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/scene.h"
#include "support/temp_file.h"

// Longest output file name, in characters, terminator not counted.
constexpr int kOutputNameMax = 260;

// Forms the name of an output file from an export's output path: the path's
// drive, folder and base name followed by '.' and extension (given without its
// dot, in lower case, e.g. "wss"): the "%s%s%s.wss" of the writers.
// The path's own extension is the file name's text from its last '.' (the
// file name starts after the last '/', '\' or the drive's ':'). When it is not
// "." + extension compared without regard to case (no extension counts as
// different), "WARNING:: extension corrected" is logged; 'track.WSS' therefore
// gives 'track.wss' silently, 'track' and 'track.bin' give it with the warning.
// Returns 0; 1 when the name would be longer than kOutputNameMax characters
// ("ERROR: ..." logged, name empty; nothing else logged).
int OutputFormName(char (&name)[kOutputNameMax + 1], const char* path, const char* extension,
                   LogCallback log);

// An output file being written. Plain record; treat the fields as read-only.
struct OutputFile {
  FILE* stream;            // the open temporary file; null when none is open
  int failed;              // a write failed: later writes do nothing, close fails
  int error;               // errno of the first failure (0 when unknown)
  LogCallback log;
  char target[kOutputNameMax + 1];
  char temporary[kOutputNameMax + kTempFileSuffixLength + 1];
  uint64_t written;        // bytes written so far: the file position of the next write
  uint64_t memFailures;    // MemFailureCount when the file or its export run began
};

// Export runs. Memory that runs out anywhere in an export (MemFailureCount
// moves, support/memory.h) fails the export: no output file closed after it
// is put in place. A front end begins a run before it reads its scene, so
// that a failure while reading counts too; runs nest (only the outermost
// takes the count). A file opened outside any run compares with the count
// at its opening. One export at a time per process.
void OutputRunBegin();
// Ends the innermost run. Returns 1 when memory ran out since the outermost
// run began, else 0.
int OutputRunEnd();
// Output files put in place (renamed over their targets) since the outermost
// run began; 0 outside a run. A boundary that caught an exception tells by
// it whether its export's file was put in place before: then the export
// succeeded, whatever failed after.
int OutputRunFilesPlaced();
// Closes and removes the temporary file of every output file still open: for
// a boundary that caught an exception, whose writer never got to close its
// file. Nothing is logged; the targets stay as they were.
void OutputDiscardOpenFiles();

// Creates the temporary file for binary writing under a fresh name beside the
// target (created exclusively: the writes never follow a link, and nothing
// that was there before is removed). Returns 0; 1 with "ERROR: ..." logged when
// target is too long or the file cannot be created. After a failure the record
// holds no stream and OutputFileClose returns 1 without logging again.
int OutputFileOpen(OutputFile& file, const char* target, LogCallback log);

// The 32 bits a float is written with: its own, except that every NaN becomes
// 0x7FC00000. The sign and payload of a NaN that arithmetic makes depend on
// the order in which the compiler put an operation's operands (x86 passes on
// the first operand's NaN), which differs between builds of the same source;
// infinities, zeros of either sign and every finite value keep their bits.
// Whatever sums or digests the written values (the track code) uses these
// bits too.
constexpr uint32_t kOutputNaNBits = 0x7FC00000u;
uint32_t OutputFloatBits(float value);

// Appends to the file. After a failed write (or on a file that is not open)
// they do nothing; the failure is reported once, by OutputFileClose.
void OutputWriteBytes(OutputFile& file, const void* data, size_t size);
void OutputWriteI32(OutputFile& file, int32_t value);
void OutputWriteU32(OutputFile& file, uint32_t value);
void OutputWriteF32(OutputFile& file, float value);
// count values of 4 bytes each (count <= 0 writes nothing).
void OutputWriteI32s(OutputFile& file, const int32_t* values, int count);
void OutputWriteF32s(OutputFile& file, const float* values, int count);
// Exactly fieldSize bytes: name cut to fieldSize - 1 characters, a NUL, then
// zeros. A null name writes a field of zeros.
void OutputWriteName(OutputFile& file, const char* name, int fieldSize);

// Closes the temporary file and, when everything was written and memory has
// not run out since the file's run began, renames it over the target
// (replacing an older file): result 0. Otherwise logs
// "ERROR: cannot write output file <target> (<reason>)" (the reason "out of
// memory during the export" for the latter), removes the temporary file,
// leaves the target as it was and returns 1. The record is closed either
// way.
int OutputFileClose(OutputFile& file);

// Abandons the file without logging: removes the temporary file and leaves the
// target as it was. For a writer that gives up for a reason of its own (which
// it logs itself).
void OutputFileDiscard(OutputFile& file);
