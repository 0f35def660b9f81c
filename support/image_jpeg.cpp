// JPEG through libjpeg (IJG 6b interface): baseline and progressive images
// with three colour components, and greyscale images, which the library
// turns into RGB. Output is 0xFF000000 | R << 16 | G << 8 | B per pixel.
//
// libjpeg reports a fatal error by calling error_exit, whose standard form
// ends the process. Here it jumps back to the call that started the work
// (setjmp/longjmp), which destroys the decompressor and returns 1: a corrupt
// or empty file is a failed image, not a dead program. Running out of memory
// is reported the same way and fails the image too, but is counted as a
// failure (support/memory.h), so that the export fails with it. Between setjmp and
// the jump only plain C data lives in these frames (no destructors are
// skipped); working memory comes from libjpeg's own pools, which
// jpeg_destroy_decompress releases.
#include "support/image_jpeg.h"

#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "support/image.h"
#include "support/image_file.h"
#include "support/memory.h"

namespace {

constexpr int kSourceBufferSize = 4096;
// A progressive file sends its image in scans; real encoders use about ten.
// Thousands of tiny scans make decoding take quadratic time, so a file with
// more than this many is refused as hostile.
constexpr int kMaxScans = 1000;

struct JpegSource {
  jpeg_source_mgr pub;
  int file;
  JOCTET* buffer;
  boolean startOfFile;
};

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  // The memory manager's methods as libjpeg made them (see WatchMemory).
  jpeg_memory_mgr made;
};

void JumpOnError(j_common_ptr common) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(common->err);
  std::longjmp(errors->jump, 1);
}

// libjpeg's working memory. It comes from libjpeg's own pools, and running
// out of it is an error like a damaged file's (JERR_OUT_OF_MEMORY), which
// RunDecompressor counts as a failure of the export (MemNoteFailure) rather
// than taking the image for a bad one. Each of the manager's allocating
// methods first passes the test hook of support/memory.h, failing as
// libjpeg's own allocator does when memory runs out; then the method that
// libjpeg made does the work.
const jpeg_memory_mgr& Made(j_common_ptr common) { return reinterpret_cast<JpegErrors*>(common->err)->made; }

void PassHook(j_common_ptr common) {
  if (MemTestAllocationFails(kMemTestJpeg)) ERREXIT1(common, JERR_OUT_OF_MEMORY, 0);
}

void* AllocSmall(j_common_ptr common, int pool, size_t bytes) {
  PassHook(common);
  return Made(common).alloc_small(common, pool, bytes);
}

void* AllocLarge(j_common_ptr common, int pool, size_t bytes) {
  PassHook(common);
  return Made(common).alloc_large(common, pool, bytes);
}

JSAMPARRAY AllocSampleRows(j_common_ptr common, int pool, JDIMENSION perRow, JDIMENSION rows) {
  PassHook(common);
  return Made(common).alloc_sarray(common, pool, perRow, rows);
}

JBLOCKARRAY AllocBlockRows(j_common_ptr common, int pool, JDIMENSION perRow, JDIMENSION rows) {
  PassHook(common);
  return Made(common).alloc_barray(common, pool, perRow, rows);
}

jvirt_sarray_ptr RequestSampleArray(j_common_ptr common, int pool, boolean zero, JDIMENSION perRow, JDIMENSION rows,
                                    JDIMENSION access) {
  PassHook(common);
  return Made(common).request_virt_sarray(common, pool, zero, perRow, rows, access);
}

jvirt_barray_ptr RequestBlockArray(j_common_ptr common, int pool, boolean zero, JDIMENSION perRow, JDIMENSION rows,
                                   JDIMENSION access) {
  PassHook(common);
  return Made(common).request_virt_barray(common, pool, zero, perRow, rows, access);
}

void RealizeArrays(j_common_ptr common) {
  PassHook(common);
  Made(common).realize_virt_arrays(common);
}

void WatchMemory(j_decompress_ptr decompressor, JpegErrors& errors) {
  jpeg_memory_mgr* manager = decompressor->mem;
  errors.made = *manager;
  manager->alloc_small = AllocSmall;
  manager->alloc_large = AllocLarge;
  manager->alloc_sarray = AllocSampleRows;
  manager->alloc_barray = AllocBlockRows;
  manager->request_virt_sarray = RequestSampleArray;
  manager->request_virt_barray = RequestBlockArray;
  manager->realize_virt_arrays = RealizeArrays;
}

// The reader logs nothing; warnings (such as a premature end) stay silent.
void KeepSilent(j_common_ptr) {}

void LimitScans(j_common_ptr common) {
  j_decompress_ptr decompressor = reinterpret_cast<j_decompress_ptr>(common);
  if (decompressor->input_scan_number > kMaxScans) ERREXIT(common, JERR_NOTIMPL);
}

void SkipNothing(j_decompress_ptr) {}

