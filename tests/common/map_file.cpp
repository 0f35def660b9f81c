/*
 * Parses a .map file section by section with one shared ByteCursor, records where each section
 * starts in MapFile::offsets, and checks structure as it reads. Every helper reads from that
 * cursor, and once it holds a fault later reads give zeros and later checks are skipped, so
 * MapRead can call all sections in file order and still return only the first problem with its
 * offset. The sections must be read in the order MapRead calls them, since each starts where the
 * previous one left the cursor. Node trees of blocks, grass, lightmap and reflection share
 * CheckTree; blocks and lightmap nodes then check that their batches or runs tile the triangles
 * and vertices in order.
 */
#include "common/map_file.h"

#include <cstring>
#include <set>

#include "common/byte_cursor.h"
#include "common/scratch_dir.h"

namespace {

using Cursor = ByteCursor;

// A shadow reference with this bit set names a brick at data offset reference - kBrickFlag - 1
// instead of a node.
constexpr int32_t kBrickFlag = 0x1000000;
// 8 x 2 x 8 cells, the brick shape ShadowVolume requires.
constexpr int kBrickCells = 128;

// Six floats: the three min coordinates, then the three max.
void Box(Cursor& c, float (&min)[3], float (&max)[3]) {
  c.F32s(min, 3);
  c.F32s(max, 3);
}

// Triples within [0, vertexCount).
void CheckTriples(Cursor& c, const std::vector<int32_t>& indices, int32_t vertexCount, const char* what) {
  // Checks each index on its own; i / 3 names its triangle, e.g. index 7 is in triangle 2. Does
  // nothing once the cursor has failed.
  for (size_t i = 0; i < indices.size() && c.ok(); ++i) {
    if (indices[i] < 0 || indices[i] >= vertexCount) {
      c.Fail(std::string(what) + " triangle " + std::to_string(i / 3) + " names vertex " + std::to_string(indices[i]) +
             " of " + std::to_string(vertexCount));
    }
  }
}

// The negated test also rejects NaN, which compares false against both bounds.
void CheckUnit(Cursor& c, const std::vector<float>& values, const char* what) {
  for (size_t i = 0; i < values.size() && c.ok(); ++i) {
    if (!(values[i] >= 0.0f && values[i] <= 1.0f)) c.Fail(std::string(what) + " value " + std::to_string(values[i]) + " outside 0 .. 1");
  }
}

// Every fourth float from index 3 (3, 7, 11, ...) is a tangent's sign component.
void CheckSigns(Cursor& c, const std::vector<float>& tangents, const char* what) {
  for (size_t i = 3; i < tangents.size() && c.ok(); i += 4) {
    if (tangents[i] != 1.0f && tangents[i] != -1.0f) c.Fail(std::string(what) + " tangent sign " + std::to_string(tangents[i]));
  }
}

// The seven vertex arrays of sections 2, 10 and 13 (uvSets 3 or 2).
template <typename Streams>
void VertexArrays(Cursor& c, Streams& s, int32_t n, int uvSets, const char* what) {
  // The arrays come in this fixed order; uv3 is read only with three uv sets (main streams and
  // road, not mirrored). Once the cursor fails each F32Vector returns empty.
  s.positions = c.F32Vector(3ull * n);
  s.uv1 = c.F32Vector(2ull * n);
  s.uv2 = c.F32Vector(2ull * n);
  if (uvSets == 3) s.uv3 = c.F32Vector(2ull * n);
  s.colors = c.F32Vector(4ull * n);
  s.normals = c.F32Vector(3ull * n);
  s.tangents = c.F32Vector(4ull * n);
  CheckUnit(c, s.colors, what);
  CheckSigns(c, s.tangents, what);
}

void Streams(Cursor& c, MapStreams& s, int uvSets, const char* what) {
  // Bytes per vertex for the Count bound: 4 times 3 position, 2 per uv set, 4 colour, 3 normal and
  // 4 tangent floats, so 80 with three uv sets and 72 with two.
  const uint64_t perVertex = 4 * (3 + 2 * static_cast<uint64_t>(uvSets) + 4 + 3 + 4);
  s.vertexCount = c.Count(perVertex, "vertex count");
  VertexArrays(c, s, s.vertexCount, uvSets, what);
  // 12 bytes per triangle, its three 32-bit indices.
  const int32_t triangles = c.Count(12, "triangle count");
  s.indices = c.I32Vector(3ull * triangles);
  CheckTriples(c, s.indices, s.vertexCount, what);
}

// A tree of node records: node 1 the root, children after their parent and
// reached once, inner nodes without triangles, leaves (no children) in node
// order covering [0, total) one after the other. leafCount, when not 0, is
// the triangle count every leaf of a non-empty tree has.
void CheckTree(Cursor& c, const std::vector<MapNodeRecord>& nodes, int64_t total, int32_t leafCount, const char* what) {
  // Skipped once the cursor has failed, so a tree read as zeros is not judged.
  if (!c.ok()) return;
  const std::string name(what);
  // A tree with no nodes is accepted only over zero triangles.
  if (nodes.empty()) {
    if (total != 0) c.Fail(name + " tree without nodes over " + std::to_string(total) + " triangles");
    return;
  }
  const int32_t count = static_cast<int32_t>(nodes.size());
  // reached marks nodes named as someone's child; the root counts as reached.
  std::vector<char> reached(nodes.size(), 0);
  reached[0] = 1;
  // next is the triangle the following leaf must start at.
  int64_t next = 0;
  // Node numbers are 1-based; node n is nodes[n - 1].
  for (int32_t n = 1; n <= count && c.ok(); ++n) {
    const MapNodeRecord& node = nodes[n - 1];
    if (!reached[n - 1]) c.Fail(name + " node " + std::to_string(n) + " is nobody's child");
    for (int32_t child : {node.child1, node.child2}) {
      if (child == 0) continue;
      // A child must come after its parent and be named only once, which rules out cycles and
      // shared subtrees; e.g. node 3 naming child 2 or 3 fails, as does a child above count.
      if (child <= n || child > count || reached[child - 1]) {
        c.Fail(name + " node " + std::to_string(n) + " has the bad child " + std::to_string(child));
        break;
      }
      reached[child - 1] = 1;
    }
    const bool leaf = node.child1 == 0 && node.child2 == 0;
    if (!leaf) {
      if (node.triangleCount != 0) c.Fail(name + " inner node " + std::to_string(n) + " holds triangles");
      continue;
    }
    // Leaves must follow each other without gaps in node order: a leaf starting at 10 when next is
    // 8 fails. With leafCount set and triangles present, each leaf must hold exactly leafCount.
    if (node.firstTriangle != next || node.triangleCount < 0 ||
        (leafCount != 0 && total != 0 && node.triangleCount != leafCount)) {
      c.Fail(name + " leaf " + std::to_string(n) + " holds " + std::to_string(node.triangleCount) + " from " +
             std::to_string(node.firstTriangle) + " where " + std::to_string(next) + " is next");
    }
    next += node.triangleCount;
  }
  // The leaves together must reach the total exactly, so triangles left out at the end fail here.
  if (c.ok() && next != total) c.Fail(name + " leaves cover " + std::to_string(next) + " of " + std::to_string(total) + " triangles");
}

// Sections 3 and 11: the blocks over their streams.
void Blocks(Cursor& c, std::vector<MapBlockRecord>& blocks, const MapStreams& streams, size_t materialCount,
            const char* what) {
  // 44 bytes is a block's fixed part: a 24-byte box, four ints and a batch count.
  const int32_t count = c.Count(44, "block count");
  blocks.resize(static_cast<size_t>(count));
  for (MapBlockRecord& block : blocks) {
    // Stops filling on failure; later blocks keep unread values, and the checks below are skipped.
    if (!c.ok()) break;
    Box(c, block.min, block.max);
    block.child1 = c.I32();
    block.child2 = c.I32();
    block.triangleCount = c.I32();
    block.first = c.I32();
    // 24 bytes per batch, six ints.
    const int32_t batches = c.Count(24, "batch count");
    block.batches.resize(static_cast<size_t>(batches));
    for (MapBatchRecord& b : block.batches) {
      b.flags = c.I32();
      b.material = c.I32();
      b.firstTriangle = c.I32();
      b.triangleCount = c.I32();
      b.firstVertex = c.I32();
      b.vertexCount = c.I32();
    }
  }
  if (!c.ok()) return;
  // Copies each block's tree fields into a node record so CheckTree can check blocks like the
  // other trees; leafCount 0 lets leaves hold any count.
  std::vector<MapNodeRecord> nodes(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const MapBlockRecord& b = blocks[i];
    nodes[i] = MapNodeRecord{{b.min[0], b.min[1], b.min[2]}, {b.max[0], b.max[1], b.max[2]}, b.child1, b.child2,
                             b.triangleCount, b.first};
  }
  CheckTree(c, nodes, streams.TriangleCount(), 0, what);
  // Batches laid block after block, batch after batch.
  int64_t triangle = 0, vertex = 0;
  for (size_t i = 0; i < blocks.size() && c.ok(); ++i) {
    const MapBlockRecord& block = blocks[i];
    const bool leaf = block.child1 == 0 && block.child2 == 0;
    if (!leaf && !block.batches.empty()) c.Fail(std::string(what) + " inner block " + std::to_string(i + 1) + " has batches");
    int64_t inBlock = 0;
    for (const MapBatchRecord& b : block.batches) {
      // Each batch must start where the previous one ended, across block boundaries too, and hold
      // at least one triangle and vertex; returning keeps the loops below from reading past the
      // streams.
      if (b.firstTriangle != triangle || b.firstVertex != vertex || b.triangleCount <= 0 || b.vertexCount <= 0) {
        c.Fail(std::string(what) + " batch of block " + std::to_string(i + 1) + " at triangle " +
               std::to_string(b.firstTriangle) + ", vertex " + std::to_string(b.firstVertex) + " where " +
               std::to_string(triangle) + ", " + std::to_string(vertex) + " are next");
        return;
      }
      // Only flag bits 1, 2 and 16 may be set; e.g. 3 passes, 4 fails.
      if ((b.flags & ~(1 | 2 | 16)) != 0) c.Fail(std::string(what) + " batch flags " + std::to_string(b.flags));
      if (b.material < 0 || static_cast<size_t>(b.material) >= materialCount)
        c.Fail(std::string(what) + " batch material " + std::to_string(b.material));
      // Checked before the index loop so that loop reads only within streams.indices.
      if (triangle + b.triangleCount > streams.TriangleCount() || vertex + b.vertexCount > streams.vertexCount) {
        c.Fail(std::string(what) + " batch beyond the streams");
        return;
      }
      // Every index of the batch's triangles must lie in [vertex, vertex + vertexCount), the
      // batch's own vertices.
      for (int64_t k = 3 * triangle; k < 3 * (triangle + b.triangleCount); ++k) {
        const int32_t v = streams.indices[static_cast<size_t>(k)];
        if (v < vertex || v >= vertex + b.vertexCount) {
          c.Fail(std::string(what) + " triangle " + std::to_string(k / 3) + " leaves its batch's vertices");
          return;
        }
      }
      triangle += b.triangleCount;
      vertex += b.vertexCount;
      inBlock += b.triangleCount;
    }
    // Only leaf blocks must have batches adding up to their triangle count; inner blocks carry
    // none by the check above.
    if (leaf && inBlock != block.triangleCount)
      c.Fail(std::string(what) + " block " + std::to_string(i + 1) + " batches " + std::to_string(inBlock) + " of its " +
             std::to_string(block.triangleCount) + " triangles");
  }
  // All batches together must use every triangle and vertex of the streams.
  if (c.ok() && (triangle != streams.TriangleCount() || vertex != streams.vertexCount)) {
    c.Fail(std::string(what) + " batches cover " + std::to_string(triangle) + " triangles and " + std::to_string(vertex) +
           " vertices of " + std::to_string(streams.TriangleCount()) + " and " + std::to_string(streams.vertexCount));
  }
}

// 40 bytes: a 24-byte box, then child1, child2, triangleCount and firstTriangle.
MapNodeRecord NodeRecord(Cursor& c) {
  MapNodeRecord node;
  Box(c, node.min, node.max);
  node.child1 = c.I32();
  node.child2 = c.I32();
  node.triangleCount = c.I32();
  node.firstTriangle = c.I32();
  return node;
}

void Grass(Cursor& c, std::vector<MapGrassType>& types) {
  // The listed sizes add up to 56 bytes per grass type, used only to bound the count.
  const int32_t count = c.Count(4 + 4 + 20 + 8 + 4 + 8 + 8, "grass type count");
  types.resize(static_cast<size_t>(count));
  for (MapGrassType& g : types) {
    if (!c.ok()) break;
    // 68 bytes per piece: 15 floats and two int seeds.
    g.pieceCount = c.Count(68, "grass piece count");
    // On a short file the break leaves this and any later types partly filled, with the cursor
    // failed.
    if (!c.Has(68ull * g.pieceCount)) break;
    g.pieces.resize(15 * static_cast<size_t>(g.pieceCount));
    g.seeds.resize(2 * static_cast<size_t>(g.pieceCount));
    for (int32_t i = 0; i < g.pieceCount; ++i) {
      c.F32s(g.pieces.data() + 15 * static_cast<size_t>(i), 15);
      for (int k = 0; k < 2; ++k) {
        const int32_t seed = c.I32();
        // Seeds must lie in [0, 2147483647), so 2147483647 itself fails.
        if (seed < 0 || seed >= 2147483647) c.Fail("grass seed " + std::to_string(seed));
        g.seeds[2 * static_cast<size_t>(i) + k] = seed;
      }
    }
    const int32_t nodes = c.Count(40, "grass node count");
    for (int32_t n = 0; n < nodes && c.ok(); ++n) g.nodes.push_back(NodeRecord(c));
    // The grass tree is over pieces, each leaf holding exactly one piece.
    CheckTree(c, g.nodes, g.pieceCount, 1, "grass");
    c.F32s(g.values, 5);
    g.textureWidth = c.I32();
    g.textureHeight = c.I32();
    if (g.textureWidth < 0 || g.textureHeight < 0) c.Fail("negative grass texture size");
    bool present = false;
    g.texture = QvtReadBlob(c, g.textureWidth, g.textureHeight, 0, &present);
    // present reports whether a blob was stored; a missing blob is a fault.
    if (c.ok() && !present) c.Fail("grass texture without a blob");
    g.colormapWidth = c.I32();
    g.colormapHeight = c.I32();
    if (g.colormapWidth < 0 || g.colormapHeight < 0) c.Fail("negative colour map size");
    // 4 bytes per colour map texel. Casting to uint32_t before multiplying keeps the product in 64
    // bits; a negative size has already failed the cursor, so Has returns false and nothing is
    // read.
    const uint64_t colormapBytes = 4ull * static_cast<uint32_t>(g.colormapWidth) * static_cast<uint32_t>(g.colormapHeight);
    if (c.Has(colormapBytes)) {
      g.colormap.resize(static_cast<size_t>(colormapBytes));
      c.Bytes(g.colormap.data(), colormapBytes);
    }
    g.densityWidth = c.I32();
    g.densityHeight = c.I32();
    if (g.densityWidth < 0 || g.densityHeight < 0) c.Fail("negative density map size");
    // One byte per density texel, bounded the same way.
    const uint64_t densityBytes = 1ull * static_cast<uint32_t>(g.densityWidth) * static_cast<uint32_t>(g.densityHeight);
    if (c.Has(densityBytes)) {
      g.density.resize(static_cast<size_t>(densityBytes));
      c.Bytes(g.density.data(), densityBytes);
    }
  }
}

void Lightmaps(Cursor& c, MapFile& f) {
  // Reads three sections in a row and records each one's start itself, since MapRead records none
  // of these three.
  f.offsets[kMapSectionLightmapStreams] = c.at;
  // 20 bytes per vertex: three position floats and two atlas floats.
  f.lightmapVertexCount = c.Count(20, "lightmap vertex count");
  f.lightmapPositions = c.F32Vector(3ull * f.lightmapVertexCount);
  f.lightmapUVs = c.F32Vector(2ull * f.lightmapVertexCount);
  CheckUnit(c, f.lightmapUVs, "atlas");
  const int32_t triangles = c.Count(12, "lightmap triangle count");
  f.lightmapIndices = c.I32Vector(3ull * triangles);
  CheckTriples(c, f.lightmapIndices, f.lightmapVertexCount, "lightmap");

  f.offsets[kMapSectionPages] = c.at;
  // 12 bytes is a page's header: width, height, size.
  const int32_t pages = c.Count(12, "page count");
  f.pages.resize(static_cast<size_t>(pages));
  for (MapPageRecord& page : f.pages) {
    if (!c.ok()) break;
    page.width = c.I32();
    page.height = c.I32();
    const int32_t size = c.I32();
    // Only 1024 x 1024 pages of 524288 bytes pass, that is 256 x 256 blocks of 4 x 4 texels at 8
    // bytes each.
    if (page.width != 1024 || page.height != 1024 || size != 524288) {
      c.Fail("page of " + std::to_string(page.width) + " x " + std::to_string(page.height) + " with " +
             std::to_string(size) + " bytes");
      break;
    }
    page.dxt1.resize(static_cast<size_t>(size));
    c.Bytes(page.dxt1.data(), static_cast<uint64_t>(size));
  }

  f.offsets[kMapSectionLightmapNodes] = c.at;
  // 44 bytes: a 40-byte node record plus its run count.
  const int32_t nodes = c.Count(44, "lightmap node count");
  std::vector<MapNodeRecord> records;
  for (int32_t n = 0; n < nodes && c.ok(); ++n) {
    MapLightmapNode node;
    node.node = NodeRecord(c);
    // 20 bytes per run, five ints.
    const int32_t runs = c.Count(20, "run count");
    for (int32_t r = 0; r < runs && c.ok(); ++r) {
      MapRunRecord run;
      run.page = c.I32();
      run.firstTriangle = c.I32();
      run.triangleCount = c.I32();
      run.firstVertex = c.I32();
      run.vertexCount = c.I32();
      node.runs.push_back(run);
    }
    records.push_back(node.node);
    f.lightmapNodes.push_back(node);
  }
  // Leaves must cover the lightmap triangle count read above.
  CheckTree(c, records, triangles, 0, "lightmap");
  // Runs tile their leaf; their vertices follow each other through the tree.
  int64_t vertex = 0;
  // triangle restarts at each node's firstTriangle while vertex carries over from node to node, so
  // the runs tile each node and, in node order, the whole vertex stream.
  for (size_t n = 0; n < f.lightmapNodes.size() && c.ok(); ++n) {
    const MapLightmapNode& node = f.lightmapNodes[n];
    int64_t triangle = node.node.firstTriangle;
    for (const MapRunRecord& run : node.runs) {
      // A run must start at the next triangle and vertex, hold at least one triangle, and end
      // within the lightmap vertices.
      if (run.page < 0 || run.page > pages || run.firstTriangle != triangle || run.triangleCount <= 0 ||
          run.firstVertex != vertex || run.vertexCount < 0 || vertex + run.vertexCount > f.lightmapVertexCount) {
        c.Fail("run of lightmap node " + std::to_string(n + 1) + " on page " + std::to_string(run.page) + " at triangle " +
               std::to_string(run.firstTriangle) + ", vertex " + std::to_string(run.firstVertex));
        return;
      }
      // Every index of the run's triangles must lie in the run's vertex range.
      for (int64_t k = 3 * triangle; k < 3 * (triangle + run.triangleCount); ++k) {
        const int32_t v = f.lightmapIndices[static_cast<size_t>(k)];
        if (v < vertex || v >= vertex + run.vertexCount) {
          c.Fail("lightmap triangle " + std::to_string(k / 3) + " leaves its run's vertices");
          return;
        }
      }
      triangle += run.triangleCount;
      vertex += run.vertexCount;
    }
    // The runs must end exactly at the node's last triangle; e.g. a node starting at 4 with 6
    // triangles needs runs adding up to 6.
    if (triangle != node.node.firstTriangle + node.node.triangleCount)
      c.Fail("runs of lightmap node " + std::to_string(n + 1) + " do not cover it");
  }
  // All runs together must use every lightmap vertex.
  if (c.ok() && vertex != f.lightmapVertexCount) c.Fail("runs cover " + std::to_string(vertex) + " lightmap vertices");
}

void Reflection(Cursor& c, MapFile& f) {
  // 12 bytes per vertex, its position only.
  f.reflectionVertexCount = c.Count(12, "reflection vertex count");
  f.reflectionPositions = c.F32Vector(3ull * f.reflectionVertexCount);
  const int32_t triangles = c.Count(12, "reflection triangle count");
  f.reflectionIndices = c.I32Vector(3ull * triangles);
  CheckTriples(c, f.reflectionIndices, f.reflectionVertexCount, "reflection");
  const int32_t nodes = c.Count(40, "reflection node count");
  for (int32_t n = 0; n < nodes && c.ok(); ++n) f.reflectionNodes.push_back(NodeRecord(c));
  // At least one node is needed, even over zero triangles.
  if (c.ok() && nodes == 0) c.Fail("reflection surface without a node");
  // Each reflection leaf holds exactly one triangle.
  CheckTree(c, f.reflectionNodes, triangles, 1, "reflection");
}

// Decodes the run-length packets of one brick at data[offset]; false when
// they do not make exactly 128 cells within the data.
bool DecodeBrick(const std::vector<unsigned char>& data, size_t offset) {
  int cells = 0;
  size_t at = offset;
  while (cells < kBrickCells) {
    if (at >= data.size()) return false;
    // A control byte gives (control & 0x7F) + 1 cells: with the high bit set one value follows and
    // is repeated, otherwise that many values follow; e.g. 0x83 is 4 cells from 1 byte, 0x03 4
    // cells from 4 bytes.
    const unsigned char control = data[at++];
    const int count = (control & 0x7F) + 1;
    const size_t values = (control & 0x80) ? 1 : static_cast<size_t>(count);
    if (at + values > data.size()) return false;
    at += values;
    cells += count;
  }
  // A packet that overshoots, e.g. 16 cells after 120, ends the loop above 128 and fails here.
  return cells == kBrickCells;
}

void ShadowVolume(Cursor& c, MapShadowVolume& s) {
  Box(c, s.min, s.max);
  // Three ints, the brick's cells along each axis.
  for (int32_t& n : s.brickCells) n = c.I32();
  c.F32s(s.cellSize, 3);
  // 32 bytes per node: eight references.
  const int32_t nodes = c.Count(32, "shadow node count");
  s.nodes = c.I32Vector(8ull * nodes);
  s.root = c.I32();
  // Bounding by 1 byte per element caps the data size at the bytes left.
  const int32_t size = c.Count(1, "shadow data size");
  if (c.Has(static_cast<uint64_t>(size))) {
    s.data.resize(static_cast<size_t>(size));
    c.Bytes(s.data.data(), static_cast<uint64_t>(size));
  }
  if (!c.ok()) return;
  // The volume counts as empty only when it has no nodes, no root and no data; then every other
  // field must be 0 too.
  const bool empty = nodes == 0 && s.root == 0 && size == 0;
  if (empty) {
    // Without a volume every field is 0.
    const float* fields[] = {s.min, s.max, s.cellSize};
    for (const float* field : fields)
      for (int a = 0; a < 3; ++a)
        if (field[a] != 0.0f) c.Fail("empty shadow volume with a non-zero field");
    for (int32_t n : s.brickCells)
      if (n != 0) c.Fail("empty shadow volume with brick cells");
    return;
  }
  // Any volume with content must use exactly these brick dimensions and cell sizes.
  if (s.brickCells[0] != 8 || s.brickCells[1] != 2 || s.brickCells[2] != 8 || s.cellSize[0] != 1.0f ||
      s.cellSize[1] != 2.0f || s.cellSize[2] != 1.0f) {
    c.Fail("shadow volume bricks are not 8 x 2 x 8 cells of 1 x 2 x 1");
    return;
  }
  // Holds each distinct brick reference so each brick is decoded only once; its size becomes
  // brickCount.
  std::set<int32_t> bricks;
  // reference held by node number holder (nodes + 1 for the root)
  auto check = [&](int32_t reference, int32_t holder) {
    // 0 is an empty slot and always allowed.
    if (reference == 0) return true;
    if (reference & kBrickFlag) {
      // E.g. reference 0x1000001 names offset 0; the flag alone gives -1 and fails, as does an
      // offset at or past the data size.
      const int64_t offset = static_cast<int64_t>(reference) - kBrickFlag - 1;
      if (offset < 0 || offset >= size) return false;
      // insert's second is true only on first sight, so a brick named again is not decoded again.
      if (bricks.insert(reference).second && !DecodeBrick(s.data, static_cast<size_t>(offset))) return false;
      return true;
    }
    // A node reference must name an earlier node: node 5 may hold 1 to 4.
    return reference >= 1 && reference < holder;
  };
  for (int32_t n = 1; n <= nodes && c.ok(); ++n) {
    bool any = false;
    for (int k = 0; k < 8; ++k) {
      const int32_t reference = s.nodes[8 * static_cast<size_t>(n - 1) + k];
      any = any || reference != 0;
      if (!check(reference, n)) c.Fail("shadow node " + std::to_string(n) + " has the bad reference " + std::to_string(reference));
    }
    // A node whose eight references are all 0 fails.
    if (!any) c.Fail("shadow node " + std::to_string(n) + " is empty");
  }
  // The root is checked with holder nodes + 1, so it may name any node or a brick.
  if (c.ok() && !check(s.root, nodes + 1)) c.Fail("bad shadow root " + std::to_string(s.root));
  // A root that is a node must be the last node.
  if (c.ok() && !(s.root & kBrickFlag) && s.root != 0 && s.root != nodes) c.Fail("shadow root node is not the last");
  s.brickCount = static_cast<int32_t>(bricks.size());
}

void Road(Cursor& c, MapRoad& r, size_t materialCount) {
  // 80 bytes per vertex, with three uv sets.
  r.vertexCount = c.Count(80, "road vertex count");
  VertexArrays(c, r, r.vertexCount, 3, "road");
  // 20 bytes per triangle: three indices, a flags word and a material.
  const int32_t triangles = c.Count(20, "road triangle count");
  r.indices = c.I32Vector(3ull * triangles);
  r.flags = c.I32Vector(triangles);
  r.materials = c.I32Vector(triangles);
  CheckTriples(c, r.indices, r.vertexCount, "road");
  for (int32_t t = 0; t < triangles && c.ok(); ++t) {
    // Only flag bits 1, 2 and 32 may be set.
    if ((r.flags[t] & ~(1 | 2 | 32)) != 0) c.Fail("road flags " + std::to_string(r.flags[t]));
    if (r.materials[t] < 0 || static_cast<size_t>(r.materials[t]) >= materialCount)
      c.Fail("road material " + std::to_string(r.materials[t]));
  }
}

}  // namespace

