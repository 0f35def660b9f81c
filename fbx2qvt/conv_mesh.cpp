#include "fbx2qvt/conv_mesh.h"

// Geometry is not read yet: every mesh node is recorded as an object without
// geometry, with its matrices and its place in the hierarchy.
int ConvReadMeshNode(FbxNode* node) {
  (void)node;
  return 1;
}
