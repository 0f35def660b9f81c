// Skins and blend shapes: clusters with their bones, indices and weights;
// channels with full weights, sparse targets expanded, shape normals;
// both following triangulation; the shared skinned and blend-shape scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/fbx_fixture.h"
#include "fixtures/fbx_import_fixture.h"
#include "support/thread_pool.h"

namespace {

// A quad of 4 control points with per-corner normals (0, 0, 1 + corner),
// a skin of four clusters (one naming a control point the mesh lacks, one
// without bone) and a blend shape of two channels (one target that names a
// control point the mesh lacks).
const char kDeformerScene[] = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Objects:  {
	Geometry: 100, "Geometry::Quad", "Mesh" {
		Vertices: *12 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0
		}
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		}
		LayerElementNormal: 0 {
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *12 {
				a: 0,0,1,0,0,2,0,0,3,0,0,4
			}
		}
	}
	Model: 200, "Model::Quad", "Mesh" {
	}
	Model: 600, "Model::BoneA", "LimbNode" {
	}
	Model: 601, "Model::BoneB", "LimbNode" {
	}
	Deformer: 500, "Deformer::Skin", "Skin" {
	}
	Deformer: 501, "SubDeformer::A", "Cluster" {
		Indexes: *3 {
			a: 0,1,2
		}
		Weights: *3 {
			a: 1,0.5,0.25
		}
	}
	Deformer: 502, "SubDeformer::B", "Cluster" {
		Indexes: *2 {
			a: 1,2
		}
		Weights: *2 {
			a: 0.5,0.75
		}
	}
	Deformer: 503, "SubDeformer::C", "Cluster" {
		Indexes: *2 {
			a: 3,4
		}
		Weights: *2 {
			a: 1,1
		}
	}
	Deformer: 504, "SubDeformer::D", "Cluster" {
		Indexes: *1 {
			a: 3
		}
		Weights: *1 {
			a: 1
		}
	}
	Deformer: 700, "Deformer::Blend", "BlendShape" {
	}
	Deformer: 701, "SubDeformer::Up", "BlendShapeChannel" {
		DeformPercent: 25
		FullWeights: *2 {
			a: 50,100
		}
	}
	Deformer: 702, "SubDeformer::Broken", "BlendShapeChannel" {
	}
	Geometry: 800, "Geometry::Half", "Shape" {
		Indexes: *1 {
			a: 2
		}
		Vertices: *3 {
			a: 0,0,1
		}
		Normals: *3 {
			a: 0,0,0.5
		}
	}
	Geometry: 801, "Geometry::Full", "Shape" {
		Indexes: *2 {
			a: 2,3
		}
		Vertices: *6 {
			a: 0,0,2,0,0,2
		}
	}
	Geometry: 802, "Geometry::Bad", "Shape" {
		Indexes: *1 {
			a: 99
		}
		Vertices: *3 {
			a: 0,0,1
		}
	}
	Geometry: 803, "Geometry::Side", "Shape" {
		Indexes: *1 {
			a: 0
		}
		Vertices: *3 {
			a: -1,0,0
		}
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",600,0
	C: "OO",601,0
	C: "OO",100,200
	C: "OO",500,100
	C: "OO",501,500
	C: "OO",502,500
	C: "OO",503,500
	C: "OO",504,500
	C: "OO",600,501
	C: "OO",601,502
	C: "OO",600,503
	C: "OO",700,100
	C: "OO",701,700
	C: "OO",702,700
	C: "OO",800,701
	C: "OO",801,701
	C: "OO",802,702
	C: "OO",803,702
}
)";

// Only the first three components are compared, each within 1e-6; the fourth component is not
// checked.
void ExpectPoint(const FbxVector4& p, double x, double y, double z) {
  EXPECT_NEAR(p[0], x, 1e-6);
  EXPECT_NEAR(p[1], y, 1e-6);
  EXPECT_NEAR(p[2], z, 1e-6);
}

