// The scene model: the plain records that both front ends fill and that the
// export core and the track builder work on.
//
// Conventions for every record here:
// - Records are plain data, created zero-filled. A table is one contiguous
//   array (MemAlloc) plus a signed 32-bit count; while a front end fills it
//   the capacity doubles whenever the count reaches it, new records zeroed.
// - Indices into object, material and animation tables are 0-based; bitmap
//   references held in Material are 1-based (0 = none).
// - Text fields hold zero-terminated strings cut to the field size less one.
// - A pointer field owns its array unless stated otherwise.
// - Coordinates: each object's vertices are in its own space; its world matrix
//   maps them into the scene (metres after the unit scale is applied).
#pragma once

#include <cstdint>

#include "support/geometry.h"
#include "support/memory.h"

constexpr int kObjectNameSize = 256;
constexpr int kNameSize = 100;
constexpr int kPathSize = 260;
constexpr int kMaxInfluences = 10;
constexpr int kMaxShapeSets = 5;
constexpr int kMaxBones = 100;
constexpr int kMaxLights = 100;

// ExportObject flags.
constexpr uint32_t kObjectBone = 0x800;
constexpr uint32_t kObjectNoGeometry = 0x1000;
constexpr uint32_t kObjectSkinned = 0x2000;
constexpr uint32_t kObjectShapeAnimated = 0x10000;

// ExportObject missing-data bits (fbx2qvt only).
constexpr uint32_t kMissingNormals = 1;
constexpr uint32_t kMissingTangents = 2;
constexpr uint32_t kMissingBinormals = 4;

// Triangle flags (set only by the track map build).
constexpr uint32_t kTriangleLit = 1;
constexpr uint32_t kTriangleRoad = 2;
constexpr uint32_t kTriangleTrackObject = 4;
constexpr uint32_t kTriangleDecal = 8;
constexpr uint32_t kTriangleRacing = 16;
constexpr uint32_t kTriangleSign = 32;

// Material flags.
constexpr uint32_t kMaterialConstantLighting = 1;
constexpr uint32_t kMaterialNoLighting = 2;

// Bitmap flags.
constexpr uint32_t kBitmapAlphaTest = 1;
constexpr uint32_t kBitmapAlphaBlend = 2;
constexpr uint32_t kBitmapNoCompression = 0x100;
constexpr uint32_t kBitmapClampU = 0x200;
constexpr uint32_t kBitmapClampV = 0x400;

// Export types.
constexpr int kExportMesh = 0;
constexpr int kExportMap = 1;
constexpr int kExportShadow = 2;
constexpr int kExportCollision = 3;
constexpr int kExportAnimation = 4;
constexpr int kExportWindshield = 5;

// printf-style logging function of the front end: one message per call, no
// trailing line break (the sink adds it).
typedef void (*LogCallback)(const char* format, ...);

struct Triangle {
  int corners[3];          // vertex indices into the object's vertex array
  int material;            // index into the material table
  uint32_t colors[3];      // 0xAARRGGBB per corner; 0xFFFFFFFF when the source has none
  float uv[3][6];          // sets 1 (diffuse), 2 (opacity), 3 (specular): u0 u1 u2 v0 v1 v2
  Vec3 faceNormal;
  Vec3 faceTangent;
  Vec3 faceBinormal;
  int handedness;          // 0 or 1; 1 gives the output tangent sign -1.0
  Vec3 normals[3];
  Vec3 tangents[3];
  Vec3 binormals[3];
  uint32_t smoothingGroups;
  uint32_t flags;          // kTriangle* bits
};

struct VertexInfluence {
  Vec3 bindPosition;
  Vec3 bindNormal;
  Vec3 bindTangent;
  float bindTangentSign;   // +1.0 or -1.0
  int count;               // 0 to kMaxInfluences
  int bones[kMaxInfluences];     // bone-table indices, then object indices
  float weights[kMaxInfluences];
};

// One triangle's frame in one frame of a shape animation.
struct ShapeTriangleFrame {
  Vec3 faceNormal;
  Vec3 faceTangent;
  Vec3 faceBinormal;
  int handedness;
  Vec3 normals[3];
  Vec3 tangents[3];
  Vec3 binormals[3];
  double area;             // working value of the normal computation
};

// One shape animation of an object.
struct ShapeSet {
  int frameCount;
  float* positions;             // frame f: vertexCount x 3 floats at f * vertexCount
  float* keyTimes;              // one per frame
  ShapeTriangleFrame* frames;   // frame f, triangle t at f * triangleCount + t
};

