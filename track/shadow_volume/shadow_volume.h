// The shadow volume of a track map: how much shadow lies at points in the
// space above the track surfaces.
//
// A sparse grid over the track: an octree whose leaves are bricks of 8 x 2 x 8
// cells of 1 x 2 x 1 scene units (a brick covers 8 x 4 x 8 units). Each cell
// holds one byte of shadow, 0 fully lit to 255 fully dark, from the light
// (track/lightmap/light_occluders.h) averaged over n x n x n points inside the cell.
// Bricks without any shadow and subtrees without any brick are left out; the
// 128 cell bytes of each brick are run-length coded, bricks one after another
// in the data.
//
// References (int32), as the node table, the root and the map file hold them:
//   0                               empty: fully lit
//   kShadowBrickFlag + offset + 1   a brick whose coded cells start at byte
//                                   `offset` of the data
//   anything else                   a node number (1-based)
// so node numbers stay below kShadowBrickFlag and brick offsets at or below
// kShadowMaxBrickOffset.
//
// Space and units: world space (the map export has baked every object),
// scene units; the volume's box is [min, max]. Bytes never depend on the
// thread count: bricks are sampled on the thread pool, one brick per task,
// and their bytes are put together in the octree's order on the calling
// thread.
//
// Ownership: the ShadowVolume lives in the scene's TrackData and owns its
// node table and data (ShadowVolumeFree releases them). A zero record is the
// empty volume, as a map without a shadow volume stores it.
#pragma once

#include <cstdint>

#include "core/scene.h"

struct OccluderScene;

// Cells per brick along x, y and z, and the size of a cell in scene units.
constexpr int kShadowBrickCellsX = 8;
constexpr int kShadowBrickCellsY = 2;
constexpr int kShadowBrickCellsZ = 8;
constexpr int kShadowBrickCells = kShadowBrickCellsX * kShadowBrickCellsY * kShadowBrickCellsZ;  // 128
constexpr float kShadowCellSizeX = 1.0f;
constexpr float kShadowCellSizeY = 2.0f;
constexpr float kShadowCellSizeZ = 1.0f;
// Room for the code of one brick: twice the cells. The longest code is 171
// bytes (a single value and a pair, over and over: 4 bytes per 3 cells).
constexpr int kShadowEncodedBrickSize = 2 * kShadowBrickCells;

// The brick bit of a reference, and the largest node number and brick offset
// a reference can name.
constexpr int32_t kShadowBrickFlag = 0x1000000;
constexpr int32_t kShadowMaxNodeNumber = 0xFFFFFF;
constexpr int32_t kShadowMaxBrickOffset = 0xFFFFFE;

// Deepest octree: 2^11 = 2048 bricks a side, a cube 16,384 units across (8,192
// high). Wider than any circuit, and as deep as the format can go over a
// track that spans it: one layer of bricks over the ground at depth 12 would
// be 4096 x 4096 bricks, more than the 8.4 million two-byte bricks that
// offsets up to kShadowMaxBrickOffset can address. The sampling work grows
// fourfold with every level over such a layer too.
constexpr int kShadowVolumeMaxDepth = 11;

// The volume is cut at 10 units above the highest track surface.
constexpr float kShadowVolumeHeadroom = 10.0f;

// Bricks a shadow volume may sample (each 128 n^3 samples). 2^22 is about
// 40 times the bricks of a 3 km circuit with its scenery, and half of what
// the brick references could address if every brick held shadow; at n = 4 it
// is about 3.4e10 samples, minutes on a desktop. A volume beyond it is a
// scene far larger than a track, or one without a directional light, where
// no box is known to be lit and every brick of the cube is sampled.
constexpr int64_t kShadowVolumeMaxBricks = int64_t{1} << 22;

// Points per cell along each axis: the export's volume supersampling,
// clamped to this range (n^3 points per cell).
constexpr int kShadowMinSamples = 1;
constexpr int kShadowMaxSamples = 4;

// An inner node: the references of its eight octants. Octant i is the upper
// half along x when bit value 1 of i is set, along y for 2, along z for 4.
struct ShadowVolumeNode {
  int32_t child[8];
};

struct ShadowVolume {
  Vec3 min;                   // the volume's box
  Vec3 max;
  int brickCells[3];          // 8, 2, 8
  float cellSize[3];          // 1, 2, 1
  int nodeCapacity;           // entries allocated in nodes
  int nodeCount;              // entries used
  ShadowVolumeNode* nodes;    // node n (1-based) is nodes[n - 1]; children before parents,
                              // the root node (when there is one) last
  int32_t root;               // reference of the whole volume
  int dataSize;               // bytes of coded brick data
  int dataCapacity;           // bytes allocated in data
  uint8_t* data;              // the coded bricks, in the octree's order
  int depth;                  // level of the subtree being built (root 0)
  int maximumDepth;           // level of the bricks
  int samplesPerAxis;         // n, kShadowMinSamples to kShadowMaxSamples
  Vec3 sampleSpacing;         // cell size / n per axis
};

