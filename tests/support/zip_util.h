// A small ZIP writer for package tests: well-formed archives whose fields the
// tests then damage at the offsets it reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipMember {
  std::string name;
  std::string content;
  int method = 8;  // 0 stored, 8 deflated (raw, level 9); others store the bytes as they are
};

struct ZipArchive {
  std::string bytes;
  std::vector<size_t> localOffsets;      // local header of each member
  std::vector<size_t> directoryOffsets;  // central directory header of each member
  size_t endOffset = 0;                  // end of central directory record
};

ZipArchive ZipBuild(const std::vector<ZipMember>& members);

void PutLe16(std::string& bytes, size_t offset, std::uint32_t value);
void PutLe32(std::string& bytes, size_t offset, std::uint32_t value);
// Raw deflate (window bits -15) of data.
std::string DeflateRaw(const std::string& data);
