// Rendering the lightmaps: one shadow-ray sample per light per sample point,
// S x S sample points per texel, box-filtered down to the texels.
//
// A triangle's lightmap lies in the coordinate plane (XZ, YZ or XY) onto
// which the triangle projects largest, one texel of border on every side;
// sample points are lifted from that plane onto the triangle's own plane.
//
// Rendering runs on the thread pool with the sample rows as the unit of work,
// so one large triangle is shared among threads as well as many small ones.
// Each row writes only its own samples, which depend on nothing but the
// row's position, so the bytes are the same for every thread count. The
// work goes in blocks of ceil(count / 100) triangles, one progress line each;
// within a block the layouts, the rows and the reductions each run on the
// pool, and every message (warnings, memory that ran out) is logged between
// them on the calling thread, in triangle order.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/light/light_falloff.h"
#include "support/image.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "support/thread_pool.h"
#include "track/lightmap/light_occluders.h"
#include "track/lightmap/lightmap_mesh.h"

namespace {

enum ProjectionPlane { kPlaneXZ, kPlaneYZ, kPlaneXY };

enum LayoutResult { kLayoutRender, kLayoutNoNormal, kLayoutTooLarge, kLayoutTooManySamples };

// Samples a block may hold at once (4 bytes each) before it is rendered in
// several parts: bounds the memory of the sample buffers.
constexpr int64_t kBlockSampleBudget = int64_t(1) << 24;

struct Layout {
  int result;          // LayoutResult
  int plane;           // ProjectionPlane
  double width;        // in texels, before the size check
  double height;
  int columns;         // sample columns W S and rows H S
  int rows;
  Vec3 origin;         // sample (0, 0) on the triangle's plane
  Vec3 rowStep;        // from one column to the next
  Vec3 columnStep;     // from one row to the next
};

// Area of the triangle with one coordinate of every corner set to 0.
float ProjectedArea(const Vec3 (&p)[3], int dropped) {
  Vec3 q[3];
  for (int k = 0; k < 3; ++k) {
    q[k] = p[k];
    (&q[k].x)[dropped] = 0.0f;
  }
  return static_cast<float>(LightComputeTriangleArea(q[0], q[1], q[2]));
}

// The point of the triangle's plane over the 2D point (s, t) of the
// projection plane.
Vec3 Lift(const Plane& plane, int projection, float s, float t) {
  const float a = plane.normal.x, b = plane.normal.y, c = plane.normal.z, d = plane.d;
  Vec3 p;
  switch (projection) {
    case kPlaneXZ:  // (s, t) = (x, z)
      Vec3Set(p, s, -(c * t + a * s + d) / b, t);
      break;
    case kPlaneYZ:  // (s, t) = (z, y)
      Vec3Set(p, -(c * s + b * t + d) / a, t, s);
      break;
    default:        // kPlaneXY: (s, t) = (x, y)
      Vec3Set(p, s, t, -(b * t + a * s + d) / c);
      break;
  }
  return p;
}

bool NormalUsable(const Vec3& n) {
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return false;
  return n.x != 0.0f || n.y != 0.0f || n.z != 0.0f;
}

// Projection, size and texel coordinates of a triangle's lightmap, and its
// sample grid. Stores the texel coordinates in the triangle in every case.
Layout LayoutTriangle(LightmapMesh& mesh, int triangle, float T, int S) {
  LightmapTriangle& tri = mesh.triangles[triangle];
  Layout layout = {};
  const Vec3 p[3] = {mesh.vertices[tri.corners[0]], mesh.vertices[tri.corners[1]], mesh.vertices[tri.corners[2]]};
  const float areaYZ = ProjectedArea(p, 0), areaXZ = ProjectedArea(p, 1), areaXY = ProjectedArea(p, 2);
  // XZ wins every tie, YZ a tie with XY.
  if (areaXZ >= areaYZ && areaXZ >= areaXY)
    layout.plane = kPlaneXZ;
  else if (areaYZ >= areaXY)
    layout.plane = kPlaneYZ;
  else
    layout.plane = kPlaneXY;
  float s[3], t[3];
  for (int k = 0; k < 3; ++k) {
    s[k] = layout.plane == kPlaneYZ ? p[k].z : p[k].x;
    t[k] = layout.plane == kPlaneXZ ? p[k].z : p[k].y;
  }
  const float minS = std::min({s[0], s[1], s[2]}), maxS = std::max({s[0], s[1], s[2]});
  const float minT = std::min({t[0], t[1], t[2]}), maxT = std::max({t[0], t[1], t[2]});
  // Columns run with s, rows from high t (row 0) down to low t; one texel
  // of border on every side. Held as doubles: far from the origin or with
  // a tiny texel they leave the int range long before the size check.
  const double x0 = std::floor(static_cast<double>(minS / T)) - 1.0;
  const double y1 = std::ceil(static_cast<double>(maxT / T)) + 1.0;
  layout.width = std::ceil(static_cast<double>(maxS / T)) - x0 + 1.0;
  layout.height = y1 - std::floor(static_cast<double>(minT / T)) + 1.0;
  const float x0T = static_cast<float>(x0) * T, y1T = static_cast<float>(y1) * T;
  for (int k = 0; k < 3; ++k) {
    tri.texelU[k] = (s[k] - x0T) / T;
    tri.texelV[k] = (y1T - t[k]) / T;
  }
  if (!NormalUsable(tri.normal)) {
    layout.result = kLayoutNoNormal;
    return layout;
  }
  if (!(layout.width <= kLightmapPageSize && layout.height <= kLightmapPageSize)) {
    layout.result = kLayoutTooLarge;
    return layout;
  }
  // Sample counts beyond what a buffer can hold (an absurd supersampling)
  // end the bake as memory that runs out does.
  const int64_t columns = static_cast<int64_t>(layout.width) * S, rows = static_cast<int64_t>(layout.height) * S;
  if (columns > INT_MAX / 4 || rows > INT_MAX / 4) {
    layout.result = kLayoutTooManySamples;
    return layout;
  }
  layout.result = kLayoutRender;
  layout.columns = static_cast<int>(columns);
  layout.rows = static_cast<int>(rows);
  Plane plane;
  PlaneFromPointNormal(plane, p[0], tri.normal);
  const float h = T / static_cast<float>(S);
  const float firstS = x0T + h / 2.0f, lastS = firstS + static_cast<float>(layout.columns - 1) * h;
  const float firstT = y1T - h / 2.0f, lastT = firstT - static_cast<float>(layout.rows - 1) * h;
  const Vec3 p0 = Lift(plane, layout.plane, firstS, firstT);
  const Vec3 p1 = Lift(plane, layout.plane, lastS, firstT);
  const Vec3 p2 = Lift(plane, layout.plane, firstS, lastT);
  const float across = static_cast<float>(layout.columns - 1), down = static_cast<float>(layout.rows - 1);
  layout.origin = p0;
  Vec3Set(layout.rowStep, (p1.x - p0.x) / across, (p1.y - p0.y) / across, (p1.z - p0.z) / across);
  Vec3Set(layout.columnStep, (p2.x - p0.x) / down, (p2.y - p0.y) / down, (p2.z - p0.z) / down);
  return layout;
}

// Samples rows [first, end) of a layout into samples (columns per row).
void SampleRows(const Layout& layout, const OccluderScene& occluders, int first, int end, uint32_t* samples) {
  for (int i = first; i < end; ++i) {
    const float fi = static_cast<float>(i);
    Vec3 rowStart;
    Vec3Set(rowStart, layout.origin.x + fi * layout.columnStep.x, layout.origin.y + fi * layout.columnStep.y,
            layout.origin.z + fi * layout.columnStep.z);
    uint32_t* out = samples + static_cast<int64_t>(i) * layout.columns;
    for (int j = 0; j < layout.columns; ++j) {
      const float fj = static_cast<float>(j);
      Vec3 point;
      Vec3Set(point, rowStart.x + fj * layout.rowStep.x, rowStart.y + fj * layout.rowStep.y,
              rowStart.z + fj * layout.rowStep.z);
      float light;
      LightSamplePoint(occluders, point, light);
      // Light beyond 1 (a spot light with a negative exponent brightens the
      // edge of its cone) saturates at full light: truncated into a byte as
      // it is, it would spill into the other channels and the alpha.
      if (!(light > 0.0f)) light = 0.0f;
      if (light > 1.0f) light = 1.0f;
      const uint32_t g = static_cast<uint32_t>(static_cast<int>(light * 255.0f));
      out[j] = 0xFF000000u | g << 16 | g << 8 | g;
    }
  }
}

// Reduces the samples to the triangle's lightmap, unless every sample is
// fully lit (no lightmap then). Returns 1 when memory runs out.
int FinishLightmap(LightmapTriangle& tri, const Layout& layout, int S, const uint32_t* samples) {
  const int64_t count = static_cast<int64_t>(layout.columns) * layout.rows;
  bool allLit = true;
  for (int64_t i = 0; i < count && allLit; ++i) allLit = samples[i] == 0xFFFFFFFFu;
  if (allLit) return 0;
  const int width = layout.columns / S, height = layout.rows / S;
  tri.pixels = MemAllocZeroed<uint32_t>(static_cast<int64_t>(width) * height);
  if (tri.pixels == nullptr) return 1;
  tri.width = width;
  tri.height = height;
  ImageResampleArea(layout.columns, layout.rows, reinterpret_cast<const uint8_t*>(samples), width, height,
                    reinterpret_cast<uint8_t*>(tri.pixels), 4);
  return 0;
}

// The sample buffer of a layout; every entry is written by SampleRows, so it
// is not cleared first.
uint32_t* AllocSamples(const Layout& layout) {
  const int64_t bytes = static_cast<int64_t>(layout.columns) * layout.rows * static_cast<int64_t>(sizeof(uint32_t));
  if (bytes > INT_MAX) return nullptr;
  return static_cast<uint32_t*>(MemAlloc(static_cast<int>(bytes)));
}

void LogCorners(LogCallback log, const char* format, const LightmapMesh& mesh, const LightmapTriangle& tri,
                const Layout& layout) {
  if (log == nullptr) return;
  const Vec3& a = mesh.vertices[tri.corners[0]];
  const Vec3& b = mesh.vertices[tri.corners[1]];
  const Vec3& c = mesh.vertices[tri.corners[2]];
  log(format, double(a.x), double(a.y), double(a.z), double(b.x), double(b.y), double(b.z), double(c.x),
      double(c.y), double(c.z), layout.width, layout.height);
}

// The warning of a receiver that gets no lightmap for a fault of its own.
void WarnSkipped(LogCallback log, const LightmapMesh& mesh, const LightmapTriangle& tri, const Layout& layout) {
  if (layout.result == kLayoutNoNormal)
    LogCorners(log,
               "WARNING: the triangle (%g, %g, %g) (%g, %g, %g) (%g, %g, %g) has no usable face normal: it "
               "gets no lightmap",
               mesh, tri, layout);
  else
    LogCorners(log,
               "WARNING: the lightmap of the triangle (%g, %g, %g) (%g, %g, %g) (%g, %g, %g) would be %.0f x "
               "%.0f texels, more than a 1024 x 1024 page holds: it gets no lightmap (a larger shadow map "
               "scale or a smaller triangle helps)",
               mesh, tri, layout);
}

void LogOutOfMemory(LogCallback log, const Layout& layout) {
  if (log != nullptr)
    log("ERROR: out of memory for a lightmap of %.0f x %.0f texels; the track map is not written", layout.width,
        layout.height);
}

// One part of a block: triangles [first, end) whose layouts say render.
struct Part {
  int first;
  int end;
};

// Renders triangles [first, end). Layouts, sampling and reductions run on
// the pool, each writing only its own triangle's records; the messages and
// the check for memory that ran out follow each step on this thread, in
// triangle order. Returns 1 when memory ran out.
int RenderBlock(LightmapMesh& mesh, const OccluderScene& occluders, int first, int end, float T, int S,
                LogCallback log) {
  const int count = end - first;
  std::vector<Layout> layouts(count);
  ParallelFor(count, 16, [&](int begin, int stop) {
    for (int k = begin; k < stop; ++k) layouts[k] = LayoutTriangle(mesh, first + k, T, S);
  });
  for (int k = 0; k < count; ++k) {
    const Layout& l = layouts[k];
    if (l.result == kLayoutTooManySamples) {
      LogOutOfMemory(log, l);
      return 1;
    }
    if (l.result != kLayoutRender) WarnSkipped(log, mesh, mesh.triangles[first + k], l);
  }
  int i = 0;
  while (i < count) {
    // A part: as many triangles as fit the sample budget (at least one).
    int64_t samples = 0;
    int partEnd = i;
    while (partEnd < count) {
      const Layout& l = layouts[partEnd];
      const int64_t n = l.result == kLayoutRender ? static_cast<int64_t>(l.columns) * l.rows : 0;
      if (partEnd > i && samples + n > kBlockSampleBudget) break;
      samples += n;
      ++partEnd;
    }
    std::vector<uint32_t*> buffers(partEnd - i, nullptr);
    // Freed however the part ends, also when memory runs out in a container
    // (std::bad_alloc unwinds through here).
    OnExit freeBuffers([&] {
      for (uint32_t* buffer : buffers) MemFree(buffer);
    });
    struct Row {
      int triangle;   // index into layouts
      int row;
    };
    std::vector<Row> units;
    int failed = -1;   // the first triangle whose memory ran out
    for (int k = i; k < partEnd && failed < 0; ++k) {
      const Layout& l = layouts[k];
      if (l.result != kLayoutRender) continue;
      buffers[k - i] = AllocSamples(l);
      if (buffers[k - i] == nullptr) failed = k;
      for (int r = 0; r < l.rows; ++r) units.push_back({k, r});
    }
    if (failed < 0) {
      const int unitCount = static_cast<int>(units.size());
      const int grain = std::max(1, unitCount / (ThreadPoolThreadCount() * 32));
      ParallelFor(unitCount, grain, [&](int begin, int stop) {
        for (int u = begin; u < stop; ++u) {
          const Row& row = units[u];
          SampleRows(layouts[row.triangle], occluders, row.row, row.row + 1, buffers[row.triangle - i]);
        }
      });
      std::vector<char> outOfMemory(partEnd - i, 0);
      ParallelFor(partEnd - i, 4, [&](int begin, int stop) {
        for (int k = begin; k < stop; ++k) {
          const Layout& l = layouts[i + k];
          if (l.result != kLayoutRender) continue;
          outOfMemory[k] = static_cast<char>(FinishLightmap(mesh.triangles[first + i + k], l, S, buffers[k]));
          MemFree(buffers[k]);
          buffers[k] = nullptr;
        }
      });
      for (int k = 0; k < partEnd - i && failed < 0; ++k)
        if (outOfMemory[k]) failed = i + k;
    }
    if (failed >= 0) {
      LogOutOfMemory(log, layouts[failed]);
      return 1;
    }
    i = partEnd;
  }
  return 0;
}

}  // namespace