// Called twice by the scene test, once on the mesh as read and once after triangulation, so every
// expectation here must hold for both. A failed ASSERT returns only from this helper, and the
// caller goes on to its next block.
void CheckDeformers(FbxImportedScene& f, FbxMesh* mesh) {
  ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
  ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
  EXPECT_EQ(mesh->GetDeformer(1, FbxDeformer::eSkin), nullptr);
  FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
  // The file has four clusters; dropping D leaves A, B and C at indices 0, 1 and 2.
  ASSERT_EQ(skin->GetClusterCount(), 3);  // D has no bone
  // A lists indices 0,1,2 with weights 1,0.5,0.25, so index [2] is 2 and weight [1] is 0.5.
  FbxCluster* a = skin->GetCluster(0);
  EXPECT_EQ(a->GetLink(), f.Find("BoneA"));
  ASSERT_EQ(a->GetControlPointIndicesCount(), 3);
  EXPECT_EQ(a->GetControlPointIndices()[2], 2);
  EXPECT_EQ(a->GetControlPointWeights()[1], 0.5);
  EXPECT_EQ(skin->GetCluster(1)->GetLink(), f.Find("BoneB"));
  // C lists indices 3 and 4 of a quad with points 0..3. The whole cluster is emptied, including
  // its valid index 3, which the warning checked in the test below also states.
  EXPECT_EQ(skin->GetCluster(2)->GetControlPointIndicesCount(), 0);  // C names point 4
  EXPECT_EQ(skin->GetCluster(2)->GetControlPointIndices(), nullptr);

  FbxBlendShape* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
  ASSERT_EQ(blend->GetBlendShapeChannelCount(), 2);
  // Channel order follows the connections 701 then 702 under blend shape 700.
  FbxBlendShapeChannel* up = blend->GetBlendShapeChannel(0);
  EXPECT_STREQ(up->GetName(), "Up");
  // DeformPercent is read as written (25), not scaled.
  EXPECT_EQ(up->GetDeformPercent(), 25.0);
  ASSERT_EQ(up->GetTargetShapeCount(), 2);
  EXPECT_EQ(up->GetTargetShapeFullWeights()[0], 50.0);
  EXPECT_EQ(up->GetTargetShapeFullWeights()[1], 100.0);
  // Targets are sparse in the file and expanded to all four points. Half offsets point 2, (1,1,0),
  // by (0,0,1) to give (1,1,1). Point 3 keeps its base (0,1,0). Full offsets point 3 by (0,0,2) to
  // give (0,1,2).
  FbxShape* half = up->GetTargetShape(0);
  EXPECT_STREQ(half->GetName(), "Half");
  EXPECT_EQ(half->GetBaseGeometry(), mesh);
  ASSERT_EQ(half->GetControlPointsCount(), 4);
  ExpectPoint(half->GetControlPoints()[2], 1, 1, 1);
  ExpectPoint(half->GetControlPoints()[3], 0, 1, 0);
  ExpectPoint(up->GetTargetShape(1)->GetControlPoints()[3], 0, 1, 2);
  // Shape normals: base normal + offset at control point 2, per corner
  // like the base mesh's.
  const FbxLayerElementNormal* normals = half->GetElementNormal(0);
  ASSERT_NE(normals, nullptr);
  EXPECT_EQ(normals->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
  ASSERT_EQ(normals->GetDirectArray().GetCount(), mesh->GetPolygonVertexCount());
  // Before triangulation corner k carries base z k+1, so corner 2 (vertex 2) expects 3 + 0.5.
  // After triangulation the mesh has more corners, and each corner that names vertex 2 must get
  // the +0.5.
  for (int k = 0; k < mesh->GetPolygonVertexCount(); ++k) {
    const int v = mesh->GetPolygonVertices()[k];
    const double base = mesh->GetElementNormal(0)->GetDirectArray().GetAt(k)[2];
    EXPECT_EQ(normals->GetDirectArray().GetAt(k)[2], base + (v == 2 ? 0.5 : 0.0)) << k;
  }
  // Full has no Normals block in the file, so its target gets no normal element.
  EXPECT_EQ(up->GetTargetShape(1)->GetElementNormalCount(), 0);
  // The broken target went with its weight: the one left is at 100.
  FbxBlendShapeChannel* broken = blend->GetBlendShapeChannel(1);
  // Bad names point 99 of 4 and is dropped. Broken has no FullWeights in the file, yet its
  // remaining target still reads 100.
  ASSERT_EQ(broken->GetTargetShapeCount(), 1);
  EXPECT_STREQ(broken->GetTargetShape(0)->GetName(), "Side");
  EXPECT_EQ(broken->GetTargetShapeFullWeights()[0], 100.0);
  // An index past the target count must give nullptr rather than read beyond the list.
  EXPECT_EQ(broken->GetTargetShape(1), nullptr);
}

TEST(FbxDeformers, SkinAndBlendShapeAsWrittenAndAfterTriangulation) {
  ScratchDir dir;
  const std::string path = dir.File("scene.fbx");
  // sizeof includes the literal's terminating NUL, so one byte is cut to keep it out of the file.
  WriteFileBytes(path, std::vector<unsigned char>(kDeformerScene, kDeformerScene + sizeof kDeformerScene - 1));
  FbxImportedScene f(path);
  ASSERT_TRUE(f.initialized) << f.error;
  const std::string warnings = f.Warnings();
  // Warnings name the file and the object, and say what was discarded.
  EXPECT_NE(warnings.find("scene.fbx: 'Cluster::C': index 4 is outside the 4 control points; the cluster keeps no entries"),
            std::string::npos) << warnings;
  EXPECT_NE(warnings.find("scene.fbx: 'Cluster::D': no link node"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("scene.fbx: 'Shape::Bad': index 99 is outside the 4 control points; the target is left out"),
            std::string::npos) << warnings;
  FbxNode* node = f.Find("Quad");
  {
    SCOPED_TRACE("as read");
    CheckDeformers(f, node->GetMesh());
  }
  // The same checks run after triangulating in place. CheckDeformers takes the mesh from the node
  // again, so it sees the mesh the converter left there.
  FbxGeometryConverter converter(f.manager);
  converter.Triangulate(node->GetNodeAttribute(), true);
  {
    SCOPED_TRACE("triangulated");
    // The single quad becomes two triangles; skins and shapes must follow with their control-point
    // indices intact.
    ASSERT_EQ(node->GetMesh()->GetPolygonCount(), 2);
    CheckDeformers(f, node->GetMesh());
  }
}

// In each of these files every control point is fully weighted. Summing each point's weights over
// all clusters must give 1 within 1e-5.
TEST(FbxDeformers, SkinnedScenesWeighOnePerVertex) {
  for (const char* file : {"max_transformed_skin_6100_ascii.fbx", "max_transformed_skin_6100_binary.fbx",
                           "max_transformed_skin_7500_ascii.fbx", "max_transformed_skin_7500_binary.fbx",
                           "maya_game_sausage_6100_binary.fbx", "maya_game_sausage_7500_binary.fbx"}) {
    SCOPED_TRACE(file);
    FbxImportedScene f(FbxTestPath(file));
    ASSERT_TRUE(f.initialized) << f.error;
    FbxMesh* mesh = f.FirstMeshNode()->GetMesh();
    ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
    FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
    EXPECT_GE(skin->GetClusterCount(), 3);
    // One running sum per control point, indexed directly by the clusters' control-point indices.
    std::vector<double> sum(static_cast<size_t>(mesh->GetControlPointsCount()), 0.0);
    for (int c = 0; c < skin->GetClusterCount(); ++c) {
      const FbxCluster* cluster = skin->GetCluster(c);
      ASSERT_NE(cluster->GetLink(), nullptr);
      // A link must be a bone node, never the skinned mesh itself.
      EXPECT_NE(cluster->GetLink()->GetMesh(), mesh);
      for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
        sum[static_cast<size_t>(cluster->GetControlPointIndices()[k])] += cluster->GetControlPointWeights()[k];
      }
    }
    for (size_t v = 0; v < sum.size(); ++v) EXPECT_NEAR(sum[v], 1.0, 1e-5) << v;
  }
}

// The Maya cube with two channels, TopH and TopV, moving the top four
// control points sideways and in depth: the same targets in 6.1 (shape
// records) and 7.x (deformer objects).
TEST(FbxDeformers, BlendShapeCubeTargets) {
  // The target offsets are used as given and must appear identically in all six files.
  const double h = 0.316956400871277, v = 0.283916115760803;
  for (const char* version : {"6100_ascii", "6100_binary", "7100_ascii", "7100_binary", "7700_ascii", "7700_binary"}) {
    const std::string file = std::string("maya_blend_shape_cube_") + version + ".fbx";
    SCOPED_TRACE(file);
    FbxImportedScene f(FbxTestPath(file.c_str()));
    FbxMesh* mesh = f.FirstMeshNode()->GetMesh();
    ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
    FbxBlendShape* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 2);
    // Per channel and per point: TopH moves points 2..5 along x, TopV moves the same points along
    // z, and points 0, 1, 6 and 7 stay at their base.
    const double offsets[2][8][3] = {
        {{0, 0, 0}, {0, 0, 0}, {h, 0, 0}, {-h, 0, 0}, {h, 0, 0}, {-h, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, -v}, {0, 0, -v}, {0, 0, v}, {0, 0, v}, {0, 0, 0}, {0, 0, 0}},
    };
    for (int c = 0; c < 2; ++c) {
      FbxBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
      // Names are matched by substring, so text around TopH or TopV in the stored name is
      // accepted.
      EXPECT_NE(std::string(channel->GetName()).find(c == 0 ? "TopH" : "TopV"), std::string::npos);
      ASSERT_EQ(channel->GetTargetShapeCount(), 1);
      EXPECT_EQ(channel->GetTargetShapeFullWeights()[0], 100.0);
      FbxShape* target = channel->GetTargetShape(0);
      ASSERT_EQ(target->GetControlPointsCount(), 8);
      for (int p = 0; p < 8; ++p) {
        const FbxVector4 base = mesh->GetControlPointAt(p);
        // Targets are expanded to full points, so each point is compared as base plus offset.
        ExpectPoint(target->GetControlPoints()[p], base[0] + offsets[c][p][0], base[1] + offsets[c][p][1],
                    base[2] + offsets[c][p][2]);
      }
    }
  }
}

