// Grass: the track map's 3D grass.
//
// A surface is grass when the texture of its material has a grass side file
// (.grs) next to its image. The builder gathers the triangles of each grass
// type, trims a band along the border of every grass patch, cuts the rest into
// pieces of at most 4 square units, gives every piece two random seeds, puts
// the pieces of each type into a bounding-volume tree and loads the type's
// images. The map file writer stores the result (the GrassRecord below).
//
// Grass side file (block configuration file, keys at the top level; a missing
// key reads as 0 or as an empty name):
//   max_density, height, height_diff, width, width_diff   floats
//   texture, colormap, densitymap   image file names, relative to the side
//                                   file's folder
// It is named "%s%s.grs" from the folder and the base name of the bitmap's
// source path, the base name cut at its FIRST '.' (PathGetBaseName): the
// texture grass01.tga has the side file grass01.grs, and so has grass01.v2.tga.
//
// Units and space: positions are world space in scene units, as the map export
// leaves its objects (baked, identity matrices); areas are in square units.
// Everything here runs on the calling thread but the tree over the pieces
// (support/bvh.h builds a large one on the thread pool, the same tree as on
// one thread), and gives the same bytes on every platform and build: the
// seeds come from a fixed generator started afresh by every build, and the
// searches that are done with hashes and trees give
// exactly the results of the plain pairwise searches they replace.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bitmap/bitmap_load.h"
#include "core/scene.h"
#include "support/geometry.h"

// --- The grass record of a scene (written to the map file) ----------------

// One finished piece: corners in world space, texture coordinates of the
// type's UV set, and two seeds in 0 .. 2147483646.
struct GrassTriangle {
  Vec3 corners[3];
  float u[3];  // u of corners 0, 1, 2
  float v[3];  // v of corners 0, 1, 2
  int seed1;
  int seed2;
};

// A node of a type's tree: the box of its pieces, children as 1-based node
// numbers (0 for none), and the run of its pieces in GrassType::triangles
// (triangleCount 0 for inner nodes).
struct GrassNode {
  Vec3 min;
  Vec3 max;
  int child1;
  int child2;
  int firstTriangle;
  int triangleCount;
};

// One grass type. Pixel arrays are null and their sizes 0 when the image could
// not be read. Arrays are MemAlloc blocks owned by the record (GrassFree).
struct GrassType {
  int triangleCount;
  GrassTriangle* triangles;  // in tree order
  int nodeCount;
  GrassNode* nodes;          // node n (1-based) is nodes[n - 1]; the root is node 1
  float maxDensity;          // the side file's five values
  float height;
  float heightDiff;
  float width;
  float widthDiff;
  int textureWidth;
  int textureHeight;
  uint8_t* texturePixels;    // R, G, B, A per texel, bottom row first
  int colormapWidth;
  int colormapHeight;
  uint8_t* colormapPixels;   // R, G, B, A per texel, bottom row first
  int densityWidth;
  int densityHeight;
  uint8_t* densityPixels;    // the image's alpha, one byte per texel, bottom row first
};

// The scene's grass: a type count and the types in the order they were met.
struct GrassRecord {
  int typeCount;
  GrassType* types;
};

// --- Working records of the build ------------------------------------------

struct GrassCorner {
  float x, y, z;  // world space
  float u, v;
};

// A grass triangle while it is cut: three corners with their texture
// coordinates.
struct GrassPiece {
  GrassCorner corners[3];
};

// One distinct grass type while building.
struct GrassTypeInfo {
  char bitmapName[kNameSize];   // the bitmap whose side file made the entry
  float maxDensity;
  float height;
  float heightDiff;
  float width;
  float widthDiff;
  char texturePath[kPathSize];  // side file's folder + the key's value
  char colormapPath[kPathSize];
  char densityPath[kPathSize];
  std::vector<GrassPiece> patches;  // the source triangles of this type
  std::vector<GrassPiece> pieces;   // the final pieces
};

// The band along one border edge of the grass patches: the part of the
// triangle within `depth` of the edge and between the edge's two ends, with no
// limit along the triangle's normal. A point is in the band when its distance
// (PlaneDistance) to each of the four planes is at most 0.
struct GrassBorderBand {
  int vertex1;       // the edge's vertices in the welded patch mesh
  int vertex2;
  Vec3 start;        // position of vertex1
  Vec3 end;          // position of vertex2
  Vec3 normal;       // N, the triangle's unit normal
  Vec3 direction;    // H, the edge's unit direction
  Plane planes[4];   // the edge (normal -S), depth inside (S), start (-H), end (H); S = H x N
  int type;          // grass type index of the triangle
};

// --- Constants ---------------------------------------------------------------

