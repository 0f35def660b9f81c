// Mesh batching and output streams: the step that turns the cleaned-up
// objects (with their corner frames) into the vertex and index data of the
// output files.
//
// Per object the triangles are ordered into batches of one material and one
// set of batch flags, every corner becomes an output vertex, and equal
// vertices are merged within a batch (MeshCompareVertices). Then all batches
// of all objects are laid end to end in one MeshStreams, and one MeshObject
// is built per object. Order of calls: MeshBuildBatches, MeshBuildStreams
// (or MeshLendStreams), MeshBuildObjects; freed with MeshFreeBatches,
// MeshFreeStreams, MeshFreeObjects. The track builder uses the batching, the streams and
// MeshCompareVertices on its own geometry.
//
// Spaces: positions, normals and tangents in the output are in object space;
// the skin records' bind pose is in scene space (the world matrix applied).
#pragma once

#include <cstdint>

#include "core/scene.h"

// Batch flags, derived from the Triangle flags (only the track map build sets
// them; mesh files have 0).
constexpr uint32_t kBatchLit = 0x1;   // lit (kTriangleLit) or decal (kTriangleDecal)
constexpr uint32_t kBatchRoad = 0x2;  // kTriangleRoad
constexpr uint32_t kBatchSign = 0x10; // kTriangleSign

// One triangle of an object in batch order.
struct MeshSortedTriangle {
  int corners[3];   // the object's vertex indices; after batching, batch-local output indices
  int material;
  uint32_t flags;   // kBatch* bits
  int triangle;     // index in the object's Triangle array
};

// One output vertex while batching.
struct MeshVertex {
  Vec3 position;        // object space, from the object's vertex array
  Vec3 normal;          // the corner normal
  Vec3 tangent;         // the corner tangent
  float tangentSign;    // -1.0 when the triangle's handedness flag is set, else +1.0
  float uv[3][2];       // UV sets 1, 2, 3 of this corner: u, v
  uint32_t color;       // the corner colour as the Triangle holds it
  int material;
  // A copy of the object's record for the source vertex when the object has
  // influences, with the bind pose filled in; otherwise zero apart from the
  // bind pose. Never left uninitialised.
  VertexInfluence skin;
  int sourceVertex;
  int duplicate;        // 1 when merged into an earlier vertex (working value)
  int outputIndex;      // batch-local output index
  int sourceTriangle;   // index in the object's Triangle array
  int corner;           // 0, 1 or 2
};

// Where an output vertex comes from: corner `corner` of triangle `triangle`
// of the object (its first occurrence in the batch).
struct MeshVertexSource {
  int triangle;
  int corner;
};

// The batches of one object. The caller passes an array of these, zero-filled.
// Filled one of two ways: by MeshBuildBatches with the vertex records, or by
// MeshBuildBatchSources with only where each vertex comes from (sources and
// object set, vertices null); the streams and output objects take either.
struct MeshBatchList {
  int batchCount;
  MeshBatch* batches;          // firstTriangle: position in the sorted triangles
  MeshVertex** vertices;       // per batch: its merged vertices in output order
  int triangleCount;
  MeshSortedTriangle* triangles;
  int firstVertex;             // of the object in the global streams (MeshBuildStreams)
  int firstTriangle;
  MeshVertexSource** sources;  // per batch: the source of each vertex in output order (lean form)
  const ExportObject* object;  // the object the sources index (lean form)
};

// The values of one output vertex that the streams and the output objects
// read: those of a MeshVertex without its skin record and working fields.
struct MeshVertexView {
  Vec3 position;
  Vec3 normal;
  Vec3 tangent;
  float tangentSign;
  float uv[3][2];
  uint32_t color;
  int material;
  int sourceVertex;
};

// Largest difference of two UV values, normal or tangent components that
// still merge two output vertices.
constexpr double kVertexMergeTolerance = 0.0001;

// 0 when a and b are equal: the same source vertex and material, every UV
// value, normal and tangent component and the tangent sign within
// kVertexMergeTolerance of each other (the float difference, compared in
// double precision), and the
// same 32-bit colour. Position and skin record are not compared (the same
// source vertex implies them). 1 otherwise.
int MeshCompareVertices(const MeshVertex& a, const MeshVertex& b);

// Fills lists[0 .. objectCount-1] (zero-filled by the caller). Triangles are
// ordered by batch flags descending, then material ascending, and among
// equal keys exactly as the classic exchange sort leaves them (see
// mesh_order.cpp); within a batch the corners become vertices in triangle and
// corner order and each merges into the first earlier kept vertex that
// MeshCompareVertices finds equal. Objects without triangles get empty lists.
// Returns 0; 1 when an object names a vertex outside its array (its list stays
// empty) or memory runs out (the lists stay freeable).
int MeshBuildBatches(int objectCount, const ExportObject* objects, MeshBatchList* lists);