// Targets are read, and copied for the triangulated mesh, on the thread
// pool: the targets, their normals and the warnings (in file order) are the
// same on one thread and on several.
TEST(FbxDeformers, BlendShapesReadTheSameOnAnyThreadCount) {
  ScratchDir dir;
  const std::string path = dir.File("scene.fbx");
  WriteFileBytes(path, std::vector<unsigned char>(kDeformerScene, kDeformerScene + sizeof kDeformerScene - 1));
  for (const std::string& file : {path, FbxTestPath("maya_blend_shape_cube_7700_binary.fbx")}) {
    SCOPED_TRACE(file);
    std::string warnings[2];
    std::vector<double> values[2];
    // One thread gives the serial result; four gives the pooled one to compare against it.
    const int threads[2] = {1, 4};
    for (int t = 0; t < 2; ++t) {
      // The count is set before the import, so reading and the later triangulation copy both run
      // on that pool.
      ThreadPoolSetThreadCount(threads[t]);
      FbxImportedScene f(file);
      ASSERT_TRUE(f.initialized) << f.error;
      FbxNode* node = f.FirstMeshNode();
      FbxGeometryConverter converter(f.manager);
      // Pass 0 checks the targets as read; pass 1 checks the copies made for the triangulated
      // mesh.
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) converter.Triangulate(node->GetNodeAttribute(), true);
        const FbxMesh* mesh = node->GetMesh();
        const FbxBlendShape* blend = static_cast<const FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
        ASSERT_NE(blend, nullptr);
        for (int c = 0; c < blend->GetBlendShapeChannelCount(); ++c) {
          const FbxBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
          for (int k = 0; k < channel->GetTargetShapeCount(); ++k) {
            const FbxShape* target = channel->GetTargetShape(k);
            // Weights, points and normals go into one flat list in channel and target order, so
            // any change in order or count makes the two lists differ.
            values[t].push_back(channel->GetTargetShapeFullWeights()[k]);
            for (int p = 0; p < target->GetControlPointsCount(); ++p)
              for (int i = 0; i < 3; ++i) values[t].push_back(target->GetControlPointAt(p)[i]);
            // Only targets with normals add them, such as Half here; all four components are
            // compared.
            if (const FbxLayerElementNormal* normals = target->GetElementNormal(0)) {
              for (int n = 0; n < normals->GetDirectArray().GetCount(); ++n)
                for (int i = 0; i < 4; ++i) values[t].push_back(normals->GetDirectArray().GetAt(n)[i]);
            }
          }
        }
      }
      // Warnings are taken after both passes, so any triangulation warnings are included; their
      // order must match across thread counts.
      warnings[t] = f.Warnings();
    }
    // Zero puts the pool back to its default count before the next file or test.
    ThreadPoolSetThreadCount(0);
    EXPECT_FALSE(values[0].empty());
    EXPECT_EQ(values[0], values[1]);
    EXPECT_EQ(warnings[0], warnings[1]);
  }
}

}  // namespace
