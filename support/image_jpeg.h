// The JPEG data source: libjpeg reads an image's loaded file through the file
// layer, 4096 bytes at a time. Installed by ImageJpegSourceAttach; libjpeg
// calls the other three.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

// Installs the source on `decompressor` (once: a decompressor that already
// has a source keeps its record and buffer, from libjpeg's permanent pool)
// and points it at the start of file `file`, nothing buffered.
void ImageJpegSourceAttach(j_decompress_ptr decompressor, int file);
// Marks the start of the file.
void ImageJpegSourceStart(j_decompress_ptr decompressor);
// Reads up to 4096 bytes. Nothing left: at the start of the file a fatal
// input-empty error, later a premature-end warning and a supplied end-of-image
// marker (0xFF 0xD9), so truncated data decodes as far as it goes.
boolean ImageJpegSourceFill(j_decompress_ptr decompressor);
// Skips count bytes (nothing for a count below 1), refilling as needed.
void ImageJpegSourceSkip(j_decompress_ptr decompressor, long count);
