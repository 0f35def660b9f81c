// The merge of one source vertex's road corners.
//
// Equal records (MeshCompareVertices) have the same material and colour and
// differ by at most 1e-4 in each of the 13 other values (UV sets, normal,
// tangent, tangent sign); a value that is not a finite number equals
// nothing, not even itself. So every value is put on a grid of 1/64 (boundaries
// at a third of a step, away from the round values models are full of): two
// equal records lie in the same cell, or in the next one only along values
// that are within 2e-4 of a boundary. The kept records go into a hash of
// their cells with material and colour; a record looks up its own cell and
// its neighbours along those near-boundary values only (nearly always one or
// two cells), and takes the earliest kept record among those that are
// equal: the one the scan would have found first.
#include "track/map/road_corners.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kValues = 13;
constexpr double kCellsPerUnit = 64.0;
constexpr double kBoundaryOffset = 1.0 / 3.0;
// Beyond the merge tolerance (1e-4) with room for the rounding of the float
// difference that MeshCompareVertices takes.
constexpr double kNearBoundary = 2e-4 * kCellsPerUnit;
// Values this large are one cell each way: floats there are far more than
// 1e-4 apart, so only equal values match.
constexpr double kLargest = 1e12;

void Values(const MeshVertex& r, float (&v)[kValues]) {
  int i = 0;
  for (int s = 0; s < 3; ++s) v[i++] = r.uv[s][0], v[i++] = r.uv[s][1];
  v[i++] = r.normal.x, v[i++] = r.normal.y, v[i++] = r.normal.z;
  v[i++] = r.tangent.x, v[i++] = r.tangent.y, v[i++] = r.tangent.z;
  v[i++] = r.tangentSign;
}

// The cell of a finite value, and the neighbour (cell - 1 or + 1) it may
// share equal values with, or the cell itself when there is none.
void Cell(float value, int64_t& cell, int64_t& neighbour) {
  const double x = static_cast<double>(value);
  if (std::fabs(x) > kLargest) {
    cell = neighbour = x > 0 ? INT64_MAX : INT64_MIN;
    return;
  }
  const double y = x * kCellsPerUnit - kBoundaryOffset;
  const double below = std::floor(y);
  cell = static_cast<int64_t>(below);
  neighbour = cell;
  if (y - below < kNearBoundary) neighbour = cell - 1;
  else if (below + 1.0 - y < kNearBoundary) neighbour = cell + 1;
}

uint64_t Mix(uint64_t h, uint64_t value) {
  h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

uint64_t Hash(const MeshVertex& r, const int64_t (&cells)[kValues]) {
  uint64_t h = Mix(static_cast<uint32_t>(r.material), r.color);
  for (int64_t c : cells) h = Mix(h, static_cast<uint64_t>(c));
  return h;
}

// The plain scan: the earlier kept records of the run, in order.
int ScanRun(MeshVertex* records, const int* run, int count, int first) {
  int next = first;
  for (int i = 0; i < count; ++i) {
    MeshVertex& r = records[run[i]];
    r.duplicate = 0;
    for (int j = 0; j < i; ++j) {
      const MeshVertex& k = records[run[j]];
      if (!k.duplicate && MeshCompareVertices(r, k) == 0) {
        r.duplicate = 1;
        r.outputIndex = k.outputIndex;
        break;
      }
    }
    if (!r.duplicate) r.outputIndex = next++;
  }
  return next - first;
}

}  // namespace

int RoadMergeRun(MeshVertex* records, const int* run, int count, int first, int scanBelow) {
  if (count < scanBelow) return ScanRun(records, run, count, first);
  // Hash of the kept records' cells -> their record numbers, in run order
  // (so the first equal one in a list is the earliest of that list).
  std::unordered_map<uint64_t, std::vector<int>> kept;
  kept.reserve(static_cast<size_t>(count));
  int next = first;
  for (int i = 0; i < count; ++i) {
    MeshVertex& r = records[run[i]];
    r.duplicate = 0;
    float values[kValues];
    Values(r, values);
    bool finite = true;
    for (float v : values) finite = finite && std::isfinite(v);
    int64_t cells[kValues], neighbours[kValues];
    int nearCount = 0;
    int near[kValues];
    if (finite)
      for (int d = 0; d < kValues; ++d) {
        Cell(values[d], cells[d], neighbours[d]);
        if (neighbours[d] != cells[d]) near[nearCount++] = d;
      }
    // A record with a value that is not a finite number equals no record.
    int best = -1;  // the earliest equal kept record, as its output index
    for (uint32_t combination = 0; finite && combination < (1u << nearCount); ++combination) {
      int64_t probe[kValues];
      for (int d = 0; d < kValues; ++d) probe[d] = cells[d];
      for (int b = 0; b < nearCount; ++b)
        if (combination & (1u << b)) probe[near[b]] = neighbours[near[b]];
      const auto found = kept.find(Hash(r, probe));
      if (found == kept.end()) continue;
      for (int k : found->second) {
        const int index = records[k].outputIndex;
        if (best >= 0 && index >= best) break;
        if (MeshCompareVertices(r, records[k]) == 0) {
          best = index;
          break;
        }
      }
    }
    if (best >= 0) {
      r.duplicate = 1;
      r.outputIndex = best;
    } else {
      r.outputIndex = next++;
      if (finite) kept[Hash(r, cells)].push_back(run[i]);
    }
  }
  return next - first;
}