// One brick in the making: its 128 cell bytes (cell (x, y, z) is number
// x + 8 y + 16 z) and their run-length code.
struct ShadowBrick {
  uint8_t cells[kShadowBrickCells];
  int encodedLength;
  uint8_t encoded[kShadowEncodedBrickSize];
};

// Results of ShadowVolumeBuildNode besides a reference.
constexpr int32_t kShadowVolumeTooLarge = -1;  // a node number or brick offset would not fit a reference
constexpr int32_t kShadowVolumeNoMemory = -2;

// Builds the whole volume from the scene's objects, materials and bitmaps
// and the export's lights (lightCount records at lights); supersampling is
// the export's volume supersampling. The bounds are those of the vertices of
// the track objects (upper-cased name holding "TRK" and not "INVISIBLE"),
// 10 units higher, grown to a cube of 2^maximumDepth bricks a side from min.
// Every object that casts a shadow (LightBuildOccluders) is an occluder.
// Frees what the record held before. Logs through the core's log slot:
// - no track object vertices: one "WARNING: ", the record stays zero;
// - track objects wider than kShadowVolumeMaxDepth allows, or a volume whose
//   node numbers or brick offsets would not fit a reference, or whose bricks
//   would be more than kShadowVolumeMaxBricks (counted before any is
//   sampled): one "ERROR: ", the record stays zero (the map is written
//   without a shadow volume).
// Returns 0; 1 after "ERROR: " when memory ran out (the record is zero; the
// map must not be written).
int ShadowVolumeBuild(ShadowVolume& volume, const ExportObject* objects, int objectCount, int materialCount,
                      const Material* materials, int bitmapCount, const Bitmap* bitmaps, int lightCount,
                      const LightRecord* lights, int supersampling);

// Frees the node table and the data and zeroes the record.
void ShadowVolumeFree(ShadowVolume& volume);

// --- Steps of the build, exposed for the tests ----------------------------

// Builds the subtree of the box from origin with extent size at level
// volume.depth (bricks at volume.maximumDepth, samples as volume's n and
// spacing) and returns its reference. New nodes go after the volume's
// nodeCount, new bricks after its dataSize. Above the brick level a scene
// without any occluder triangle gives 0 without sampling. A brick whose 128
// bytes are all 0 is left out (reference 0), as is a node whose eight
// references are 0. On kShadowVolumeTooLarge or kShadowVolumeNoMemory one
// "ERROR: " is logged and what was appended so far stays in the record.
// The occluder scene's minimum hit distance must be 0.
int32_t ShadowVolumeBuildNode(ShadowVolume& volume, const OccluderScene& occluders, const Vec3& origin,
                              const Vec3& size);
// ShadowVolumeBuildNode within a budget of bricks: the bricks to sample are
// counted first (by the walk the sampling makes, without sampling); when
// they are more than brickBudget, one "ERROR: " naming the estimate (bricks
// and samples, 128 n^3 per brick) is logged and kShadowVolumeTooLarge
// returned before any brick is sampled or anything appended.
// ShadowVolumeBuildNode uses kShadowVolumeMaxBricks.
int32_t ShadowVolumeBuildNodeWithBudget(ShadowVolume& volume, const OccluderScene& occluders, const Vec3& origin,
                                        const Vec3& size, int64_t brickBudget);

// The mean light (0 to 1) over the n x n x n points of the cell at
// cellOrigin with the given spacing: point (k, j, a) is
// (k s.x + o.x + s.x / 2, j s.y + o.y + s.y / 2, a s.z + o.z + s.z / 2), x
// innermost, lights summed in that order and divided by n^3. Reentrant.
float ShadowVolumeSampleCell(const OccluderScene& occluders, int n, const Vec3& cellOrigin, const Vec3& spacing);

// 1 when the occluder tree's subtree of node number node (1-based) holds a
// triangle, else 0.
int ShadowVolumeHasTriangles(const OccluderScene& occluders, int node);

// Codes brick.cells into brick.encoded and sets brick.encodedLength: packets
// of the TGA run-length scheme on one-byte values, a run (count - 1) + 0x80
// and its value (count 2 to 128), a literal count - 1 and its count values
// (1 to 128). Equal neighbours always start a run. Returns 0.
int ShadowVolumeEncodeBrick(ShadowBrick& brick);
