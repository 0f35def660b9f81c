// FBX files older than 6.0: the 3.x and 5.x files that 3ds Max 6 to 2009,
// MotionBuilder and the other tools of that time wrote, binary and ASCII.
//
// They hold the same scene in an older layout: no "Objects" and no
// "Connections" section; every node is a top-level "Model" record that names
// its children ("Children: "Model::A", "Model::B""), carries its geometry
// itself and nests its materials, textures, skin links and shapes:
//
//   Model: "Model::Box01" {               binary: "Box01", no class part
//     Type: "Null"   TypeFlags: "Null"    what the node is, when no mesh
//     Channel: "Transform" {              the static transform (5.0)
//       Channel: "T" { Channel: "X" { Default: 0 } ... }   also "R", "S"
//     }
//     Vertices: x, y, z, ...              control points
//     PolygonVertexIndex: 0, 2, -4, ...   as in 6.x (last corner -(i + 1))
//     Normals: x, y, z, ...               per control point or per corner
//     MaterialAssignation: "AllSame"      or "ByPolygon"
//     Materials: 0, ...                   numbers of the nested materials
//     TextureMode: "AllSame"  TextureId: 0, ...   numbers of nested textures
//     GeometryUVInfo: { MappingInformationType: "ByPolygon"
//                       TextureUV: u, v, ...  TextureUVVerticeIndex: ... }
//     VertexColorInfo: { MappingInformationType  Colors  ColorIndex }
//     Material: "Material::Clouds" { ShadingModel  Ambient  Diffuse
//                                    Specular  Emissive  Shininess  Alpha
//                                    Reflectivity }
//     Texture: "Texture::Wood" { FileName  RelativeFilename  Media ... }
//     Link: "Model::Bone01" { Mode  Indexes  Weights  Transform
//                             TransformLink }               a skin cluster
//     Shape: "Smile" { Indexes  Vertices  Normals }         a blend shape
//     Children: "Model::Wheel", ...
//   }
//   Media: { Video: { Video: "Clouds" { Filename  RelativeFilename  Content } } }
//   Takes: { ... }      as in 6.x: per take, per model, the Transform channels
//   Settings: { FrameRate: "30" ... }
//
// `ConvertOldLayout` rewrites such a document, in place, into the 6.x layout
// (Objects with Properties60 and layer elements, Connections, GlobalSettings,
// the Takes as they are), so that the object graph and everything built on
// it see the scene as they see the same scene saved as FBX 6 or 7. What the
// old files do not say takes the 6.x defaults; the static transform of a
// node that gives none in the record itself is the Default of its channels
// in the current take. Counts decide what the old fields map to: normals,
// UVs and colours hold one value per control point or per polygon corner.
#pragma once

#include "platform/fbx/document/fbx_read.h"

namespace fbx {

// Whether doc is in the old layout: its version is below 6000, or it gives
// none and holds top-level "Model" records but no "Objects" section.
bool IsOldLayout(const Document& doc);

// Rewrites doc.root in the 6.x layout (doc.version is kept: the file's own).
// Faults read around are warned through ctx: a child, bone or video name
// that names nothing, a field whose count fits no mapping (left out).
void ConvertOldLayout(Document& doc, ReadContext& ctx);

}  // namespace fbx