std::string MapRead(const std::vector<unsigned char>& bytes, MapFile& f) {
  // Resets the output so nothing from an earlier file stays in it.
  f = MapFile();
  f.size = bytes.size();
  Cursor c(bytes, bytes.size());
  char magic[4];
  // The four bytes include the terminator of the "MAP" literal, so the magic must be M, A, P and a
  // 0 byte.
  c.Bytes(magic, 4);
  if (c.ok() && std::memcmp(magic, "MAP", 4) != 0) c.Fail("no MAP magic");

  f.offsets[kMapSectionMaterials] = c.at;
  // 56 bytes per material bounds the count.
  const int32_t materials = c.Count(56, "material count");
  f.materials.resize(static_cast<size_t>(materials));
  for (QvtMaterial& m : f.materials) {
    QvtReadMaterial(c, m);
    for (uint32_t word : m.reserved)
      if (word != 0) c.Fail("reserved material word not 0");
  }

  f.offsets[kMapSectionStreams] = c.at;
  // Main streams carry three uv sets; the mirrored ones read later carry two.
  Streams(c, f.streams, 3, "main");
  f.offsets[kMapSectionBlocks] = c.at;
  Blocks(c, f.blocks, f.streams, f.materials.size(), "block");

  f.offsets[kMapSectionBitmaps] = c.at;
  // 100 bytes per bitmap bounds the count.
  const int32_t bitmaps = c.Count(100, "bitmap count");
  for (int32_t b = 0; b < bitmaps && c.ok(); ++b) {
    f.bitmaps.emplace_back();
    QvtReadBitmap(c, f.bitmaps.back());
  }
  // Accepts diffuse, opacity and specular references from 0 up to the bitmap count inclusive.
  for (const QvtMaterial& m : f.materials) {
    for (int32_t reference : {m.diffuse, m.opacity, m.specular})
      if (reference < 0 || reference > bitmaps) c.Fail("material names bitmap " + std::to_string(reference));
  }

  f.offsets[kMapSectionGrass] = c.at;
  Grass(c, f.grass);
  // Lightmaps records the offsets of its three sections itself.
  Lightmaps(c, f);
  f.offsets[kMapSectionReflection] = c.at;
  Reflection(c, f);
  f.offsets[kMapSectionMirroredStreams] = c.at;
  Streams(c, f.mirrored, 2, "mirrored");
  f.offsets[kMapSectionMirroredBlocks] = c.at;
  Blocks(c, f.mirroredBlocks, f.mirrored, f.materials.size(), "mirrored block");
  f.offsets[kMapSectionShadowVolume] = c.at;
  ShadowVolume(c, f.shadow);
  f.offsets[kMapSectionRoad] = c.at;
  Road(c, f.road, f.materials.size());

  f.offsets[kMapSectionTrailer] = c.at;
  char tag[4];
  // The tag must be E, X, T and a 0 byte.
  c.Bytes(tag, 4);
  if (c.ok() && std::memcmp(tag, "EXT", 4) != 0) c.Fail("no EXT trailer");
  f.trailerSize = c.U32();
  if (c.ok()) {
    // 16 counts the road's two 4-byte counts and the trailer's tag and size. The trailer size and
    // the bytes from the road section to the end must both equal it; e.g. 10 triangles and 20
    // vertices give 200 + 1600 + 16 = 1816.
    const uint64_t expected = 20ull * f.road.TriangleCount() + 80ull * f.road.vertexCount + 16;
    if (f.trailerSize != expected || f.size - f.offsets[kMapSectionRoad] != expected)
      c.Fail("trailer size " + std::to_string(f.trailerSize) + " for a road section of " +
             std::to_string(f.size - f.offsets[kMapSectionRoad]) + " bytes");
  }
  // Any bytes past the trailer fail.
  if (c.ok() && c.at != f.size) c.Fail(std::to_string(f.size - c.at) + " bytes after the trailer");
  // Empty when every check passed.
  return c.problem;
}

std::string MapReadFile(const std::string& path, MapFile& file) {
  bool exists = false;
  // exists false means the file could not be read; the output is reset as MapRead would do.
  const std::vector<unsigned char> bytes = ReadFileBytes(path, &exists);
  if (!exists) {
    file = MapFile();
    return "cannot open " + path;
  }
  return MapRead(bytes, file);
}
