#include "platform/fbx/fbx_mesh.h"

FbxMesh::FbxMesh(FbxScene* scene, const fbx::Object* object, const char* name)
    : FbxGeometry(scene, object, eMesh, name) {}

FbxVector4 FbxMesh::GetControlPointAt(int index) const {
  if (index < 0 || index >= GetControlPointsCount()) return FbxVector4(0, 0, 0, 1);
  return mControlPoints[static_cast<size_t>(index)];
}

void FbxMesh::ReadControlPoints() {
  mControlPoints.clear();
  const fbx::Object* object = GetSourceObject();
  if (!object || !object->node) return;
  const fbx::Node* vertices = fbx::NodeFindChild(*object->node, "Vertices");
  if (!vertices) return;
  std::vector<double> xyz;
  fbx::NodeGetDoubles(*vertices, xyz);
  mControlPoints.reserve(xyz.size() / 3);
  for (size_t i = 0; i + 3 <= xyz.size(); i += 3) {
    mControlPoints.emplace_back(xyz[i], xyz[i + 1], xyz[i + 2], 1.0);
  }
}