int LightmapRenderTriangle(LightmapMesh& mesh, int triangle, const OccluderScene& occluders, float texelSize,
                           int supersampling) {
  const int S = supersampling < 1 ? 1 : supersampling;
  const Layout layout = LayoutTriangle(mesh, triangle, texelSize, S);
  if (layout.result != kLayoutRender) return 1;
  uint32_t* samples = AllocSamples(layout);
  if (samples == nullptr) return 1;
  SampleRows(layout, occluders, 0, layout.rows, samples);
  const int result = FinishLightmap(mesh.triangles[triangle], layout, S, samples);
  MemFree(samples);
  return result;
}

double LightmapEstimateSamples(LightmapMesh& mesh, float texelSize, int supersampling) {
  const int S = supersampling < 1 ? 1 : supersampling;
  // Per triangle, then summed in triangle order: the same sum on every
  // thread count. Each term is a whole number far below 2^53 in any scene
  // that the budget lets through, so the sum is exact there.
  std::vector<double> samples(static_cast<size_t>(std::max(mesh.triangleCount, 0)), 0.0);
  ParallelFor(mesh.triangleCount, 4096, [&](int begin, int end) {
    for (int t = begin; t < end; ++t) {
      const Layout layout = LayoutTriangle(mesh, t, texelSize, S);
      if (layout.result == kLayoutRender || layout.result == kLayoutTooManySamples)
        samples[static_cast<size_t>(t)] = layout.width * layout.height * static_cast<double>(S) * S;
    }
  });
  double sum = 0.0;
  for (double n : samples) sum += n;
  return sum;
}

