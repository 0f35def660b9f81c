/*
 * Builds the two sample scenes from small mesh descriptions: the box, strip and wall generators
 * fill a MeshData through AddQuad, which turns each quad to face its outward direction, and
 * MakeMesh copies a MeshData into a host tri object, texture channel included. AddPart hangs such
 * a mesh on a new named node with a material and a position. Each builder calls SetSceneTime
 * first, which sets the unit, frame rate, time and range in the host settings.
 */
#include "samples.h"

#include <array>
#include <vector>

#include "platform/max/max_host.h"

namespace {

// The vectors grow in step: four points and four uvs per quad, and two faces, two uv faces and two
// groups, so face f and uv face f always belong together.
struct MeshData {
  std::vector<Point3> points;
  std::vector<std::array<DWORD, 3>> faces;
  std::vector<DWORD> groups;       // smoothing bits per face
  std::vector<UVVert> uvs;         // texture vertices
  std::vector<std::array<DWORD, 3>> uvFaces;
};

Point3 Sub(const Point3& a, const Point3& b) { return Point3(a.x - b.x, a.y - b.y, a.z - b.z); }
Point3 Cross(const Point3& a, const Point3& b) {
  return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A quad of four new points facing outward (its normal along outward), as two
// triangles with texture coordinates (0, 0), (1, 0), (1, 1), (0, 1).
void AddQuad(MeshData& m, Point3 a, Point3 b, Point3 c, Point3 d, const Point3& outward, DWORD group) {
  // The cross of edges ab and bc is the winding normal; when it points against outward, swapping b
  // and d reverses the order. Example: a (0,0,0), b (1,0,0), c (1,1,0), d (0,1,0) gives (0,0,1);
  // with outward (0,0,-1) the dot is -1, so b and d swap.
  if (Dot(Cross(Sub(b, a), Sub(c, b)), outward) < 0.0f) std::swap(b, d);
  const DWORD base = static_cast<DWORD>(m.points.size());
  const DWORD uvBase = static_cast<DWORD>(m.uvs.size());
  // Points are never shared between quads, so each quad keeps its own normals and seams.
  for (const Point3& p : {a, b, c, d}) m.points.push_back(p);
  for (const UVVert& uv : {UVVert(0, 0, 0), UVVert(1, 0, 0), UVVert(1, 1, 0), UVVert(0, 1, 0)}) m.uvs.push_back(uv);
  // Fan from a: triangles a-b-c and a-c-d.
  m.faces.push_back({base, base + 1, base + 2});
  m.faces.push_back({base, base + 2, base + 3});
  m.uvFaces.push_back({uvBase, uvBase + 1, uvBase + 2});
  m.uvFaces.push_back({uvBase, uvBase + 2, uvBase + 3});
  m.groups.push_back(group);
  m.groups.push_back(group);
}

// A box of half extents (x, y, z) about the origin, each side smoothed alone.
MeshData Box(float x, float y, float z) {
  MeshData m;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = -1; side <= 1; side += 2) {
      const float s = static_cast<float>(side);
      Point3 corners[4];
      // u and v walk the square's corners in turn: (-1,-1), (1,-1), (1,1), (-1,1).
      const float u[4] = {-1, 1, 1, -1};
      const float v[4] = {-1, -1, 1, 1};
      for (int k = 0; k < 4; ++k) {
        // The fixed axis takes the side; the other two take u then v in axis order, e.g. axis 1
        // gives (u, s, v).
        const float p[3] = {axis == 0 ? s : u[k], axis == 1 ? s : (axis == 0 ? u[k] : v[k]), axis == 2 ? s : v[k]};
        corners[k] = Point3(p[0] * x, p[1] * y, p[2] * z);
      }
      const Point3 outward(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f);
      // Bit axis*2 plus one for the positive side: -x is 1, +x 2, -y 4, +y 8, -z 16, +z 32, so no
      // two sides share a group.
      AddQuad(m, corners[0], corners[1], corners[2], corners[3], outward, 1u << (axis * 2 + (side > 0 ? 1 : 0)));
    }
  }
  return m;
}

// A flat strip on z 0 from (x0, y0) to (x1, y1), cut into count quads along y.
MeshData Strip(float x0, float x1, float y0, float y1, int count) {
  MeshData m;
  for (int i = 0; i < count; ++i) {
    // Quad i spans y from a to b; for Strip(-5, 5, 0, 100, 10) each quad is 10 long, and a count
    // of 0 leaves the mesh empty.
    const float a = y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(count);
    const float b = y0 + (y1 - y0) * static_cast<float>(i + 1) / static_cast<float>(count);
    AddQuad(m, Point3(x0, a, 0), Point3(x1, a, 0), Point3(x1, b, 0), Point3(x0, b, 0), Point3(0, 0, 1), 1);
  }
  return m;
}

// A wall at x from y0 to y1, height h, its face towards facing (+1 or -1 in x).
MeshData Wall(float x, float y0, float y1, float h, float facing) {
  MeshData m;
  AddQuad(m, Point3(x, y0, 0), Point3(x, y1, 0), Point3(x, y1, h), Point3(x, y0, h), Point3(facing, 0, 0), 1);
  return m;
}

