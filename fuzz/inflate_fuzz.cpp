// The FBX reader's own inflater against zlib's: the input is taken as a zlib
// stream, which both decode. Where zlib gives the data, the inflater must
// give the same bytes for an output of exactly that size (and say "too
// short" for one byte more, "too long" for one byte less); where zlib
// refuses, the inflater must refuse too; both agree on every byte they
// wrote before stopping.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "platform/fbx/document/fbx_inflate.h"

namespace {

// Outputs up to this size are compared (an input of a few kB inflates to
// a few MB at most).
constexpr size_t kOutputLimit = size_t(1) << 22;

const char* StatusName(fbx::InflateResult::Status status) {
  switch (status) {
    case fbx::InflateResult::kOk: return "complete";
    case fbx::InflateResult::kShort: return "short";
    case fbx::InflateResult::kLong: return "too long";
    case fbx::InflateResult::kDamaged: return "damaged";
  }
  return "?";
}

}  // namespace

QVT_FUZZ_TARGET(FuzzInflate) {
  // Kept between inputs: only the bytes written are compared.
  static std::vector<uint8_t> expected(kOutputLimit + 1), got(kOutputLimit + 1);

  // zlib in one call into one buffer, as the reader inflates: a match may
  // reach back over everything written so far.
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) FuzzFail("zlib could not start");
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = expected.data();
  stream.avail_out = static_cast<uInt>(kOutputLimit);
  const int code = inflate(&stream, Z_FINISH);
  const size_t made = kOutputLimit - stream.avail_out;
  inflateEnd(&stream);

  if (code == Z_STREAM_END) {
    fbx::InflateResult r = fbx::ZlibInflate(data, size, got.data(), made);
    if (r.status != fbx::InflateResult::kOk || r.produced != made)
      FuzzFail("zlib inflated %zu bytes; the inflater said %s after %zu (%s)", made, StatusName(r.status),
               r.produced, r.fault);
    if (made > 0 && std::memcmp(got.data(), expected.data(), made) != 0)
      FuzzFail("zlib and the inflater gave different bytes (%zu of them)", made);
    r = fbx::ZlibInflate(data, size, got.data(), made + 1);
    if (r.status != fbx::InflateResult::kShort || r.produced != made)
      FuzzFail("zlib inflated %zu bytes; into %zu the inflater said %s after %zu", made, made + 1,
               StatusName(r.status), r.produced);
    if (made > 0) {
      r = fbx::ZlibInflate(data, size, got.data(), made - 1);
      if (r.status != fbx::InflateResult::kLong)
        FuzzFail("zlib inflated %zu bytes; into %zu the inflater said %s", made, made - 1, StatusName(r.status));
    }
    return 0;
  }
  // Refused by zlib (damaged, cut off, a preset dictionary), or longer than
  // the limit: never a whole stream for the inflater either.
  const fbx::InflateResult r = fbx::ZlibInflate(data, size, got.data(), kOutputLimit);
  const bool full = made == kOutputLimit;
  if (r.status == fbx::InflateResult::kOk || r.status == fbx::InflateResult::kShort ||
      (!full && r.status != fbx::InflateResult::kDamaged))
    FuzzFail("zlib refused the stream (%d, \"%s\") after %zu bytes; the inflater said %s after %zu", code,
             stream.msg ? stream.msg : "", made, StatusName(r.status), r.produced);
  const size_t both = r.produced < made ? r.produced : made;
  if (both > 0 && std::memcmp(got.data(), expected.data(), both) != 0)
    FuzzFail("before refusing, zlib and the inflater wrote different bytes (within the first %zu)", both);
  return 0;
}