constexpr float kGrassWeldDistance = 0.001f;         // patch mesh weld
constexpr double kGrassValueTolerance = 1e-4;        // side files with values this close share a type
constexpr double kGrassMinPieceArea = 1e-4;          // smaller pieces are dropped
constexpr float kGrassMaxPieceArea = 4.0f;           // larger pieces are split
constexpr int kGrassMaxPiecesPerPatch = 1000;        // pieces one patch triangle may be cut into
// Final pieces a grass type, and all types of a scene, may have. A piece
// costs about 440 bytes at the peak of the build (the pieces, the tree and
// the finished triangles) and 68 bytes in the map file; 2^21 pieces of 2 to 4
// square units are 4 to 8 square km of grass of one type, many times the
// verges of any circuit, and the scene's 2^22 keep the build under about
// 2 GB and the grass under 300 MB of the map.
constexpr int64_t kGrassMaxPiecesPerType = int64_t{1} << 21;
constexpr int64_t kGrassMaxPiecesPerScene = int64_t{1} << 22;
// Ranges of a side file's values. The sizes (height, width and their
// variations) are of blades in scene units, metres once the export has scaled
// the scene: a blade more than 10 m tall or wide is no grass, and the border
// band (half the width and a quarter of its variation deep) must stay near its
// edge, or every band would reach every patch triangle and trim the patches
// away. The density is passed to the map file; 10000 a square unit is far
// beyond any blade count a renderer draws.
constexpr float kGrassMaxSize = 10.0f;
constexpr float kGrassMaxDensity = 10000.0f;
constexpr uint32_t kGrassSeedStart = 12345;          // generator state at the start of a build
constexpr uint32_t kGrassRandomMultiplier = 1103515245;
constexpr uint32_t kGrassRandomIncrement = 12345;
constexpr uint32_t kGrassSeedModulus = 2147483647;

// How the build searches. The indexed searches (a hash of the side files read
// per bitmap and of the names, a hash of the patch mesh's edges, a tree that
// picks the border bands near each patch triangle) give exactly the results
// of the literal ones (every lookup reads the side file again, every edge is
// compared with every other, every patch triangle meets every band); the
// literal ones are kept for the tests that hold the indexed ones to them.
constexpr int kGrassSearchIndexed = 0;
constexpr int kGrassSearchLiteral = 1;

// --- The build ---------------------------------------------------------------

// Fills the grass record from the scene's objects (world space), materials
// and bitmaps; what the record held before is freed first. A triangle is grass
// when GrassLoadType of its material's diffuse bitmap gives a type (its
// corners then take UV set 1), else when that of the opacity bitmap does (UV
// set 2). Triangles whose corners or material lie outside their tables are not
// grass. Logs a "WARNING: " for a side file that cannot be used, a patch
// triangle cut into too many pieces, a type or scene over its budget of
// pieces (GrassBuildWithBudget) and an image that opens but cannot be copied
// (that image is left out, 0 x 0, and its type kept). The images of one build
// share a budget of pixels (GrassBudget::pixels), checked from each image's
// header before it is decoded: an image that would pass it is left out like
// one that does not open, with "ERROR: grass image %s (%d x %d) is not
// loaded: the grass images of this map would pass %lld pixels". Returns 0.
int GrassBuild(GrassRecord& grass, const ExportObject* objects, int objectCount,
               const Material* materials, int materialCount, const Bitmap* bitmaps, int bitmapCount);
// GrassBuild with the searches chosen (kGrassSearch*); the same bytes either way.
int GrassBuildWithSearch(GrassRecord& grass, const ExportObject* objects, int objectCount,
                         const Material* materials, int materialCount, const Bitmap* bitmaps,
                         int bitmapCount, int search);

// The most final pieces a type and the whole scene may have, and the most
// pixels the grass images of one build may hold (the textures' budget, for
// the same reasons: a map's grass images are a few small ones; each image,
// its colour map and its density map counts, also when several types name
// one file).
struct GrassBudget {
  int64_t piecesPerType = kGrassMaxPiecesPerType;
  int64_t piecesPerScene = kGrassMaxPiecesPerScene;
  int64_t pixels = kBitmapPixelBudget;
};
// GrassBuildWithSearch within a budget (the tests lower it). Before a piece
// is kept or split, the build checks that the type and the scene have room
// for one more piece; when one has not, the pieces made so far are kept, the
// rest of that type's patches (or of the scene's, for the scene's budget) are
// left out and one "WARNING: " is logged for the type.
int GrassBuildWithBudget(GrassRecord& grass, const ExportObject* objects, int objectCount,
                         const Material* materials, int materialCount, const Bitmap* bitmaps,
                         int bitmapCount, int search, const GrassBudget& budget);
// Frees every array of the record and zero-fills it. Safe on a zero record.
void GrassFree(GrassRecord& grass);

// --- Steps of the build, exposed for the tests ----------------------------

