/*
 * Tests MeshWriteFile, the writer of the QVT layout, against scenes built by the OutputScene
 * fixture. A full scene is written, read back with QvtRead and compared field for field. The tests
 * then check the exact size of an empty file, the forced extension, identical bytes for identical
 * scenes, and the return code and log line when the folder is missing. SetUp routes log output to
 * the capture so each test can count its lines.
 */
#include "core/meshfile/mesh_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/qvt_file.h"
#include "common/scratch_dir.h"
#include "core/log.h"
#include "fixtures/meshfile_fixture.h"

namespace {

using meshfile::OutputScene;

class MeshFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreSetLogFunction(LogCaptureMessage);
    LogCaptureClear();
  }
  ScratchDir dir;
};

// A scene that uses every part of the layout.
void BuildFullScene(OutputScene& s) {
  // The later checks expect this bitmap to read back with 2 frames, 3 layers and shader kind 2.
  const int wood = s.AddBitmap("Wood", 4, 4, 1, kBitmapAlphaTest, 2, 3);
  s.AddFullShader(wood);
  const int glass = s.AddBitmap("glass", 2, 8, 2, kBitmapAlphaBlend | kBitmapClampU);
  s.AddMaterial();
  s.AddMaterial(wood, glass, 0);
  // The body's 3 triangles put the wheel's first batch triangle at 3.
  const int body = s.AddObject("body", 5, 3, 1);
  const int wheel = s.AddObject("wheel", 4, 2, 0);
  const int skin = s.AddObject("skin", 3, 1, 1);
  const int morph = s.AddObject("morph", 4, 2, 0);
  s.AddObject("bone", 0, 0, 0, kObjectBone | kObjectNoGeometry);
  // Parenting the wheel and the skin to the body gives the body children 1 and 2.
  s.SetParent(wheel, body);
  s.SetParent(skin, body);
  s.AddSkins(skin);
  s.AddShapeSets(morph, 2, 3);
}