// Written into the mesh file field for field: exactly 56 bytes.
struct Material {
  uint32_t flags;          // kMaterial* bits
  float color1[3];
  float color2[3];
  uint32_t reserved[4];
  int diffuseBitmap;       // 1-based, 0 none
  int opacityBitmap;
  int specularBitmap;
};
static_assert(sizeof(Material) == 56, "Material is a file record of 56 bytes");

// One animation frame of a bitmap or texture layer.
struct BitmapFrame {
  uint8_t* pixels;         // R, G, B, A per pixel, bottom row first
  uint8_t digest[16];
};

// One animation frame of a reflection, specular or bump map.
struct ShaderMapFrame {
  uint8_t* pixels;
  uint8_t digest[16];
};

// A reflection, specular or bump map of a shader block.
struct ShaderMap {
  char name[kNameSize];
  int width;
  int height;
  uint8_t* pixels;
  uint8_t digest[16];
  int frameCount;
  ShaderMapFrame* frames;
};

// ShaderBlock flags.
constexpr uint32_t kShaderReflectionFactors = 0x1;
constexpr uint32_t kShaderReflectionMap = 0x2;
constexpr uint32_t kShaderSpecularShininess = 0x4;
constexpr uint32_t kShaderSpecularMap = 0x8;
constexpr uint32_t kShaderBumpMap = 0x10;
constexpr uint32_t kShaderEnvMap = 0x20;
constexpr uint32_t kShaderEnvMapAdd = 0x40;
constexpr uint32_t kShaderEmission = 0x80;
constexpr uint32_t kShaderAlphaMask = 0x100;

// The contents of a .shd side file.
struct ShaderBlock {
  uint32_t flags;
  float reflectionFactorMin;
  float reflectionFactorMax;
  float reflectionFactorExp;
  ShaderMap reflectionMap;
  char envMapName[kNameSize];
  int envMapWidth;         // one cube face
  int envMapHeight;
  uint8_t* envMapPixels;   // six faces: right, left, top, bottom, front, back; top row first
  uint8_t envMapDigest[16];
  float specularShininess;
  ShaderMap specularMap;
  ShaderMap bumpMap;
  float bumpRepetitions;
  float emission[3];
};

// One extra layer of a bitmap (.lyr side file).
struct TextureLayer {
  Material material;
  uint32_t flags;
  char name[kNameSize];
  int width;
  int height;
  uint8_t* pixels;         // null when the layer has no image
  uint8_t digest[16];
  int frameCount;
  BitmapFrame* frames;
  ShaderBlock* shader;
};

struct Bitmap {
  uint32_t flags;          // kBitmap* bits
  char name[kNameSize];    // base name without folder and last extension
  int width;               // powers of two
  int height;
  uint8_t* pixels;         // R, G, B, A per pixel, bottom row first
  uint8_t digest[16];
  int frameCount;          // at most 50
  BitmapFrame* frames;
  ShaderBlock* shader;
  int layerCount;
  TextureLayer* layers;
  int uvChannel;           // QvtExp only
  char uvSetName[kNameSize];  // fbx2qvt only
  char sourcePath[kPathSize];
};

struct ExportObject {
  char name[kObjectNameSize];
  uint32_t flags;          // kObject* bits
  Mat44 localMatrix;       // relative to the parent (world when no parent)
  Mat44 worldMatrix;
  Mat44 inverseBindMatrix; // bones only; zeros otherwise
  int mirrored;
  int vertexCount;
  Vec3* vertices;          // object space
  int triangleCount;
  Triangle* triangles;
  int hasParent;
  int parentIndex;
  int childCount;
  int* children;
  uint32_t missingData;    // kMissing* bits
  VertexInfluence* influences;  // one per vertex; null when not skinned
  int shapeSetCount;
  ShapeSet shapeSets[kMaxShapeSets];
  Mat44** samples;         // per animation: sampleCount local matrices
  float* weights;          // per animation
  Mat44 importWorldMatrix; // never changed after reading
};

// The side record a front end keeps beside each ExportObject, in a table of
// its own with the same count and capacity (record n of both describes the
// same source node); the core never sees it. Node is the front end's node
// type: ConvSourceNode (fbx2qvt) and PluginSourceNode (QvtExp).
template <typename Node>
struct SourceNode {
  Node* node;                 // the node the object was read from
  char* name;                 // the node's whole name (MemAlloc); null: the object's name
  char* parentName;           // the parent node's whole name (MemAlloc); null or "": none
  Vec3* worldVertices;        // vertexCount points in scene space (mesh reading)
  Mat44** animationMatrices;  // per animation: its sampleCount scene-space matrices
};

