// Tangent frames of the triangles of an object: one face frame per triangle
// (normal, tangent, binormal, handedness) and one frame per corner, which the
// mesh batching copies into the output vertices.
//
// Order of calls: NormalsComputeFaceFrames for an object first, then either
// NormalsCopyFaceToCorners (flat shading, once over the whole object array
// after every object has its face frames) or NormalsComputeSmooth (per
// object). Shape-animated objects (kObjectShapeAnimated) get the same frames
// for every frame of every ShapeSet, in their ShapeTriangleFrame records.
//
// Space: face frames are computed from world-space positions (the object's
// world matrix) and stored in object space through the transposed rotation
// part of the world matrix (Mat44TransformVectorInverse); they are not
// normalised again, so with a scaled world matrix they keep the length the
// transposed matrix gives them. Area weights use object-space positions.
//
// UV set 1 (Triangle::uv[0]) gives the tangent directions. The handedness
// flag is 0 when (T x N) . B > 0 and 1 otherwise; it becomes the output
// tangent sign (+1.0 / -1.0).
//
// Collapsed triangles (zero area, coincident corners, UVs that give no
// tangent) get finite frames: a face normal that cannot be formed is the zero
// vector (it then adds nothing to its neighbours and, with zero area, takes
// their normal at a shared vertex), and a tangent that cannot be formed falls
// back to the edges and finally to zero. No NaN or infinity is ever stored.
#pragma once

#include "core/scene.h"

// Face frames of every triangle of objects[objectIndex] and, when the object
// is shape-animated, of every triangle in every frame of its shape sets.
// Returns 0; 1 (nothing written) when a triangle names a vertex outside the
// object's vertex array or the index is negative.
int NormalsComputeFaceFrames(ExportObject* objects, int objectIndex);

// Flat shading: for every triangle of the first objectCount objects, the face
// normal, tangent and binormal are copied unchanged to all three corners.
// Shape frames are not touched. Returns 0.
int NormalsCopyFaceToCorners(ExportObject* objects, int objectCount);

// Smooth shading: corner frames of the object (and of its shape frames) from
// the face frames of the triangles around each vertex.
//   areaWeighting    weight each face by its area (else by 1.0);
//   smoothingGroups  average only faces connected to the corner's face
//                    through shared smoothing-group bits at the vertex (a
//                    face with mask 0 keeps its own face normal);
//   useAngle, angle  average only faces whose face normals have a dot
//                    product above cos(angle degrees) with the corner's;
//   keepNormals      leave the corner normals the object (and its shape
//                    frames) already hold bit for bit; compute only tangents
//                    and binormals against them.
// Tangents are averaged only across faces of one material and one handedness
// whose face tangents are at most a right angle apart. Returns 0; 1 (nothing
// written) when a triangle names a vertex outside the vertex array.
int NormalsComputeSmooth(ExportObject& object, int areaWeighting, int smoothingGroups, int useAngle,
                         float angle, int keepNormals);
