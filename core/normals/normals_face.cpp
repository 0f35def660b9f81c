// Face frames and the flat copy to the corners.
//
// The frame of a triangle comes from two edges from corner 0 and their UV set
// 1 differences. The edge order decides the normal's direction: (P2 - P0) x
// (P1 - P0) for an unmirrored object, so a counter-clockwise triangle in the
// xy plane gets the normal -z; a mirrored object swaps the edges so the
// normal keeps pointing out of the surface after the mirroring transform.
// The arithmetic runs in double precision from the float positions and UV
// differences; the results are stored as floats.
#include <cmath>

#include "core/normals/normals.h"
#include "core/object_check.h"
#include "core/object_loops.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace {

struct D3 {
  double x, y, z;
};

D3 ToD3(const Vec3& v) { return {v.x, v.y, v.z}; }
D3 Sub(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Scale(const D3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
D3 Divide(const D3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }
D3 Combine(double s, const D3& a, double t, const D3& b) {
  return {s * a.x - t * b.x, s * a.y - t * b.y, s * a.z - t * b.z};
}
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(const D3& a, const D3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool Finite(const D3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// a / |a|; false (out untouched) when a has no direction: zero length, or a
// length that over- or underflows.
bool Unit(D3& out, const D3& a) {
  double length = std::sqrt(Dot(a, a));
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  D3 u = Divide(a, length);
  if (!Finite(u)) return false;
  out = u;
  return true;
}

// The part of t perpendicular to n, made unit length; false when nothing is
// left of it.
bool Perpendicular(D3& out, const D3& t, const D3& n) {
  D3 p = Sub(t, Scale(n, Dot(t, n)));
  return Unit(out, p);
}

Vec3 ToVec3(const D3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

struct FaceFrame {
  Vec3 normal, tangent, binormal;
  int handedness;
};

// Frame of one triangle from its world-space corners and UV set 1.
// shapeRule: the rule of shape frames (divide by det only when |det| > 1e-5,
// no fall back to the edges when the UVs give no tangent).
FaceFrame ComputeFrame(const Vec3& p0, const Vec3& p1, const Vec3& p2, const float* uv, int mirrored,
                       bool shapeRule, const Mat44& world) {
  // UV differences from corner 0, in single precision (u0 u1 u2 v0 v1 v2).
  float duC1 = uv[1] - uv[0], dvC1 = uv[4] - uv[3];
  float duC2 = uv[2] - uv[0], dvC2 = uv[5] - uv[3];
  D3 a = ToD3(p0);
  D3 e1, e2;
  double du1, dv1, du2, dv2;
  if (mirrored == 0) {
    e1 = Sub(ToD3(p2), a), du1 = duC2, dv1 = dvC2;
    e2 = Sub(ToD3(p1), a), du2 = duC1, dv2 = dvC1;
  } else {
    e1 = Sub(ToD3(p1), a), du1 = duC1, dv1 = dvC1;
    e2 = Sub(ToD3(p2), a), du2 = duC2, dv2 = dvC2;
  }

  // A collapsed triangle has no normal: the zero vector stands for it.
  D3 n = {0.0, 0.0, 0.0};
  Unit(n, Cross(e1, e2));

  double det = du1 * dv2 - dv1 * du2;
  D3 t, b;
  bool edges;
  if (!shapeRule) {
    edges = det == 0.0;
    if (!edges) {
      t = Divide(Combine(dv2, e1, dv1, e2), det);
      b = Divide(Combine(du1, e2, du2, e1), det);
      edges = Dot(t, t) == 0.0;
    }
  } else {
    edges = false;
    t = Combine(dv2, e1, dv1, e2);
    b = Combine(du1, e2, du2, e1);
    if (std::fabs(det) > 1e-5) t = Divide(t, det), b = Divide(b, det);
  }
  if (edges) t = e2, b = e1;

  // The tangent made perpendicular to the normal and unit length. When
  // nothing is left of it (the UVs of a shape frame give no direction, or the
  // triangle is collapsed) the edges stand in, as for a base frame without
  // UVs; a triangle whose corners coincide keeps a zero tangent.
  D3 unitT = {0.0, 0.0, 0.0};
  if (!Perpendicular(unitT, t, n)) {
    if (Perpendicular(unitT, e2, n))
      b = e1;
    else
      Perpendicular(unitT, e1, n);
  }

  D3 c = Cross(unitT, n);
  FaceFrame frame;
  frame.handedness = Dot(c, b) > 0.0 ? 0 : 1;
  D3 binormal = frame.handedness == 0 ? c : Scale(c, -1.0);
  Mat44TransformVectorInverse(frame.normal, world, ToVec3(n));
  Mat44TransformVectorInverse(frame.tangent, world, ToVec3(unitT));
  Mat44TransformVectorInverse(frame.binormal, world, ToVec3(binormal));
  return frame;
}

Vec3 WorldPoint(const Mat44& world, const Vec3& p) {
  Vec3 out;
  Mat44TransformPoint(out, world, p);
  return out;
}

Vec3 ShapePosition(const ShapeSet& set, int frame, int vertexCount, int vertex) {
  const float* p = set.positions + 3 * (static_cast<long long>(frame) * vertexCount + vertex);
  return {p[0], p[1], p[2]};
}

}  // namespace

int NormalsComputeFaceFrames(ExportObject* objects, int objectIndex) {
  if (objects == nullptr || objectIndex < 0) return 1;
  ExportObject& object = objects[objectIndex];
  if (!ObjectIndicesValid(object)) return 1;
  const Mat44& world = object.worldMatrix;
  // Each frame depends on its own triangle only: blocks of triangles on the
  // thread pool.
  constexpr int kTrianglesPerJob = SizeGate(4096, 64);

  ParallelFor(object.triangleCount, kTrianglesPerJob, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      Triangle& tri = object.triangles[i];
      Vec3 p0 = WorldPoint(world, object.vertices[tri.corners[0]]);
      Vec3 p1 = WorldPoint(world, object.vertices[tri.corners[1]]);
      Vec3 p2 = WorldPoint(world, object.vertices[tri.corners[2]]);
      FaceFrame f = ComputeFrame(p0, p1, p2, tri.uv[0], object.mirrored, false, world);
      tri.faceNormal = f.normal;
      tri.faceTangent = f.tangent;
      tri.faceBinormal = f.binormal;
      tri.handedness = f.handedness;
    }
  });

  int setCount = ObjectShapeSetCount(object);
  for (int s = 0; s < setCount; ++s) {
    const ShapeSet& set = object.shapeSets[s];
    for (int frame = 0; frame < set.frameCount; ++frame) {
      ShapeTriangleFrame* records = set.frames + static_cast<long long>(frame) * object.triangleCount;
      ParallelFor(object.triangleCount, kTrianglesPerJob, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          const Triangle& tri = object.triangles[i];
          Vec3 p0 = WorldPoint(world, ShapePosition(set, frame, object.vertexCount, tri.corners[0]));
          Vec3 p1 = WorldPoint(world, ShapePosition(set, frame, object.vertexCount, tri.corners[1]));
          Vec3 p2 = WorldPoint(world, ShapePosition(set, frame, object.vertexCount, tri.corners[2]));
          FaceFrame f = ComputeFrame(p0, p1, p2, tri.uv[0], object.mirrored, true, world);
          records[i].faceNormal = f.normal;
          records[i].faceTangent = f.tangent;
          records[i].faceBinormal = f.binormal;
          records[i].handedness = f.handedness;
        }
      });
    }
  }
  return 0;
}

int NormalsCopyFaceToCorners(ExportObject* objects, int objectCount) {
  ForEachTriangleBlock(objects, objectCount, [&](int o, int begin, int end) {
    for (int i = begin; i < end; ++i) {
      Triangle& tri = objects[o].triangles[i];
      for (int j = 0; j < 3; ++j) {
        tri.normals[j] = tri.faceNormal;
        tri.tangents[j] = tri.faceTangent;
        tri.binormals[j] = tri.faceBinormal;
      }
    }
  });
  return 0;
}
