/*
 * Builds ZIP archives in memory from a list of members. ZipBuild writes each member's local header
 * and data, then a central directory header for each member that points back to its local header,
 * then the end record with the entry count and the directory's size and start. It returns the
 * offset of every header, so callers can overwrite fields later with PutLe16 or PutLe32. Members
 * with method 8 are packed with DeflateRaw, and the CRC is always taken over the uncompressed
 * content.
 */
#include "zip_util.h"

#include <zlib.h>

namespace {

// Appends the low 16 bits little-endian, so 0x1234 becomes byte 0x34 followed by byte 0x12.
void Add16(std::string& b, std::uint32_t v) {
  b += static_cast<char>(v & 255);
  b += static_cast<char>((v >> 8) & 255);
}
void Add32(std::string& b, std::uint32_t v) {
  Add16(b, v & 0xffff);
  Add16(b, v >> 16);
}

}  // namespace

// Overwrites two existing bytes in place; offset + 1 must already lie inside bytes.
void PutLe16(std::string& bytes, size_t offset, std::uint32_t value) {
  bytes[offset] = static_cast<char>(value & 255);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 255);
}

void PutLe32(std::string& bytes, size_t offset, std::uint32_t value) {
  PutLe16(bytes, offset, value & 0xffff);
  PutLe16(bytes, offset + 2, value >> 16);
}

std::string DeflateRaw(const std::string& data) {
  z_stream z = {};
  // Window bits -15 produce raw deflate with no zlib header or trailer. Sizing the output by
  // deflateBound lets the single Z_FINISH call finish, and total_out then trims the buffer.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

ZipArchive ZipBuild(const std::vector<ZipMember>& members) {
  ZipArchive zip;
  std::vector<std::string> packed;
  std::vector<std::uint32_t> crcs;
  for (const ZipMember& m : members) {
    // Any method other than 8 stores the content unchanged but still writes that method number
    // into the headers.
    std::string data = m.method == 8 ? DeflateRaw(m.content) : m.content;
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(m.content.data()), static_cast<uInt>(m.content.size())));
    // The offset is recorded before the signature is appended, so it points at the signature.
    zip.localOffsets.push_back(zip.bytes.size());
    std::string& b = zip.bytes;
    Add32(b, 0x04034b50);
    Add16(b, 20);
    Add16(b, 0);
    Add16(b, static_cast<std::uint32_t>(m.method));
    Add32(b, 0);  // time and date
    Add32(b, crc);
    Add32(b, static_cast<std::uint32_t>(data.size()));
    Add32(b, static_cast<std::uint32_t>(m.content.size()));
    Add16(b, static_cast<std::uint32_t>(m.name.size()));
    Add16(b, 0);
    b += m.name;
    b += data;
    // Kept so that each directory header repeats the same packed size and CRC as its local header.
    packed.push_back(data);
    crcs.push_back(crc);
  }
  // One stored member named "a" with content "x" gives a 30 + 1 + 1 = 32-byte local part and a 46
  // + 1 = 47-byte directory header, so directoryStart is 32 and endOffset is 79.
  size_t directoryStart = zip.bytes.size();
  for (size_t k = 0; k < members.size(); ++k) {
    const ZipMember& m = members[k];
    zip.directoryOffsets.push_back(zip.bytes.size());
    std::string& b = zip.bytes;
    Add32(b, 0x02014b50);
    Add16(b, 20);
    Add16(b, 20);
    Add16(b, 0);
    Add16(b, static_cast<std::uint32_t>(m.method));
    Add32(b, 0);
    Add32(b, crcs[k]);
    Add32(b, static_cast<std::uint32_t>(packed[k].size()));
    Add32(b, static_cast<std::uint32_t>(m.content.size()));
    Add16(b, static_cast<std::uint32_t>(m.name.size()));
    Add16(b, 0);  // extra
    Add16(b, 0);  // comment
    Add16(b, 0);  // disk
    Add16(b, 0);  // internal attributes
    Add32(b, 0);  // external attributes
    Add32(b, static_cast<std::uint32_t>(zip.localOffsets[k]));
    b += m.name;
  }
  zip.endOffset = zip.bytes.size();
  std::string& b = zip.bytes;
  // Disk numbers are 0, the entry count is written twice (this disk and total), and the trailing
  // zero is the comment length.
  Add32(b, 0x06054b50);
  Add16(b, 0);
  Add16(b, 0);
  Add16(b, static_cast<std::uint32_t>(members.size()));
  Add16(b, static_cast<std::uint32_t>(members.size()));
  Add32(b, static_cast<std::uint32_t>(zip.endOffset - directoryStart));
  Add32(b, static_cast<std::uint32_t>(directoryStart));
  Add16(b, 0);
  return zip;
}