// Runs libjpeg over `file` from its start. With pixels null it stops after
// the decompression has started and returns the output size; otherwise it
// decodes every scanline into pixels (rows rowLength apart), expecting the
// size width x height. 0 or 1.
int RunDecompressor(int file, uint32_t* pixels, int rowLength, int* width, int* height) {
  jpeg_decompress_struct decompressor;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  std::memset(&decompressor, 0, sizeof decompressor);
  decompressor.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JumpOnError;
  errors.pub.output_message = KeepSilent;
  progress.progress_monitor = LimitScans;
  if (setjmp(errors.jump) != 0) {
    if (errors.pub.msg_code == JERR_OUT_OF_MEMORY) MemNoteFailure();
    jpeg_destroy_decompress(&decompressor);
    return 1;
  }
  jpeg_create_decompress(&decompressor);
  WatchMemory(&decompressor, errors);
  decompressor.progress = &progress;
  ImageJpegSourceAttach(&decompressor, file);
  jpeg_read_header(&decompressor, TRUE);
  // The size is checked before libjpeg sizes its buffers from it (a
  // progressive image buffers all its coefficients).
  if (ImageCheckSize(decompressor.image_width, decompressor.image_height) != 0 ||
      (decompressor.num_components != 1 && decompressor.num_components != 3)) {
    jpeg_destroy_decompress(&decompressor);
    return 1;
  }
  decompressor.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decompressor);
  const int outWidth = static_cast<int>(decompressor.output_width);
  const int outHeight = static_cast<int>(decompressor.output_height);
  if (decompressor.output_components != 3 || ImageCheckSize(outWidth, outHeight) != 0 ||
      (pixels && (outWidth != *width || outHeight != *height))) {
    jpeg_destroy_decompress(&decompressor);
    return 1;
  }
  if (!pixels) {
    *width = outWidth;
    *height = outHeight;
    jpeg_destroy_decompress(&decompressor);
    return 0;
  }
  JSAMPARRAY line = (*decompressor.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&decompressor), JPOOL_IMAGE,
      static_cast<JDIMENSION>(outWidth * 3), 1);
  while (decompressor.output_scanline < decompressor.output_height) {
    uint32_t* out = pixels + int64_t(decompressor.output_scanline) * rowLength;
    jpeg_read_scanlines(&decompressor, line, 1);
    const JSAMPLE* in = line[0];
    for (int c = 0; c < outWidth; ++c, in += 3)
      out[c] = 0xFF000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
  }
  jpeg_finish_decompress(&decompressor);
  jpeg_destroy_decompress(&decompressor);
  return 0;
}

}  // namespace

void ImageJpegSourceAttach(j_decompress_ptr decompressor, int file) {
  if (!decompressor->src) {
    JpegSource* source = static_cast<JpegSource*>((*decompressor->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(JpegSource)));
    source->buffer = static_cast<JOCTET*>((*decompressor->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, kSourceBufferSize));
    decompressor->src = &source->pub;
  }
  JpegSource* source = reinterpret_cast<JpegSource*>(decompressor->src);
  source->pub.init_source = ImageJpegSourceStart;
  source->pub.fill_input_buffer = ImageJpegSourceFill;
  source->pub.skip_input_data = ImageJpegSourceSkip;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = SkipNothing;
  source->file = file;
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
}

void ImageJpegSourceStart(j_decompress_ptr decompressor) {
  reinterpret_cast<JpegSource*>(decompressor->src)->startOfFile = TRUE;
}

boolean ImageJpegSourceFill(j_decompress_ptr decompressor) {
  JpegSource* source = reinterpret_cast<JpegSource*>(decompressor->src);
  size_t count = static_cast<size_t>(ImageFileRead(source->file, kSourceBufferSize, source->buffer));
  if (count == 0) {
    if (source->startOfFile) ERREXIT(decompressor, JERR_INPUT_EMPTY);
    WARNMS(decompressor, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    count = 2;
  }
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = count;
  source->startOfFile = FALSE;
  return TRUE;
}

void ImageJpegSourceSkip(j_decompress_ptr decompressor, long count) {
  if (count < 1) return;
  JpegSource* source = reinterpret_cast<JpegSource*>(decompressor->src);
  while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
    count -= static_cast<long>(source->pub.bytes_in_buffer);
    ImageJpegSourceFill(decompressor);
  }
  source->pub.next_input_byte += count;
  source->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

int ImageReadJpegHeader(Image* image, const char* path) {
  if (ImageLoadFile(image, path) != 0) return 1;
  int width = 0, height = 0;
  if (RunDecompressor(image->file, nullptr, 0, &width, &height) != 0) {
    ImageCloseFile(image);
    return 1;
  }
  image->width = width;
  image->height = height;
  ImageRewindFile(image);
  return 0;
}

int ImageDecodeJpeg(Image* image, uint32_t* pixels, int rowLength) {
  ImageRewindFile(image);
  int width = image->width, height = image->height;
  const int result = RunDecompressor(image->file, pixels, rowLength, &width, &height);
  ImageRewindFile(image);
  return result;
}
