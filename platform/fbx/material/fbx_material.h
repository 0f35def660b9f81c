// Materials and textures of a scene.
//
// A Material object becomes an FbxSurfacePhong when its shading model is
// "phong", an FbxSurfaceLambert when it is "lambert" (any letter case), an
// FbxSurfaceMaterial otherwise. A Phong is also a Lambert. The typed
// properties read the current name first and the legacy one when the file
// has only that ("DiffuseColor" then "Diffuse", "AmbientColor" then
// "Ambient", "EmissiveColor" then "Emissive", "SpecularColor" then
// "Specular", "ShininessExponent" then "Shininess", "ReflectionColor" then
// "Reflection"), then the 7.x template, then the usual defaults.
//
// Textures hang on a material's property: 7.x and late 6.x files link them
// to it by name ("DiffuseColor"; a legacy name such as "Diffuse" counts as
// the current one); earlier 6.x files link the textures to the model and
// say through the mesh's texture layer elements (LayerElementTexture,
// LayerElementSpecularTextures, ...) which texture each polygon's material
// uses on which channel. Both end up as sources of the material property:
//   FbxTexture* t = material->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0);
//   FbxFileTexture* file = FbxCast<FbxFileTexture>(t);  // null for a layered texture
//
// File names of a file texture: GetRelativeFileName() as the file stores
// it (separators made '/' outside Windows); GetFileName() the absolute name
// when that file exists, else the relative name resolved against the FBX
// file's folder when that exists, else the copy of embedded media written
// to "<fbx folder>/<fbx base name>.fbm/<file name>" (unless the import
// switch IMP_FBX_EXTRACT_EMBEDDED_DATA is off), else the absolute name as
// stored (may be ""). The media are written only when no file is found
// otherwise, through a temporary file renamed into place, and only the last
// part of the stored name is used, so a file cannot place them elsewhere.
// When that folder cannot be written (a read-only folder), the media go to
// the scene's private folder in the system's temporary folder instead
// (FbxScene::PrivateMediaFolder), which lives until the scene is cleared or
// destroyed: read them before that.
#pragma once

#include <string>

#include "platform/fbx/scene/fbx_property.h"
#include "platform/fbx/scene/fbx_scene.h"

class FbxSurfaceMaterial : public FbxObject {
 public:
  // The property of that name (current or legacy name), valid when the
  // material has it, has a connection on it, or is of a class that
  // defines it.
  FbxProperty FindProperty(const char* name) const;
  // "lambert", "phong", ... as the file says.
  FbxPropertyT<FbxString> ShadingModel;

  static const char* sDiffuse;            // "DiffuseColor"
  static const char* sDiffuseFactor;      // "DiffuseFactor"
  static const char* sAmbient;            // "AmbientColor"
  static const char* sAmbientFactor;      // "AmbientFactor"
  static const char* sEmissive;           // "EmissiveColor"
  static const char* sEmissiveFactor;     // "EmissiveFactor"
  static const char* sSpecular;           // "SpecularColor"
  static const char* sSpecularFactor;     // "SpecularFactor"
  static const char* sShininess;          // "ShininessExponent"
  static const char* sTransparentColor;   // "TransparentColor"
  static const char* sTransparencyFactor; // "TransparencyFactor"
  static const char* sReflection;         // "ReflectionColor"
  static const char* sReflectionFactor;   // "ReflectionFactor"
  static const char* sNormalMap;          // "NormalMap"
  static const char* sBump;               // "Bump"
  static const char* sBumpFactor;         // "BumpFactor"

 protected:
  friend class FbxScene;
  FbxSurfaceMaterial(FbxManager* manager, const char* name);
  // Reads the properties (defaults of the class first filled in by the
  // subclasses through Default()).
  void Read(const fbx::Graph& graph, const fbx::Object& object);
  FbxPropertyT<FbxDouble3> Typed3(const char* name, double x, double y, double z);
  FbxPropertyT<FbxDouble> Typed1(const char* name, double value);
  fbx::PropertyTable& Table() { return mTable; }

 private:
  fbx::PropertyTable mTable;
};

class FbxSurfaceLambert : public FbxSurfaceMaterial {
 public:
  FbxPropertyT<FbxDouble3> Emissive;
  FbxPropertyT<FbxDouble> EmissiveFactor;
  FbxPropertyT<FbxDouble3> Ambient;
  FbxPropertyT<FbxDouble> AmbientFactor;
  FbxPropertyT<FbxDouble3> Diffuse;
  FbxPropertyT<FbxDouble> DiffuseFactor;
  FbxPropertyT<FbxDouble3> NormalMap;
  FbxPropertyT<FbxDouble3> Bump;
  FbxPropertyT<FbxDouble> BumpFactor;
  FbxPropertyT<FbxDouble3> TransparentColor;
  FbxPropertyT<FbxDouble> TransparencyFactor;

 protected:
  friend class FbxScene;
  FbxSurfaceLambert(FbxManager* manager, const char* name) : FbxSurfaceMaterial(manager, name) {}
  void ReadLambert(const fbx::Graph& graph, const fbx::Object& object);
};

class FbxSurfacePhong : public FbxSurfaceLambert {
 public:
  FbxPropertyT<FbxDouble3> Specular;
  FbxPropertyT<FbxDouble> SpecularFactor;
  FbxPropertyT<FbxDouble> Shininess;
  FbxPropertyT<FbxDouble3> Reflection;
  FbxPropertyT<FbxDouble> ReflectionFactor;

 protected:
  friend class FbxScene;
  FbxSurfacePhong(FbxManager* manager, const char* name) : FbxSurfaceLambert(manager, name) {}
  void ReadPhong(const fbx::Graph& graph, const fbx::Object& object);
};

class FbxTexture : public FbxObject {
 public:
  FbxProperty FindProperty(const char* name) const;
  // The UV set the texture uses ("" or "default": the first).
  FbxPropertyT<FbxString> UVSet;

 protected:
  friend class FbxScene;
  FbxTexture(FbxManager* manager, const char* name) : FbxObject(manager, name) {}
  void Read(const fbx::Graph& graph, const fbx::Object& object);

 private:
  fbx::PropertyTable mTable;
};

class FbxFileTexture : public FbxTexture {
 public:
  const char* GetFileName() const { return mFileName.c_str(); }
  const char* GetRelativeFileName() const { return mRelativeFileName.c_str(); }

 private:
  friend class FbxScene;
  FbxFileTexture(FbxManager* manager, const char* name) : FbxTexture(manager, name) {}
  std::string mFileName;
  std::string mRelativeFileName;
};

// Textures blended from others; not a file texture.
class FbxLayeredTexture : public FbxTexture {
 private:
  friend class FbxScene;
  FbxLayeredTexture(FbxManager* manager, const char* name) : FbxTexture(manager, name) {}
};

namespace fbx {

// The file name under which embedded media are written: the last part of
// `name` (after '/' or '\'), refused ("" returned) when that is empty, "."
// or "..", or holds a control character or ':'.
std::string EmbeddedMediaFileName(const std::string& name);

// The folder "<folder of fbxPath><base name of fbxPath>.fbm/".
std::string EmbeddedMediaFolder(const std::string& fbxPath);

// Removes a private media folder (FbxScene::PrivateMediaFolder) with
// everything in it, and empties folder; nothing happens for "". Throws
// nothing: without memory for the walk the folder is left where it is.
void RemovePrivateMediaFolder(std::string& folder);

}  // namespace fbx