// Frees what a side record owns (names, world vertices, the animationCount
// matrix arrays); the record itself and its node stay as they are.
template <typename Node>
void SourceNodeRelease(SourceNode<Node>& source, int animationCount) {
  MemFree(source.name);
  MemFree(source.parentName);
  MemFree(source.worldVertices);
  if (source.animationMatrices) {
    for (int a = 0; a < animationCount; ++a) MemFree(source.animationMatrices[a]);
    MemFree(source.animationMatrices);
  }
}

struct AnimationKey {
  Quaternion rotation;
  Vec3 translation;
};

struct AnimationTrack {
  char objectName[kNameSize];
  AnimationKey* keys;      // sampleCount entries
  float weight;
};

struct Animation {
  char name[kNameSize];
  int sampleCount;
  int trackCount;
  AnimationTrack* tracks;
};

struct BoneEntry {
  char name[kNameSize];
  int objectIndex;         // -1 when no object matches
};

struct BoneTable {
  int count;
  BoneEntry entries[kMaxBones];
};

constexpr int kLightDirectional = 0;
constexpr int kLightPoint = 1;
constexpr int kLightSpot = 2;

struct LightRecord {
  int type;
  Vec3 position;
  float attenuation;
  Vec3 direction;          // unit, from the lit point toward the light
  float innerCosine;
  float outerCosine;
  float spotExponent;
};

struct ExportOptions {
  int type;                // kExport*
  float sampleRate;
  int merge;
  float mergeDistance;
  int useSourceNormals;
  int flat;
  int smoothingGroups;
  int useAngle;
  int angle;
  int applyScaling;
  float scaling;
  float minWeight;
  int shadowVolumes;
  int volumeSupersampling;
  char lightsFile[kPathSize];
  Vec3 lightDirection;
  int lightCount;
  LightRecord lights[kMaxLights];
  int shadowMaps;
  float shadowMapScale;
  int shadowMapSupersampling;
  int hierarchySplit;
  char paramsFile[kPathSize];
  int animationSplit;
  char animationName[kNameSize];
  char animationConfig[kPathSize];
};

// --- Output geometry of the mesh road -------------------------------------

struct MeshBatch {
  uint32_t flags;
  int material;
  int firstTriangle;
  int triangleCount;
  int firstVertex;
  int vertexCount;
};

struct MeshBatchList;

// The vertex and index data of the output. Either held in the arrays below
// (MeshBuildStreams), or, in the lent form (MeshLendStreams), only the counts
// and the batch lists the values are made from as they are read
// (MeshFillStream, MeshFillIndices): the arrays are null then.
struct MeshStreams {
  int vertexCount;
  float* positions;        // 3 per vertex
  float* colors;           // 4 per vertex
  uint32_t* packedColors;  // 1 per vertex
  float* uv[3];            // 2 per vertex each
  float* normals;          // 3 per vertex
  float* tangents;         // 4 per vertex: x, y, z, sign
  int triangleCount;
  int* indices;            // 3 per triangle, global vertex indices
  const MeshBatchList* lists;  // the lent form: the lists of listCount objects; null otherwise
  int listCount;
};

struct MeshShapeSet {
  int frameCount;
  float* positions;        // 3 per output vertex per frame, frame-major
  float* normals;          // 3 per output vertex per frame
  float* tangents;         // 4 per output vertex per frame, fourth 0.0
  float* keyTimes;
};

struct MeshObject {
  char name[kNameSize];
  uint32_t flags;
  Mat44 localMatrix;
  Mat44 inverseBindMatrix;
  int parent;              // parent index + 1, 0 for none
  int childCount;
  int* children;
  int batchCount;
  MeshBatch* batches;
  int vertexCount;
  int firstVertex;
  VertexInfluence* skins;  // one per output vertex when skinned
  int shapeSetCount;
  MeshShapeSet shapeSets[kMaxShapeSets];
  Vec3 boundsMin;
  Vec3 boundsMax;
};

// Working data of the track builder; defined in track/.
struct TrackData;

struct ExportScene {
  // Filled by the front end.
  float unitScale;         // metres per scene unit
  int animationCount;
  Animation* animations;
  int objectCount;
  ExportObject* objects;
  int materialCount;
  Material* materials;
  int bitmapCount;
  Bitmap* bitmaps;
  // The core's working state: zero when handed over.
  MeshStreams streams;
  int meshObjectCount;
  MeshObject* meshObjects;
  Vec3 boundsMin;
  Vec3 boundsMax;
  TrackData* track;
  int* splitMarks;
  int* splitRemap;
};
