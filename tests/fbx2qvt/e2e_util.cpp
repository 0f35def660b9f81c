/*
 * Helpers for the end-to-end tests: they list the FBX files in the test data folder, run the
 * converter in-process through ConvMain with its stdout captured as lines, read vertex positions
 * from OBJ files, read a scene's unit scale through the FBX SDK, and turn a .qvt's objects back
 * into world positions in the FBX file's space and units. Point sets are then compared by a
 * symmetric nearest-point distance against their bounding-box diagonal.
 */
#include "fbx2qvt/e2e_util.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>

#include "common/scratch_dir.h"
#include "fbx2qvt/conv_entry.h"
#include "fbx2qvt/conv_fixture.h"
#include "platform/fbx/fbxsdk.h"

namespace {

// Ends in a slash, so every data path is this folder plus a bare file name.
const std::string kLocalData = std::string(QVT_TEST_DATA) + "/fbx/";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Keeps only names ending exactly in ".fbx" (case-sensitive), in the order ListFolder gives them.
std::vector<std::string> E2eSceneFiles() {
  std::vector<std::string> paths;
  for (const std::string& name : ListFolder(kLocalData)) {
    if (EndsWith(name, ".fbx")) paths.push_back(kLocalData + name);
  }
  return paths;
}

std::string E2eDataFile(const std::string& name) { return kLocalData + name; }

std::string E2eFileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int E2eRun::Count(const std::string& prefix) const {
  int count = 0;
  // rfind from position 0 only matches the prefix at the start of a line, so an "ERROR: " in
  // mid-line is not counted.
  for (const std::string& line : log) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// argv[0] is the program name and argv ends with a null; argv points into texts, which stays alive
// through the ConvMain call.
E2eRun E2eRunProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> texts;
  texts.push_back("fbx2qvt");
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  // Capture starts before ConvMain so every line it prints lands in the returned log.
  FixtureCaptureStdout();
  const int exitCode = ConvMain(static_cast<int>(texts.size()), argv.data());
  return E2eRun{exitCode, FixtureLines(FixtureCapturedStdout())};
}

std::vector<E2ePoint> E2eReadObj(const std::string& path) {
  std::vector<E2ePoint> points;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Only "v" followed by a space or tab is a vertex: "vn", "vt" and faces are skipped.
    if (line.size() < 2 || line[0] != 'v' || (line[1] != ' ' && line[1] != '\t')) continue;
    std::istringstream fields(line.substr(2));
    // The classic locale keeps '.' as the decimal point whatever the global locale is.
    fields.imbue(std::locale::classic());
    E2ePoint p{0, 0, 0};
    // A line without three numbers is dropped, not read as zeros.
    if (fields >> p.x >> p.y >> p.z) points.push_back(p);
  }
  return points;
}

float E2eUnitScale(const std::string& fbxPath) {
  FbxManager* manager = FbxManager::Create();
  FbxIOSettings* settings = FbxIOSettings::Create(manager, IOSROOT);
  settings->SetBoolProp(IMP_FBX_EXTRACT_EMBEDDED_DATA, false);
  manager->SetIOSettings(settings);
  FbxImporter* importer = FbxImporter::Create(manager, "");
  // Stays 0 when the file cannot be opened or imported, which callers check with ASSERT_GT.
  float scale = 0.0f;
  if (importer->Initialize(fbxPath.c_str(), -1, settings)) {
    FbxScene* scene = FbxScene::Create(manager, "scale");
    if (importer->Import(scene)) {
      const float centimetres = static_cast<float>(scene->GetGlobalSettings().GetSystemUnit().GetScaleFactor());
      // The SDK factor is the unit in centimetres, so this is the unit in metres: a centimetre
      // file gives 0.01, a metre file gives 1.
      scale = static_cast<float>(static_cast<double>(centimetres) * 0.01);
    }
  }
  importer->Destroy();
  manager->Destroy();
  return scale;
}

std::vector<E2ePoint> E2eQvtWorldPositions(const QvtFile& file, float unitScale) {
  const QvtBody& body = file.part0;
  const size_t count = body.objects.size();
  // The world matrix of object i in double: its local matrix with the
  // parents' ones multiplied on from the left (at most count steps, so a
  // damaged file with a loop cannot hang the test).
  auto worldOf = [&](size_t i) {
    std::vector<double> m(16);
    for (int k = 0; k < 16; ++k) m[static_cast<size_t>(k)] = body.objects[i].local[k];
    // Parent indices are 1-based; 0 or anything out of range ends the chain.
    int parent = body.objects[i].parent - 1;
    for (size_t steps = 0; parent >= 0 && static_cast<size_t>(parent) < count && steps < count; ++steps) {
      const float* p = body.objects[static_cast<size_t>(parent)].local;
      std::vector<double> out(16, 0.0);
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          // out = parent × current, so each ancestor multiplies from the left.
          for (int k = 0; k < 4; ++k) out[static_cast<size_t>(4 * r + c)] += p[4 * r + k] * m[static_cast<size_t>(4 * k + c)];
        }
      }
      m = out;
      parent = body.objects[static_cast<size_t>(parent)].parent - 1;
    }
    return m;
  };
  std::vector<E2ePoint> points;
  for (size_t i = 0; i < count; ++i) {
    const QvtObject& o = body.objects[i];
    const std::vector<double> m = worldOf(i);
    for (int v = 0; v < o.vertexCount; ++v) {
      const size_t at = 3 * static_cast<size_t>(o.firstVertex + v);
      // Stops at a vertex range that runs past the positions array rather than reading out of
      // bounds.
      if (at + 2 >= body.positions.size()) break;
      const double x = body.positions[at], y = body.positions[at + 1], z = body.positions[at + 2];
      E2ePoint p{m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                 m[8] * x + m[9] * y + m[10] * z + m[11]};
      // The game space is mirrored in z; undoing that and dividing by the unit scale gives the
      // file's space and units.
      p.z = -p.z;
      p.x /= unitScale;
      p.y /= unitScale;
      p.z /= unitScale;
      points.push_back(p);
    }
  }
  return points;
}

double E2ePointSetDistance(const std::vector<E2ePoint>& a, const std::vector<E2ePoint>& b) {
  // Two empty sets match exactly; one empty set matches nothing.
  if (a.empty() && b.empty()) return 0.0;
  if (a.empty() || b.empty()) return std::numeric_limits<double>::infinity();
  auto directed = [](const std::vector<E2ePoint>& from, const std::vector<E2ePoint>& to) {
    double worst = 0.0;
    for (const E2ePoint& p : from) {
      double best = std::numeric_limits<double>::infinity();
      for (const E2ePoint& q : to) {
        const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        best = std::min(best, dx * dx + dy * dy + dz * dz);
      }
      worst = std::max(worst, best);
    }
    return std::sqrt(worst);
  };
  // The larger of the two directed distances: for a={(0,0,0)} and b={(0,0,0),(3,0,0)}, a→b is 0
  // but b→a is 3, so the result is 3.
  return std::max(directed(a, b), directed(b, a));
}

double E2eSize(const std::vector<E2ePoint>& points) {
  if (points.empty()) return 0.0;
  E2ePoint lo = points[0], hi = points[0];
  for (const E2ePoint& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
  // The diagonal of the axis-aligned bounding box, used as the scale for tolerances.
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