HostTriObject* MakeMesh(HostScene& scene, const MeshData& data) {
  HostTriObject* object = scene.AddTriObject();
  Mesh& mesh = object->GetMesh();
  mesh.setNumVerts(static_cast<int>(data.points.size()));
  for (size_t i = 0; i < data.points.size(); ++i) mesh.setVert(static_cast<int>(i), data.points[i]);
  mesh.setNumFaces(static_cast<int>(data.faces.size()));
  for (size_t f = 0; f < data.faces.size(); ++f) {
    Face face;
    face.setVerts(data.faces[f][0], data.faces[f][1], data.faces[f][2]);
    // groups must have one entry per face; a shorter vector reads past its end.
    face.smGroup = data.groups[f];
    mesh.setFace(static_cast<int>(f), face);
  }
  mesh.setNumMapVerts(kMapChannelTexture, static_cast<int>(data.uvs.size()));
  for (size_t i = 0; i < data.uvs.size(); ++i) mesh.mapVerts(kMapChannelTexture)[i] = data.uvs[i];
  for (size_t f = 0; f < data.uvFaces.size(); ++f) {
    mesh.mapFaces(kMapChannelTexture)[f] = TVFace(data.uvFaces[f][0], data.uvFaces[f][1], data.uvFaces[f][2]);
  }
  return object;
}

// Ambient equals diffuse, so a reader taking either colour gets the same one.
HostMtl* Plain(HostScene& scene, float r, float g, float b) {
  HostMtl* material = scene.AddMaterial();
  material->SetAmbient(Color(r, g, b));
  material->SetDiffuse(Color(r, g, b));
  return material;
}

HostNode* AddPart(HostScene& scene, const char* name, HostNode* parent, const MeshData& data, Mtl* material,
                  const Point3& position) {
  HostNode* node = scene.AddNode(name, parent);
  node->SetObject(MakeMesh(scene, data));
  node->SetMaterial(material);
  node->SetTransform(position);
  return node;
}

void SetSceneTime(HostScene& scene) {
  HostSetSystemUnit(1.0);
  HostSetFrameRate(30);
  scene.Host()->SetTime(0);
  // The range ends at kTicksPerSecond: one second.
  scene.Host()->SetAnimRange(0, kTicksPerSecond);
}

}  // namespace

void BuildSampleCar(HostScene& scene, const std::string& texturePath) {
  SetSceneTime(scene);
  HostMtl* paint = scene.AddMaterial();
  paint->SetAmbient(Color(1, 1, 1));
  paint->SetDiffuse(Color(1, 1, 1));
  HostTexmap* map = scene.AddBitmapTexture(texturePath.c_str());
  paint->SetSubTexmap(kMapDiffuse, map);

  HostNode* body = AddPart(scene, "body", nullptr, Box(1.0f, 2.0f, 0.4f), paint, Point3(0, 0, 0.6f));
  const struct {
    const char* name;
    float x, y;
  } wheels[] = {{"wheel_fl", 0.8f, 1.3f}, {"wheel_fr", -0.8f, 1.3f}, {"wheel_rl", 0.8f, -1.3f}, {"wheel_rr", -0.8f, -1.3f}};
  for (const auto& w : wheels) {
    HostNode* wheel = AddPart(scene, w.name, body, Box(0.15f, 0.3f, 0.3f), paint, Point3(w.x, w.y, -0.3f));
    // The only key, at one second: same position, rotation (180, 0, 0), the half round of the
    // wheels.
    HostKey turned;
    turned.time = kTicksPerSecond;
    turned.position = Point3(w.x, w.y, -0.3f);
    turned.rotation = Point3(180, 0, 0);
    wheel->AddKey(turned);
  }
  AddPart(scene, "roof_sign", body, Box(0.3f, 0.05f, 0.1f), paint, Point3(0, 0, 0.75f));
}

void BuildSampleTrack(HostScene& scene) {
  SetSceneTime(scene);
  HostMtl* asphalt = Plain(scene, 0.3f, 0.3f, 0.3f);
  HostMtl* grass = Plain(scene, 0.2f, 0.6f, 0.2f);
  HostMtl* concrete = Plain(scene, 0.7f, 0.7f, 0.7f);
  HostMtl* hay = Plain(scene, 0.8f, 0.7f, 0.3f);
  // Road x -5 to 5, verges -15 to -5 and 5 to 15, meeting edge to edge; the walls stand at x -15
  // and 15, each facing the road.
  AddPart(scene, "TRKASPH_main", nullptr, Strip(-5, 5, 0, 100, 10), asphalt, Point3());
  AddPart(scene, "TRKGRAS_verge_left", nullptr, Strip(-15, -5, 0, 100, 5), grass, Point3());
  AddPart(scene, "TRKGRAS_verge_right", nullptr, Strip(5, 15, 0, 100, 5), grass, Point3());
  AddPart(scene, "WLLCONC_left", nullptr, Wall(-15, 0, 100, 1.2f, 1), concrete, Point3());
  AddPart(scene, "WLLCONC_right", nullptr, Wall(15, 0, 100, 1.2f, -1), concrete, Point3());
  // Half height 0.5 at z 0.5 puts the bales' bottom on z 0, spanning x 8 to 12 on the right verge.
  AddPart(scene, "SOFTBHAYB_bales", nullptr, Box(2, 0.6f, 0.5f), hay, Point3(10, 60, 0.5f));
}