int LightmapBuild(LightmapMesh& mesh, const ExportObject* objects, int objectCount, int materialCount,
                  const Material* materials, int bitmapCount, const Bitmap* bitmaps, int lightCount,
                  const LightRecord* lights, float texelSize, int supersampling, LogCallback log) {
  return LightmapBuildWithBudget(mesh, objects, objectCount, materialCount, materials, bitmapCount, bitmaps,
                                 lightCount, lights, texelSize, supersampling, log, kLightmapMaxSamples);
}

int LightmapBuildWithBudget(LightmapMesh& mesh, const ExportObject* objects, int objectCount, int materialCount,
                            const Material* materials, int bitmapCount, const Bitmap* bitmaps, int lightCount,
                            const LightRecord* lights, float texelSize, int supersampling, LogCallback log,
                            double sampleBudget) {
  const float T = texelSize;
  const int S = supersampling < 1 ? 1 : supersampling;
  if (!(T > 0.0f) || !std::isfinite(T)) {
    if (log) log("WARNING: shadow map scale %g is not a texel size above 0: no lightmaps are baked", double(T));
    return 0;
  }
  // The layouts are cheap next to the samples: a bake that would run for
  // hours is refused before any of them is taken.
  const double estimate = LightmapEstimateSamples(mesh, T, S);
  if (!(estimate <= sampleBudget)) {
    if (log)
      log("ERROR: the lightmaps would take about %.0f samples (%d x %d per texel at shadow map scale %g), more "
          "than the %.0f a bake may take; the track map is not written",
          estimate, S, S, double(T), sampleBudget);
    return 1;
  }
  if (log) log("Occluder Build");
  OccluderScene occluders = {};
  // Freed on every way out, also when memory runs out in a container
  // (std::bad_alloc unwinds through here).
  OnExit freeOccluders([&] { LightFreeOccluders(occluders); });
  if (LightBuildOccluders(occluders, objectCount, objects, materialCount, materials, bitmapCount, bitmaps,
                          lightCount, lights) != 0) {
    if (log) log("ERROR: out of memory for the occluders of the lightmaps; the track map is not written");
    return 1;
  }
  // One sample spacing: a sample is not shadowed by its own triangle.
  occluders.minimumHitDistance = T / static_cast<float>(S);

  const int count = mesh.triangleCount;
  const int step = static_cast<int>(std::ceil(static_cast<float>(count) / 100.0f));
  int result = 0;
  for (int first = 0; first < count && result == 0; first += step) {
    if (log) log("Triangle Shadow Calculation %d/%d", first + 1, count);
    result = RenderBlock(mesh, occluders, first, std::min(count, first + step), T, S, log);
  }
  freeOccluders.Dismiss();
  LightFreeOccluders(occluders);
  if (result != 0) return 1;

  if (log) log("Shadows compact");
  if (LightmapPackAll(mesh) != 0) {
    if (log) log("ERROR: out of memory for the lightmap atlas pages; the track map is not written");
    return 1;
  }
  return 0;
}
