// Scene clean-up: operations that tidy the scene model in place before an
// export writes it. Each keeps the order of what survives, so results are the
// same from run to run. Arrays that are compacted keep their address (the
// survivors move to the front, the count drops); only the weld gives an object
// a new, smaller vertex array.
//
// Positions are in each object's own space and in scene units (metres once the
// unit scale is applied). Indices that are out of range (a triangle corner, a
// material index, a bitmap reference) are never followed: they are left as
// they are, or the triangle holding them is dropped where that is said below.
#pragma once

#include "core/scene.h"

// Welds the vertices of every object with at least one vertex. Vertex k is
// absorbed by the first earlier vertex l (in index order) that was not itself
// absorbed and lies within the distance of it (Vec3WithinDistance: squared
// f32 distance not above the squared distance); every other vertex survives
// and takes the next new index. A survivor keeps its position (no averaging),
// so a chain of vertices each within the distance of the next does not
// collapse. When something was absorbed the object gets a new vertex array
// (the old one is freed), its triangle corners are renumbered, and the arrays
// indexed by vertex follow the survivors in place: the influence records and,
// for every shape set, every frame's positions (frame f then starts at f times
// the new vertex count). When nothing was absorbed the object is left exactly
// as it was. Corners outside 0 .. vertex count - 1 are left unchanged.
// Cost: O(n) expected per object (a hash of cells one weld distance wide), with
// exactly the result of the pairwise search over earlier survivors.
void SceneWeldVertices(int objectCount, ExportObject* objects, float distance);
// The same weld over a bare array of positions, for callers that only need to
// know which vertices weld: newIndex[k] receives the new index of vertex k
// (survivors numbered in order, each survivor being the first vertex with its
// index). Returns the number of survivors; nothing is moved.
int SceneWeldIndices(const Vec3* positions, int count, float distance, int* newIndex);

// Multiplies by factor: every vertex position; the translation (elements 3, 7,
// 11) of the local, world and inverse bind matrices; the bind position of every
// influence record (when the object has influences); every position of every
// frame of every shape set (when the object is kObjectShapeAnimated);
// the translation of every animation sample matrix (when the object has
// samples). Rotation/scale parts, the import world matrix, triangle frames and
// normals are left as they are. Returns 0.
int SceneApplyScale(int objectCount, ExportObject* objects, int animationCount,
                    const Animation* animations, float factor);

// Drops every triangle that has two equal corner indices (tested 0-1, 0-2,
// 1-2), a corner outside the vertex array, or an area below minimumArea
// (strictly less; TriangleAreaFloatEdges of the positions as stored).
// Survivors move to the front in order and the count drops; the triangle
// frames of every frame of every shape set follow them in place (frame f then
// starts at f times the new triangle count).
void SceneRemoveDegenerateTriangles(ExportObject* objects, int objectCount, double minimumArea);

// 0 when materials a and b are equal, 1 otherwise. They differ when their
// diffuse, opacity or specular references differ, when the squared distance of
// their first colours (f32 sum of squared differences) is above 0.001, the
// same for their second colours, or when their flags differ. The reserved
// words are not compared.
int MaterialCompare(const Material* materials, int a, int b);

// Merges equal materials: material j is absorbed by the first earlier material
// that was not itself absorbed and compares equal. When anything was absorbed
// the survivors move to the front, materialCount drops and every triangle's
// material index is renumbered (indices outside 0 .. count - 1 stay as they are).
void MaterialMergeDuplicates(ExportObject* objects, int objectCount, Material* materials,
                             int& materialCount);

// Drops the materials that no triangle names; survivors move to the front and
// triangle material indices are renumbered. Indices outside the table mark
// nothing and stay as they are. Returns 0.
int MaterialRemoveUnused(ExportObject* objects, int objectCount, Material* materials,
                         int& materialCount);

// Drops the bitmaps that no material's diffuse, opacity or specular reference
// names (reference b + 1 names bitmap b); survivors move to the front whole
// with their pointers (nothing is freed) and the non-zero references are
// renumbered. References outside 1 .. count stay as they are. Returns 0.
int BitmapRemoveUnused(Material* materials, int materialCount, Bitmap* bitmaps, int& bitmapCount);

// Sets the alpha class of a bitmap from the distinct alpha values (byte A of
// each R, G, B, A pixel) of its width x height pixels: flags 1 (alpha test) and
// 2 (alpha blend) are cleared, then: no pixels counted -> 2; only 255 -> neither;
// one other value -> 2; exactly {0, 255} -> 1; anything else -> 1 when the name
// begins with "CK_" (any case), else 2. Other flag bits stay. Returns 0; 1 when
// the bitmap has no pixels (left unchanged).
int BitmapClassifyAlpha(Bitmap& bitmap);

// BitmapClassifyAlpha for every bitmap in order, then flag 2 (alpha blend) on
// every texture layer of it. Returns 0.
int BitmapClassifyAll(int bitmapCount, Bitmap* bitmaps);
