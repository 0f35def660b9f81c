// Helpers for the FBX reader tests: a binary writer that re-encodes a
// document (to make big-endian, 64-bit, compressed and damaged files from the
// real fixtures), file loading and a dump filter.
#pragma once

#include "platform/fbx/fbx_document.h"
#include "platform/fbx/fbx_graph.h"

#include <cstdint>
#include <string>
#include <vector>

struct FbxWriteOptions {
  int version = 7400;       // 7500 and later write 64-bit record offsets
  bool bigEndian = false;
  bool compress = false;    // zlib arrays
};

// Encodes doc.root's children as a binary FBX file.
std::vector<uint8_t> FbxWriteBinary(const fbx::Document& doc, const FbxWriteOptions& options);

std::vector<uint8_t> FbxReadBytes(const std::string& path);
std::string FbxTestPath(const char* name);  // tests/data/fbx/<name>

// Graph dump without the lines that differ between two saves of the same
// scene (file names, dates, MotionBuilder's blind data).
std::string FbxComparableDump(const fbx::Graph& graph);