// The batching of MeshBuildBatches without the vertex records: the same
// sorted triangles, batches and vertex numbers, and per batch only the
// source triangle and corner of each vertex (lists[o].sources, with
// lists[o].object = &objects[o]). The objects must stay as they are until
// the lists are freed: the streams and output objects read each vertex's
// values from them. A tenth of the memory of the records, which carry a
// skin record each. Returns as MeshBuildBatches.
int MeshBuildBatchSources(int objectCount, const ExportObject* objects, MeshBatchList* lists);

// The values of the vertex that source names, of a batch of material
// `material`: its corner's attributes as MeshBuildBatches copies them.
void MeshVertexValues(const ExportObject& object, const MeshVertexSource& source, int material,
                      MeshVertexView& out);

// Vertex k of batch b of a list in either form: its values, its source and
// its skin record (MeshMakeSkin's, as MeshBuildBatches stores it).
void MeshListVertex(const MeshBatchList& list, int b, int k, MeshVertexView& out);
MeshVertexSource MeshListVertexSource(const MeshBatchList& list, int b, int k);
void MeshListVertexSkin(const MeshBatchList& list, int b, int k, VertexInfluence& skin);

// The skin record of an output vertex: the object's record for its source
// vertex (zeros when the object has no influences) with the bind pose of
// the vertex in scene space (the world matrix applied).
void MeshMakeSkin(const ExportObject& object, const MeshVertexView& vertex, VertexInfluence& skin);

// Frees each list's batch vertex arrays (or sources), batch array and sorted
// triangles and clears the list; the array itself stays with the caller.
// Returns 0.
int MeshFreeBatches(int objectCount, MeshBatchList* lists);

// Sets the global vertex and triangle ranges of every object and batch
// (objects in order, batches in order) and allocates and fills the nine
// streams: positions, colours (the four bytes of the 32-bit colour from the
// most significant down, each over 255: A, R, G, B for 0xAARRGGBB), packed
// colours, UV sets 1-3, normals, tangents (x, y, z, sign) and the index
// triples (batch-local index plus the batch's first vertex). Returns 0; 1 when
// memory runs out or the totals do not fit (streams left empty).
int MeshBuildStreams(int objectCount, MeshBatchList* lists, MeshStreams& streams);

// Frees the nine streams and clears the record. Returns 0.
int MeshFreeStreams(MeshStreams& streams);

// The lent form of MeshBuildStreams: the same global vertex and triangle
// ranges of every object and batch and the same counts in streams, but no
// arrays: streams.lists and streams.listCount name the lists, from which
// MeshFillStream and MeshFillIndices make the values MeshBuildStreams would
// have stored. The lists (with their sorted triangles and sources) and the
// objects they index must stay as they are while streams is read;
// MeshFreeStreams clears the record and leaves the lists. Returns 0; 1 when
// the totals do not fit (streams left empty).
int MeshLendStreams(int objectCount, MeshBatchList* lists, MeshStreams& streams);

// The vertex streams a mesh file stores, in the order it stores them, and
// their floats per vertex: 3, 2, 2, 4, 3, 4.
enum MeshStreamKind { kStreamPositions, kStreamUv1, kStreamUv2, kStreamColors, kStreamNormals, kStreamTangents };
int MeshStreamWidth(MeshStreamKind kind);

// Writes to out the values of stream kind for the count vertices from global
// vertex first on (MeshStreamWidth(kind) floats each), from a lent record:
// the bytes the array of MeshBuildStreams holds there. The range must lie
// within streams.vertexCount. Runs on the calling thread.
void MeshFillStream(const MeshStreams& streams, MeshStreamKind kind, long long first, int count, float* out);

// Writes to out the index triples of the count triangles from global
// triangle first on, from a lent record, as MeshBuildStreams stores them.
// The range must lie within streams.triangleCount. Runs on the calling
// thread.
void MeshFillIndices(const MeshStreams& streams, long long first, int count, int* out);

// Builds one MeshObject per object from the lists after MeshBuildStreams:
// name (cut to 99 characters), flags, matrices, parent + 1 (0 for none),
// children, the batches with global first triangles, vertex range, one skin
// record per output vertex when the object has influences or the skinned
// flag (a vertex without influences gets count 0 and zero bones and weights),
// and, for a shape-animated object, per set and frame the positions of each
// output vertex's source vertex and the corner normal and tangent (fourth
// value 0.0) of its source triangle and corner. Returns 0; 1 when memory runs
// out (what was built stays freeable).
int MeshBuildObjects(int objectCount, const ExportObject* objects, const MeshBatchList* lists,
                     MeshObject* meshObjects);

// Frees per object the children, batch copies, skin records and shape-set
// arrays and clears the record; the array stays with the caller. Returns 0.
int MeshFreeObjects(int objectCount, MeshObject* meshObjects);

// The batch order of the exchange sort, in O(n log n): sorts triangles[0..count)
// by flags descending, then material ascending, leaving equal keys exactly
// where the exchange sort (for each j, for each later k, swap when k's key is
// lower) leaves them.
void MeshSortTriangles(MeshSortedTriangle* triangles, int count);