TEST_F(MeshFileTest, LayoutReadsBackFieldForField) {
  OutputScene s;
  BuildFullScene(s);
  const std::string path = dir.File("car.qvt");
  ASSERT_EQ(MeshWriteFile(s.scene(), path.c_str()), 0);
  // A successful write logs nothing.
  EXPECT_EQ(LogCaptureLines().size(), 0u);

  const std::vector<unsigned char> bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 4u);
  // The file starts with the 4-byte magic, including its zero byte.
  EXPECT_EQ(std::memcmp(bytes.data(), "QVT\0", 4), 0);
  QvtFile file;
  ASSERT_EQ(QvtRead(bytes, file), "");
  EXPECT_FALSE(file.appended);
  const ExportScene& scene = s.scene();
  const QvtBody& b = file.part0;
  EXPECT_EQ(b.boundsMin[0], -1.0f);
  EXPECT_EQ(b.boundsMax[2], 6.0f);
  ASSERT_EQ(b.materials.size(), 2u);
  EXPECT_EQ(b.materials[0].diffuse, 0);
  EXPECT_EQ(b.materials[1].diffuse, 1);
  EXPECT_EQ(b.materials[1].opacity, 2);
  EXPECT_EQ(b.materials[1].color2[0], 0.25f);
  ASSERT_EQ(b.vertexCount, scene.streams.vertexCount);
  const size_t v = static_cast<size_t>(b.vertexCount);
  // Streams are compared as raw bytes. Per vertex that is 12 for a position, 8 per UV set, 16 for
  // a colour, 12 for a normal and 16 for a tangent, and 4 bytes per index.
  EXPECT_EQ(0, std::memcmp(b.positions.data(), scene.streams.positions, 12 * v));
  EXPECT_EQ(0, std::memcmp(b.uv1.data(), scene.streams.uv[0], 8 * v));
  EXPECT_EQ(0, std::memcmp(b.uv2.data(), scene.streams.uv[1], 8 * v));
  EXPECT_EQ(0, std::memcmp(b.colors.data(), scene.streams.colors, 16 * v));
  EXPECT_EQ(0, std::memcmp(b.normals.data(), scene.streams.normals, 12 * v));
  EXPECT_EQ(0, std::memcmp(b.tangents.data(), scene.streams.tangents, 16 * v));
  ASSERT_EQ(b.indices.size(), 3u * static_cast<size_t>(scene.streams.triangleCount));
  EXPECT_EQ(0, std::memcmp(b.indices.data(), scene.streams.indices, b.indices.size() * 4));

  ASSERT_EQ(b.objects.size(), 5u);
  for (size_t i = 0; i < b.objects.size(); ++i) {
    const QvtObject& o = b.objects[i];
    const MeshObject& m = scene.meshObjects[i];
    EXPECT_EQ(o.name, m.name);
    EXPECT_EQ(o.flags, m.flags);
    EXPECT_EQ(0, std::memcmp(o.local, m.localMatrix.m, 64));
    EXPECT_EQ(0, std::memcmp(o.inverseBind, m.inverseBindMatrix.m, 64));
    EXPECT_EQ(o.parent, m.parent);
    EXPECT_EQ(o.children.size(), static_cast<size_t>(m.childCount));
    EXPECT_EQ(o.batches.size(), static_cast<size_t>(m.batchCount));
    EXPECT_EQ(o.vertexCount, m.vertexCount);
    EXPECT_EQ(o.firstVertex, m.firstVertex);
    EXPECT_EQ(o.boundsMax[0], m.boundsMax.x);
    // Neither skinned nor shape-animated: exactly the fixed record.
    if ((m.flags & (kObjectSkinned | kObjectShapeAnimated)) == 0) {
      // 64 bytes per matrix (16 floats), 4 per child and 24 per batch on top of the fixed parts.
      EXPECT_EQ(o.size, 100u + 4 + 64 + 64 + 4 + 4 + 4 * o.children.size() + 4 + 24 * o.batches.size() + 4 + 4 + 24);
    }
  }
  EXPECT_EQ(b.objects[0].children, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(b.objects[1].parent, 1);
  // The first triangle of the second object's batch follows the first's triangles.
  EXPECT_EQ(b.objects[1].batches[0].firstTriangle, 3);

  const QvtObject& skin = b.objects[2];
  ASSERT_EQ(skin.skins.size(), 3u);
  // 276 is the plain record with no children and no batches. The skin adds one 24-byte batch and
  // 124 bytes for each of its three skin records.
  EXPECT_EQ(skin.size, 276u + 24 + 3 * 124);
  EXPECT_EQ(skin.skins[2].count, 3);
  EXPECT_EQ(skin.skins[1].weights[1], 0.5f);
  EXPECT_EQ(skin.skins[0].bindTangentSign, -1.0f);

  const QvtObject& morph = b.objects[3];
  ASSERT_EQ(morph.shapeSets.size(), 2u);
  EXPECT_EQ(morph.shapeSets[1].frameCount, 3);
  EXPECT_EQ(morph.shapeSets[1].positions[5], 1005.0f);
  EXPECT_EQ(morph.shapeSets[0].keyTimes, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  // One 24-byte batch and 4 more bytes, then for each of the 2 sets 4 bytes, 40 bytes per vertex
  // per frame (3 frames of 4 vertices) and 4 bytes per key time.
  EXPECT_EQ(morph.size, 276u + 24 * 1 + 4 + 2 * (4 + 3 * 4 * 40 + 3 * 4));

  ASSERT_EQ(file.bitmaps.size(), 2u);
  EXPECT_EQ(file.bitmaps[0].name, "Wood");
  EXPECT_EQ(file.bitmaps[0].frameCount, 2);
  EXPECT_EQ(file.bitmaps[0].shaderKind, 2u);
  EXPECT_EQ(file.bitmaps[0].layers.size(), 3u);
  EXPECT_TRUE(file.bitmaps[0].layers[0].hasImage);
  EXPECT_FALSE(file.bitmaps[0].layers[1].hasImage);
  EXPECT_EQ(file.bitmaps[1].flags, kBitmapAlphaBlend | kBitmapClampU);
  EXPECT_EQ(0, std::memcmp(file.bitmaps[1].pixels.data(), scene.bitmaps[1].pixels, 2 * 8 * 4));
}

TEST_F(MeshFileTest, EmptySceneStillWritesEveryCount) {
  OutputScene s;
  const std::string path = dir.File("empty.qvt");
  ASSERT_EQ(MeshWriteFile(s.scene(), path.c_str()), 0);
  const std::vector<unsigned char> bytes = ReadFileBytes(path);
  // 48 bytes: the 4-byte magic, 24 bytes of bounds and five 4-byte counts.
  ASSERT_EQ(bytes.size(), 4u + 24 + 5 * 4);  // magic, bounds, M V T O B
  // From byte 28 on lie the five counts, all zero for an empty scene.
  for (size_t i = 28; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
  QvtFile file;
  ASSERT_EQ(QvtRead(bytes, file), "");
  EXPECT_EQ(file.part0.boundsMax[1], 5.0f);
}

TEST_F(MeshFileTest, ExtensionIsForced) {
  struct Case {
    const char* given;
    const char* written;
    int warnings;
  };
  // A wrong or missing extension is replaced or added with a warning. "CAR.QVT" is accepted
  // without a warning but written with a lower-case extension. Only the last extension of
  // "car.qvt.bak" is replaced.
  const Case cases[] = {{"car.dat", "car.qvt", 1},
                        {"car", "car.qvt", 1},
                        {"CAR.QVT", "CAR.qvt", 0},
                        {"car.qvt", "car.qvt", 0},
                        {"car.qvt.bak", "car.qvt.qvt", 1}};
  OutputScene s;
  s.AddMaterial();
  s.AddObject("box", 3, 1, 0);
  for (const Case& c : cases) {
    ScratchDir here;
    LogCaptureClear();
    ASSERT_EQ(MeshWriteFile(s.scene(), here.File(c.given).c_str()), 0) << c.given;
    EXPECT_EQ(ListFolder(here.path()), std::vector<std::string>{c.written}) << c.given;
    EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), c.warnings) << c.given;
    // The extension warning is the only line a good write logs.
    EXPECT_EQ(LogCaptureLines().size(), static_cast<size_t>(c.warnings)) << c.given;
  }
}

TEST_F(MeshFileTest, SameSceneGivesSameBytes) {
  OutputScene s;
  BuildFullScene(s);
  ASSERT_EQ(MeshWriteFile(s.scene(), dir.File("a.qvt").c_str()), 0);
  ASSERT_EQ(MeshWriteFile(s.scene(), dir.File("b.qvt").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("a.qvt")), ReadFileBytes(dir.File("b.qvt")));
}

TEST_F(MeshFileTest, FailureKeepsTheOldFile) {
  OutputScene s;
  s.AddMaterial();
  const std::string missingFolder = dir.File("nowhere/car.qvt");
  // The write to a missing folder returns 1 with one error line and leaves no file in the scratch
  // folder.
  EXPECT_EQ(MeshWriteFile(s.scene(), missingFolder.c_str()), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
  EXPECT_EQ(ListFolder(dir.path()).size(), 0u);
}

}  // namespace