// Reads the grass side file of the bitmap into info's name, values and paths
// (lists untouched): 0 read; 1 no readable side file; 2 refused: because its
// path or an image path would be longer than kPathSize - 1 characters (a
// "WARNING: " names the side file; nothing is cut or overrun), because a value
// lies outside its range ("WARNING: grass side file <path> is not used: its
// <key> <value> is outside 0 to <limit>": max_density 0 to kGrassMaxDensity,
// height, height_diff, width and width_diff 0 to kGrassMaxSize; NaN lies
// outside every range), or because the side file is larger than
// kSideFileMaxBytes (an "ERROR: " names it). The bitmap is then not grass.
int GrassReadSideFile(const Bitmap& bitmap, GrassTypeInfo& info);

// The grass type of the 1-based bitmap index, as an index into types, or -1
// for none (index 0 or below or beyond bitmapCount, or no usable side file).
// The first entry whose bitmap name equals the bitmap's (without regard to
// case) is returned as it is. Otherwise the side file is read; an entry whose
// five values are each within 1e-4 of the file's (absolute difference in
// double precision, at most 1e-4) and whose texture path is the same (without
// regard to case) is returned; else a new entry is appended. The literal
// method: every call that misses on the name reads the side file again.
int GrassLoadType(std::vector<GrassTypeInfo>& types, int bitmapIndex, const Bitmap* bitmaps,
                  int bitmapCount);

// GrassLoadType with every side file read at most once per build: the same
// answers for every sequence of calls (a side file is taken not to change
// during a build). One lookup serves one types list, which only it appends to.
class GrassTypeLookup {
 public:
  GrassTypeLookup(const Bitmap* bitmaps, int bitmapCount);
  ~GrassTypeLookup();
  GrassTypeLookup(const GrassTypeLookup&) = delete;
  GrassTypeLookup& operator=(const GrassTypeLookup&) = delete;
  int Find(std::vector<GrassTypeInfo>& types, int bitmapIndex);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The border bands of all patch triangles (types in order, patches in order):
// the triangles form one mesh with three vertices of their own each, welded
// with kGrassWeldDistance (the scene clean-up's vertex weld, SceneWeldIndices);
// an edge (corners 0-1, 1-2, 2-0) is a border edge when no other triangle has
// an edge joining the same two welded vertices in either direction. Bands are
// appended in triangle and edge order; a band whose edge direction or triangle normal cannot be normalised
// (shorter than 1e-6) is skipped.
void GrassFindBorderBands(const std::vector<GrassTypeInfo>& types, std::vector<GrassBorderBand>& bands,
                          int search);
// The band of one border edge from start to end of a triangle with the corners
// c0, c1, c2 (welded positions) and the type's width values: depth =
// (width + widthDiff x 0.5) x 0.5 with the rounding stated in the .cpp. 0, or 1
// when the edge direction or the normal cannot be normalised (band not made).
int GrassMakeBorderBand(GrassBorderBand& band, const Vec3& start, const Vec3& end, const Vec3& c0,
                        const Vec3& c1, const Vec3& c2, float width, float widthDiff);
// The band depth of a type: (width + widthDiff x 0.5) x 0.5.
float GrassBandDepth(float width, float widthDiff);

// Splits a convex polygon by a plane: corners with a distance above 0 go to
// front, the others to back, and where an edge crosses the plane the crossing
// point goes to both. front and back are cleared first. Returns the front count.
int GrassClipPolygon(const GrassCorner* polygon, int count, std::vector<GrassCorner>& front,
                     std::vector<GrassCorner>& back, const Plane& plane);
// Appends to out what remains of the piece outside the band: the piece itself
// when one plane has all three corners at a distance of 0 or more, else the
// fan triangles (area at least 1e-4) of the parts outside each plane in turn.
void GrassClipTriangle(const GrassPiece& piece, const GrassBorderBand& band, std::vector<GrassPiece>& out);
// Cuts one patch triangle by every band in order; out receives the pieces
// outside all of them. Returns 0, or 1 when a band would make the pieces more
// than kGrassMaxPiecesPerPatch: out then keeps the pieces made before that band.
int GrassClipPieces(const GrassPiece& piece, int bandCount, const GrassBorderBand* bands,
                    std::vector<GrassPiece>& out);
// Drops a piece with an area below 1e-4 (or not a finite number): result 1.
// Appends a piece of area at most 4 to the type's final pieces, and splits a
// larger one at the midpoint of its longest edge (ties to the later edge) and
// subdivides the halves in order: result 0.
int GrassSubdivide(GrassTypeInfo& type, const GrassPiece& piece);
// GrassSubdivide that keeps the type's final pieces at most `limit`: checked
// before each piece is appended or split, so no work is spent beyond it.
// Result 2 when a piece was left out for the limit (what was appended stays).
int GrassSubdivideWithin(GrassTypeInfo& type, const GrassPiece& piece, int64_t limit);
