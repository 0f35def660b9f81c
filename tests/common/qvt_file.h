// A reader of .qvt mesh files for tests, written apart from the exporter's own
// reader so that a fault shared by writer and reader cannot hide: it parses
// every field of a file (plain or with appended parts), inflates every
// texture blob, and checks the structure beyond the layout: index triples,
// batch, object and part ranges, parents and children, bitmap references,
// influence counts and the trailer.
//
// Usage:
//   QvtFile file;
//   std::string problem = QvtRead(ReadFileBytes(path), file);
//   ASSERT_EQ(problem, "");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QvtMaterial {
  uint32_t flags;
  float color1[3];
  float color2[3];
  uint32_t reserved[4];
  int32_t diffuse, opacity, specular;   // 1-based into the bitmaps, 0 none
};

struct QvtBatch {
  uint32_t flags;
  int32_t material, firstTriangle, triangleCount, firstVertex, vertexCount;
};

struct QvtSkin {
  float bindPosition[3], bindNormal[3], bindTangent[3], bindTangentSign;
  int32_t count;
  int32_t bones[10];
  float weights[10];
};

struct QvtShapeSet {
  int32_t frameCount;
  std::vector<float> positions, normals, tangents, keyTimes;
};

struct QvtObject {
  uint64_t offset = 0, size = 0;   // where the record is in the file and its length
  std::string name;
  uint32_t flags = 0;
  float local[16], inverseBind[16];
  int32_t parent = 0;
  std::vector<int32_t> children;
  std::vector<QvtBatch> batches;
  int32_t vertexCount = 0, firstVertex = 0;
  std::vector<QvtSkin> skins;
  std::vector<QvtShapeSet> shapeSets;
  float boundsMin[3], boundsMax[3];
};

struct QvtBody {
  uint64_t offset = 0, size = 0;
  float boundsMin[3], boundsMax[3];
  std::vector<QvtMaterial> materials;
  int32_t vertexCount = 0;
  std::vector<float> positions, uv1, uv2, colors, normals, tangents;
  std::vector<int32_t> indices;   // 3 per triangle
  std::vector<QvtObject> objects;
};

struct QvtLayer {
  std::string name;
  uint32_t flags = 0;
  int32_t width = 0, height = 0;
  int32_t frameCount = 0;
  bool hasImage = false;
  uint32_t shaderKind = 0;
};

struct QvtBitmap {
  uint64_t offset = 0, size = 0;
  std::string name;
  uint32_t flags = 0;
  int32_t width = 0, height = 0;
  unsigned char digest[16];
  int32_t frameCount = 0;
  std::vector<unsigned char> pixels;   // the image unpacked, 4 bytes a pixel
  uint32_t shaderKind = 0;             // 0, 1 or 2
  uint32_t shaderFlags = 0;            // the ShaderBlock flags the block stands for
  std::vector<QvtLayer> layers;
};

struct QvtPart {
  std::string name;
  uint32_t position = 0;
  QvtBody body;
};

struct QvtFile {
  QvtBody part0;
  uint64_t bitmapOffset = 0;
  std::vector<QvtBitmap> bitmaps;
  bool appended = false;               // has the "EXT" trailer
  uint32_t trailerSize = 0;
  std::vector<QvtPart> parts;          // parts 1 .. N
};

// Parses and checks; returns "" for a well-formed file, else the first problem
// found (with its file offset).
std::string QvtRead(const std::vector<unsigned char>& bytes, QvtFile& file);

// The same for a file on disk.
std::string QvtReadFile(const std::string& path, QvtFile& file);

// Pieces that other files share with the mesh file, for their readers: a
// 56-byte material record, a bitmap record with its shader block and layers,
// and a blob field (u32 byte count, then the blob, inflated and checked to
// hold width x height pixels of the code; present says whether the count was
// not 0). Faults go to the cursor.
struct ByteCursor;
void QvtReadMaterial(ByteCursor& cursor, QvtMaterial& material);
void QvtReadBitmap(ByteCursor& cursor, QvtBitmap& bitmap);
std::vector<unsigned char> QvtReadBlob(ByteCursor& cursor, int32_t width, int32_t height, int code,
                                       bool* present = nullptr);
