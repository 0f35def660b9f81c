// Materials of fbx2qvt: the FBX materials of one mesh node appended to the
// converter's material table (the state's tables), with their textures
// turned into bitmaps (conv_texture.h).
#pragma once

class FbxNode;
struct ConvSceneState;

// Appends one Material per material of node, in the node's order, at the end
// of the material table, which first grows to exactly the room needed (new
// records zero-filled; the table does not double here). base receives the
// index of the first appended record (the material count before the call).
// Per material:
// - bitmaps, from the first texture connected to each property, when it is a
//   file texture, in this order: "DiffuseColor" -> diffuse; "TransparentColor"
//   -> opacity, unless it is the diffuse texture; "TransparencyFactor" ->
//   opacity while there is none, unless it is the diffuse texture;
//   "SpecularColor" -> specular; "SpecularFactor" and then
//   "ShininessExponent" -> specular while there is none;
// - colours: without a diffuse bitmap, a Lambert or Phong material gets
//   Diffuse x DiffuseFactor as both colours; every other material (1, 1, 1);
// - flags and reserved words 0.
// Returns 0; 1 when the table cannot grow ("ERROR: " logged, nothing
// appended).
int ConvReadNodeMaterials(ConvSceneState& state, FbxNode* node, int& base);
