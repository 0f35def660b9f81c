// Materials, textures and the links between them and the nodes; embedded
// media written beside the FBX file.
#include "platform/fbx/material/fbx_material.h"

#include <string_view>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "platform/fbx/mesh/fbx_mesh.h"
#include "support/memory.h"
#include "support/thread_pool.h"

namespace fs = std::filesystem;

// --- property tables ---

namespace fbx {

namespace {

// Copies a property's values into a cached entry. Both lists are cleared first, so an entry can be
// filled again. Only the first value of type 'S' or 'R' becomes the text; every numeric value, in
// order, goes to numbers.
void Fill(PropertyData& d, const Property& p) {
  d.numbers.clear();
  d.text.clear();
  const size_t count = PropertyValueCount(&p);
  for (size_t i = 0; i < count; ++i) {
    const Value& v = p.node->values[p.first + i];
    if (v.type == 'S' || v.type == 'R') {
      if (d.text.empty()) d.text = v.text;
    } else if (ValueIsNumber(v)) {
      d.numbers.push_back(ValueGetDouble(v));
    }
  }
}

// name == text of `length` letters, lengths first (most names differ in
// length): a material asks its table for a score of names in a row.
bool SameName(const std::string& name, const char* text, size_t length) {
  // Sizes are compared first, so memcmp only runs on names of equal length, and `text` needs no
  // terminating zero.
  return name.size() == length && memcmp(name.data(), text, length) == 0;
}

}  // namespace

// Looks in the entries already cached, then asks the graph. A hit there is appended to mData and
// filled, so later lookups of the same name find it in the cache. A null name gives null; so does
// a table without a graph or object, unless the name is already cached.
const PropertyData* PropertyTable::Find(const char* name) const {
  if (!name) return nullptr;
  const size_t length = strlen(name);
  for (const PropertyData& d : mData) {
    if (SameName(d.name, name, length)) return &d;
  }
  const Property* p = mGraph && mObject ? ObjectFindProperty(*mGraph, *mObject, name) : nullptr;
  if (!p) return nullptr;
  mData.emplace_back();
  mData.back().name.assign(name, length);
  Fill(mData.back(), *p);
  return &mData.back();
}

// Looks only at the object's own property list, never the cache or anything else Find may reach
// through ObjectFindProperty. Read uses this to tell a value written on the object from one it
// would merely inherit.
bool PropertyTable::HasOwn(const char* name) const {
  if (!mObject || !name) return false;
  const size_t length = strlen(name);
  for (const Property& p : mObject->properties) {
    if (SameName(p.name, name, length)) return true;
  }
  return false;
}

// Returns the cached or graph entry when there is one. Otherwise it adds an entry with no numbers
// and no text, which the Typed helpers then give defaults. The const_cast is needed because Find
// hands out const pointers to entries that live in the table's own mData.
PropertyData& PropertyTable::Ensure(const char* name) {
  if (const PropertyData* d = Find(name)) return const_cast<PropertyData&>(*d);
  mData.emplace_back();
  mData.back().name = name;
  return mData.back();
}

}  // namespace fbx

// --- materials ---

const char* FbxSurfaceMaterial::sDiffuse = "DiffuseColor";
// These names are the keys under which the typed properties are stored in a material's table;
// ChannelOfRecord maps layer records onto the same strings.
const char* FbxSurfaceMaterial::sDiffuseFactor = "DiffuseFactor";
const char* FbxSurfaceMaterial::sAmbient = "AmbientColor";
const char* FbxSurfaceMaterial::sAmbientFactor = "AmbientFactor";
const char* FbxSurfaceMaterial::sEmissive = "EmissiveColor";
const char* FbxSurfaceMaterial::sEmissiveFactor = "EmissiveFactor";
const char* FbxSurfaceMaterial::sSpecular = "SpecularColor";
const char* FbxSurfaceMaterial::sSpecularFactor = "SpecularFactor";
const char* FbxSurfaceMaterial::sShininess = "ShininessExponent";
const char* FbxSurfaceMaterial::sTransparentColor = "TransparentColor";
const char* FbxSurfaceMaterial::sTransparencyFactor = "TransparencyFactor";
const char* FbxSurfaceMaterial::sReflection = "ReflectionColor";
const char* FbxSurfaceMaterial::sReflectionFactor = "ReflectionFactor";
const char* FbxSurfaceMaterial::sNormalMap = "NormalMap";
const char* FbxSurfaceMaterial::sBump = "Bump";
const char* FbxSurfaceMaterial::sBumpFactor = "BumpFactor";

namespace {

// Legacy property names and the current ones they stand for.
const char* const kLegacyNames[][2] = {
    {"Diffuse", "DiffuseColor"},   {"Ambient", "AmbientColor"},          {"Emissive", "EmissiveColor"},
    {"Specular", "SpecularColor"}, {"Shininess", "ShininessExponent"}, {"Reflection", "ReflectionColor"},
};

// Returns the current name for a legacy one, e.g. "Shininess" gives "ShininessExponent"; any other
// name comes back as the same pointer.
const char* CurrentName(const char* name) {
  for (const auto& pair : kLegacyNames) {
    if (std::strcmp(name, pair[0]) == 0) return pair[1];
  }
  return name;
}

// Matches ASCII letters without regard to case, so "Phong" equals "phong". Each char is cast to
// unsigned char before std::tolower, which only accepts values of that range or EOF.
bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

FbxSurfaceMaterial::FbxSurfaceMaterial(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

// Tries the current name first and then the name as given. A request for "Diffuse" therefore gets
// the "DiffuseColor" entry when one exists, else the legacy entry itself. A null name gives an
// empty property.
FbxProperty FbxSurfaceMaterial::FindProperty(const char* name) const {
  if (!name) return FbxProperty();
  if (const fbx::PropertyData* d = mTable.Find(CurrentName(name))) return FbxProperty(d);
  return FbxProperty(mTable.Find(name));
}

// Must run before the Typed helpers, since they only fill defaults into entries this step leaves
// empty.
void FbxSurfaceMaterial::Read(const fbx::Graph& graph, const fbx::Object& object) {
  mTable.Read(graph, object);
  // A legacy name alone on the object stands for the current one (before
  // the template's value of the current one).
  for (const auto& pair : kLegacyNames) {
    // Runs only when the object carries the legacy name itself and not the current one; a current
    // value on the object is never overwritten.
    if (mTable.HasOwn(pair[1]) || !mTable.HasOwn(pair[0])) continue;
    const fbx::PropertyData* legacy = mTable.Find(pair[0]);
    if (legacy) {
      // The values are taken by copy before Ensure, which may append to the table, so they do not
      // depend on `legacy` still addressing its entry.
      const fbx::PropertyData copy = *legacy;
      fbx::PropertyData& d = mTable.Ensure(pair[1]);
      d.numbers = copy.numbers;
      d.text = copy.text;
    }
  }
  // 6.x and 7.x keep the shading model as a record of the object too.
  fbx::PropertyData& shading = mTable.Ensure("ShadingModel");
  if (shading.text.empty() && object.node) {
    if (const fbx::Node* n = fbx::NodeFindChild(*object.node, "ShadingModel")) shading.text = fbx::NodeGetString(*n, 0);
  }
  // The property refers to the table entry rather than a copy, so later writes to the entry show
  // through it.
  ShadingModel = FbxPropertyT<FbxString>(FbxProperty(&shading));
}

// Gives the default only when the entry holds fewer than three numbers. A stored {0.5} is replaced
// by {x, y, z}; a stored triple is kept.
FbxPropertyT<FbxDouble3> FbxSurfaceMaterial::Typed3(const char* name, double x, double y, double z) {
  fbx::PropertyData& d = mTable.Ensure(name);
  if (d.numbers.size() < 3) d.numbers = {x, y, z};
  return FbxPropertyT<FbxDouble3>(FbxProperty(&d));
}

// The default goes in only when the entry holds no number at all.
FbxPropertyT<FbxDouble> FbxSurfaceMaterial::Typed1(const char* name, double value) {
  fbx::PropertyData& d = mTable.Ensure(name);
  if (d.numbers.empty()) d.numbers = {value};
  return FbxPropertyT<FbxDouble>(FbxProperty(&d));
}

// Read comes first so that values from the file win over the defaults below. Diffuse, for example,
// is 0.8 grey only when nothing supplied it, and TransparencyFactor defaults to 0.
void FbxSurfaceLambert::ReadLambert(const fbx::Graph& graph, const fbx::Object& object) {
  Read(graph, object);
  Emissive = Typed3(sEmissive, 0, 0, 0);
  EmissiveFactor = Typed1(sEmissiveFactor, 1);
  Ambient = Typed3(sAmbient, 0.2, 0.2, 0.2);
  AmbientFactor = Typed1(sAmbientFactor, 1);
  Diffuse = Typed3(sDiffuse, 0.8, 0.8, 0.8);
  DiffuseFactor = Typed1(sDiffuseFactor, 1);
  NormalMap = Typed3(sNormalMap, 0, 0, 0);
  Bump = Typed3(sBump, 0, 0, 0);
  BumpFactor = Typed1(sBumpFactor, 1);
  TransparentColor = Typed3(sTransparentColor, 0, 0, 0);
  TransparencyFactor = Typed1(sTransparencyFactor, 0);
}

// Phong builds on the whole Lambert set and adds the specular and reflection properties, with a
// shininess of 20 when none is given.
void FbxSurfacePhong::ReadPhong(const fbx::Graph& graph, const fbx::Object& object) {
  ReadLambert(graph, object);
  Specular = Typed3(sSpecular, 0.2, 0.2, 0.2);
  SpecularFactor = Typed1(sSpecularFactor, 1);
  Shininess = Typed1(sShininess, 20);
  Reflection = Typed3(sReflection, 0, 0, 0);
  ReflectionFactor = Typed1(sReflectionFactor, 1);
}

// --- textures ---

FbxProperty FbxTexture::FindProperty(const char* name) const { return FbxProperty(mTable.Find(name)); }

// A texture with no UV set text is bound to the set named "default".
void FbxTexture::Read(const fbx::Graph& graph, const fbx::Object& object) {
  mTable.Read(graph, object);
  fbx::PropertyData& uv = mTable.Ensure("UVSet");
  if (uv.text.empty()) uv.text = "default";
  UVSet = FbxPropertyT<FbxString>(FbxProperty(&uv));
}

namespace fbx {

// Keeps the part after the last '/' or '\\', so "maps\\wood.png" gives "wood.png". It returns ""
// for an empty name, ".", "..", or any name with a control character, ':' or DEL. That way the
// result is always one plain file name inside the folder it is joined to.
std::string EmbeddedMediaFileName(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  if (base.empty() || base == "." || base == "..") return std::string();
  for (char c : base) {
    if (static_cast<unsigned char>(c) < 0x20 || c == ':' || c == 0x7F) return std::string();
  }
  return base;
}

// Turns "/a/b/car.fbx" into "/a/b/car.fbm/", and "car.fbx" into "car.fbm/". A leading dot is not
// taken as an extension: ".fbx" gives ".fbx.fbm/".
std::string EmbeddedMediaFolder(const std::string& fbxPath) {
  const size_t cut = fbxPath.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : fbxPath.substr(0, cut + 1);
  std::string base = cut == std::string::npos ? fbxPath : fbxPath.substr(cut + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return folder + base + ".fbm/";
}

// Errors of the removal are ignored through the error code. Clearing the string makes a second
// call do nothing.
void RemovePrivateMediaFolder(std::string& folder) {
  if (folder.empty()) return;
  // The path and the walk over the folder take memory, and this runs from the
  // scene's destructor, where an exception would end the program: out of
  // memory, the folder stays in the temporary folder instead.
  try {
    std::error_code ec;
    fs::remove_all(fs::u8path(folder), ec);
  } catch (const std::bad_alloc&) {
  }
  folder.clear();
}

}  // namespace fbx

namespace {

// A call of the system that failed for lack of memory is counted
// (support/memory.h): the export fails with it, instead of going on without
// the texture as if the file had none.
void CountLackOfMemory(const std::error_code& ec) {
  if (ec == std::errc::not_enough_memory) MemNoteFailure();
}

}  // namespace

// Made at most once per scene; later calls return the same folder. On failure the result is empty
// and `why` says what went wrong.
const std::string& FbxScene::PrivateMediaFolder(std::string& why) {
  if (!mMediaFolder.empty()) return mMediaFolder;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    why = "no temporary folder: " + ec.message();
    return mMediaFolder;
  }
  // A name of our own: create_directory fails for one that exists, and then
  // another is tried, so nothing already there is ever used or removed.
  static std::atomic<unsigned> serial{0};
  // The clock reading and the shared atomic serial together give each attempt a distinct name,
  // also across scenes working at once.
  const unsigned long long clock =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "fbx-media-%llx-%x", clock, serial++);
    const fs::path folder = base / name;
    // A name that exists makes create_directory return false with no error, and the loop tries the
    // next serial.
    const bool made = fs::create_directory(folder, ec);
    CountLackOfMemory(ec);
    if (made) {
      // Only the owner reads what the file embeds.
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
      // The trailing slash lets callers append a file name directly.
      mMediaFolder = folder.u8string() + "/";
      return mMediaFolder;
    }
    if (ec) break;  // not a name taken: another name will not help
  }
  // After 100 names taken the error code is clear, so only the folder is reported.
  why = "cannot make a folder in " + base.u8string() + (ec ? ": " + ec.message() : std::string());
  return mMediaFolder;
}

namespace {

// An empty path, or any error while checking, counts as no file.
bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::u8path(path), ec);
}

// Off Windows, backslashes in names written on Windows become slashes so the path can be opened;
// on Windows the text is unchanged.
std::string LocalSeparators(std::string path) {
#ifndef _WIN32
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path;
}

// Keeps the trailing separator: "/a/b.fbx" gives "/a/". A bare file name gives "".
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Writes bytes to path unless a file with the same bytes is there: a
// temporary file beside it, renamed into place. "" on success, else why.
std::string WriteMedia(const std::string& path, const std::string& bytes) {
  // On success the file at `path` holds `bytes`. Writing the whole file under another name and
  // renaming it means a reader never sees a half-written texture.
  std::error_code ec;
  const fs::path target = fs::u8path(path);
  // An identical file is left alone, so importing the same scene again writes nothing.
  if (fs::is_regular_file(target, ec)) {
    std::ifstream in(target, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old == bytes) return std::string();
  }
  fs::create_directories(target.parent_path(), ec);
  CountLackOfMemory(ec);
  if (ec) return "cannot make the folder: " + ec.message();
  // A name of its own: two imports of one file may write at once.
  static std::atomic<unsigned> serial{0};
  fs::path temp = target;
  temp += ".tmp" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
          std::to_string(serial++);
  {
    // errno is cleared so that, if opening fails, the value read afterwards belongs to that
    // failure.
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) CountLackOfMemory(std::error_code(errno, std::generic_category()));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failed open, write or flush all end here and the partial temporary
    // file is removed.
    if (!out) {
      fs::remove(temp, ec);
      return "cannot write the file";
    }
  }
  // The temporary file is removed on any failure, so no stray copy stays beside the target.
  fs::rename(temp, target, ec);
  CountLackOfMemory(ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return "cannot rename the file into place: " + ec.message();
  }
  return std::string();
}

// Returns the first string of child record `a`, else of `b`, else a shared empty string. The
// reference stays valid as long as the graph does.
const std::string& ChildText(const fbx::Object& o, const char* a, const char* b = nullptr) {
  static const std::string empty;
  if (!o.node) return empty;
  const fbx::Node* n = fbx::NodeFindChild(*o.node, a);
  if (!n && b) n = fbx::NodeFindChild(*o.node, b);
  return n ? fbx::NodeGetString(*n, 0) : empty;
}

// The channel of a 6.x texture layer element, from its record name:
// "LayerElementTexture", "LayerElementEmissive_Textures", ...
const char* ChannelOfRecord(std::string_view record) {
  // A record shorter than twelve letters also fails this comparison.
  if (record.compare(0, 12, "LayerElement") != 0) return nullptr;
  std::string key;
  for (size_t i = 12; i < record.size(); ++i) {
    if (record[i] != '_') key += record[i];
  }
  // Underscores are dropped first, so "LayerElementEmissive_Textures" gives "EmissiveTextures",
  // then "Emissive", then "EmissiveColor". A plain "LayerElementTexture" leaves "", the diffuse
  // channel. "Textures" is tested before "Texture" because the shorter word does not end a key
  // that ends in "Textures".
  const size_t textures = key.rfind("Textures");
  const size_t texture = key.rfind("Texture");
  if (textures != std::string::npos && textures + 8 == key.size()) {
    key.resize(textures);
  } else if (texture != std::string::npos && texture + 7 == key.size()) {
    key.resize(texture);
  } else {
    return nullptr;
  }
  static const char* const kChannels[][2] = {
      {"", "DiffuseColor"},
      {"Diffuse", "DiffuseColor"},
      {"DiffuseFactor", "DiffuseFactor"},
      {"Emissive", "EmissiveColor"},
      {"EmissiveFactor", "EmissiveFactor"},
      {"Ambient", "AmbientColor"},
      {"AmbientFactor", "AmbientFactor"},
      {"Specular", "SpecularColor"},
      {"SpecularFactor", "SpecularFactor"},
      {"Shininess", "ShininessExponent"},
      {"ShininessExponent", "ShininessExponent"},
      {"NormalMap", "NormalMap"},
      {"Bump", "Bump"},
      {"Transparent", "TransparentColor"},
      {"TransparencyFactor", "TransparencyFactor"},
      {"Reflection", "ReflectionColor"},
      {"ReflectionFactor", "ReflectionFactor"},
  };
  for (const auto& c : kChannels) {
    if (key == c[0]) return c[1];
  }
  return nullptr;
}

// Keeps the first-come order and never lists the same object twice.
void AddSource(fbx::PropertyData& d, FbxObject* source) {
  for (FbxObject* s : d.sources) {
    if (s == source) return;
  }
  d.sources.push_back(source);
}

}  // namespace

// Textures are made first, then materials, then node links. The material step looks textures up in
// `made`, so this order is required.
void FbxScene::BuildMaterials() {
  if (!mGraph) return;
  const fbx::Graph& graph = *mGraph;
  const std::string& file = graph.document.fileName;
  const bool readMaterials = GetImportSwitch(IMP_FBX_MATERIAL);
  const bool readTextures = GetImportSwitch(IMP_FBX_TEXTURE);
  // What each graph object was made into (by its index), null for nothing.
  std::vector<FbxObject*> made(graph.objects.size(), nullptr);
  // Only valid for objects of graph.objects itself: the index comes from the object's address in
  // that array.
  auto madeOf = [&](const fbx::Object& o) -> FbxObject*& {
    return made[static_cast<size_t>(&o - graph.objects.data())];
  };

  if (readTextures) {
    for (const fbx::Object& o : graph.objects) {
      if (o.element == "LayeredTexture") {
        FbxLayeredTexture* t = FbxKeepIn(mSurfaces, new FbxLayeredTexture(GetFbxManager(), o.name.c_str()));
        t->Read(graph, o);
        madeOf(o) = t;
        continue;
      }
      if (o.element != "Texture") continue;
      FbxFileTexture* t = FbxKeepIn(mSurfaces, new FbxFileTexture(GetFbxManager(), o.name.c_str()));
      t->Read(graph, o);
      madeOf(o) = t;
      // Names: the texture's own, else its video's.
      const std::vector<const fbx::Object*> videos = fbx::ObjectChildren(graph, &o, "Video");
      const fbx::Object* video = videos.empty() ? nullptr : videos.front();
      std::string absolute = ChildText(o, "FileName", "Filename");
      std::string relative = ChildText(o, "RelativeFilename", "RelativeFileName");
      if (absolute.empty() && video) absolute = ChildText(*video, "Filename", "FileName");
      if (relative.empty() && video) relative = ChildText(*video, "RelativeFilename", "RelativeFileName");
      // The texture's FileName property is the last source of an absolute name.
      if (absolute.empty()) {
        if (const fbx::PropertyData* d = t->mTable.Find("FileName")) absolute = d->text;
      }
      relative = LocalSeparators(relative);
      t->mRelativeFileName = relative;
      t->mFileName = absolute;
      // Resolution order: the absolute name as it stands, then the relative name beside the FBX
      // file, then embedded bytes written out. The first that gives a file wins.
      if (FileExists(LocalSeparators(absolute))) {
        t->mFileName = LocalSeparators(absolute);
        continue;
      }
      const std::string beside = relative.empty() ? std::string() : FolderOf(file) + relative;
      if (FileExists(beside)) {
        t->mFileName = beside;
        continue;
      }
      // Embedded media: written where the texture search will find them.
      const fbx::Node* content = video && video->node ? fbx::NodeFindChild(*video->node, "Content") : nullptr;
      const std::string& bytes = content ? fbx::NodeGetString(*content, 0) : std::string();
      // Without bytes, or with extraction switched off, the texture keeps the names read from the
      // file even if no file exists there.
      if (bytes.empty() || !GetImportSwitch(IMP_FBX_EXTRACT_EMBEDDED_DATA)) continue;
      // The relative name is preferred, then the absolute one, then the video's own name. `video`
      // is never null here, since non-empty bytes come only from its Content record.
      std::string name = fbx::EmbeddedMediaFileName(relative.empty() ? LocalSeparators(absolute) : relative);
      if (name.empty()) name = fbx::EmbeddedMediaFileName(video->name);
      if (name.empty()) {
        mWarnings.push_back(file + ": 'Video::" + video->name + "': no usable file name for its embedded media");
        continue;
      }
      // For "/a/car.fbx" and "wood.png" the path is "/a/car.fbm/wood.png".
      std::string path = fbx::EmbeddedMediaFolder(file) + name;
      std::string why = WriteMedia(path, bytes);
      if (!why.empty()) {
        // A folder we may not write to: a private copy, read from there.
        std::string whyPrivate;
        const std::string& folder = PrivateMediaFolder(whyPrivate);
        const std::string besideWhy = why;
        const std::string beside = path;
        if (!folder.empty()) {
          path = folder + name;
          why = WriteMedia(path, bytes);
        } else {
          why = whyPrivate;
        }
        if (!why.empty()) {
          mWarnings.push_back(file + ": 'Video::" + video->name + "': embedded media not written to " + beside + ": " +
                              besideWhy + "; nor to a temporary folder: " + why);
          continue;
        }
      }
      t->mFileName = path;
    }
  }

  if (readMaterials) {
    // Made in file order, then read side by side on the thread pool (a
    // material reads only the graph and fills only its own table: a file of
    // thousands of materials reads a score of properties for each), then
    // linked to their textures in file order.
    enum Kind { kPhong, kLambert, kOther };
    struct Material {
      FbxSurfaceMaterial* material;
      const fbx::Object* object;
      Kind kind;
    };
    std::vector<Material> materials;
    for (const fbx::Object& o : graph.objects) {
      if (o.element != "Material") continue;
      std::string shading;
      // The property is preferred; the object's child record is the fallback.
      if (const fbx::Property* p = fbx::ObjectFindProperty(graph, o, "ShadingModel")) {
        shading = fbx::PropertyGetString(p, 0);
      }
      if (shading.empty()) shading = ChildText(o, "ShadingModel");
      FbxSurfaceMaterial* m;
      Kind kind;
      // The exact kind chosen here is what lets the read step below use static_cast safely in type
      // terms.
      if (EqualNoCase(shading, "phong")) {
        m = FbxKeepIn(mSurfaces, new FbxSurfacePhong(GetFbxManager(), o.name.c_str()));
        kind = kPhong;
      } else if (EqualNoCase(shading, "lambert")) {
        m = FbxKeepIn(mSurfaces, new FbxSurfaceLambert(GetFbxManager(), o.name.c_str()));
        kind = kLambert;
      } else {
        m = FbxKeepIn(mSurfaces, new FbxSurfaceMaterial(GetFbxManager(), o.name.c_str()));
        kind = kOther;
      }
      madeOf(o) = m;
      materials.push_back(Material{m, &o, kind});
    }
    // Each call reads the materials from index `from` up to but not including `to`. Materials
    // never share a table, so the work needs no locking.
    ParallelFor(static_cast<int>(materials.size()), 16, [&](int from, int to) {
      for (int k = from; k < to; ++k) {
        const Material& entry = materials[static_cast<size_t>(k)];
        if (entry.kind == kPhong) {
          static_cast<FbxSurfacePhong*>(entry.material)->ReadPhong(graph, *entry.object);
        } else if (entry.kind == kLambert) {
          static_cast<FbxSurfaceLambert*>(entry.material)->ReadLambert(graph, *entry.object);
        } else {
          entry.material->Read(graph, *entry.object);
        }
      }
    });
    // Linking runs after every table is read, in file order, so each material's sources list comes
    // out the same on every run.
    for (const Material& entry : materials) {
      FbxSurfaceMaterial* m = entry.material;
      const fbx::Object& o = *entry.object;
      // Textures linked to a property of the material.
      for (int c : o.children) {
        const fbx::Connection& link = graph.connections[static_cast<size_t>(c)];
        // Only "OP" connections (object to property) with a child object and a named property are
        // used.
        if (link.kind != "OP" || link.child < 0 || link.parentProperty.empty()) continue;
        FbxObject* source = made[static_cast<size_t>(link.child)];
        // Only sources that are textures are linked; a made material or anything else is skipped.
        if (!source || !dynamic_cast<FbxTexture*>(source)) continue;
        // CurrentName files a link to a legacy property under the current name.
        AddSource(m->Table().Ensure(CurrentName(link.parentProperty.c_str())), source);
      }
    }
  }

  // Node materials in link order; 6.x texture layer elements.
  for (size_t i = 0; i < mNodeOfObject.size(); ++i) {
    FbxNode* node = mNodeOfObject[i];
    if (!node) continue;
    const fbx::Object& model = graph.objects[i];
    // Graph objects that were not made into a material, because reading materials was off, are
    // skipped.
    for (const fbx::Object* m : fbx::ObjectChildren(graph, &model, "Material")) {
      if (FbxObject* material = madeOf(*m)) node->mMaterials.push_back(static_cast<FbxSurfaceMaterial*>(material));
    }
    FbxMesh* mesh = node->GetMesh();
    // Layer elements are read only for a mesh with materials, textures switched on and a source
    // record to read them from.
    if (!mesh || !readTextures || node->mMaterials.empty() || !mesh->GetSourceObject() ||
        !mesh->GetSourceObject()->node) {
      continue;
    }
    std::vector<FbxTexture*> textures;
    for (const fbx::Object* t : fbx::ObjectChildren(graph, &model, "Texture")) {
      if (FbxObject* texture = madeOf(*t)) textures.push_back(static_cast<FbxTexture*>(texture));
    }
    if (textures.empty()) continue;
    // Only the first material layer is used to find each polygon's material.
    const FbxLayerElementMaterial* materials = mesh->GetElementMaterial(0);
    const int polygons = mesh->GetPolygonCount();
    for (const fbx::Node& record : mesh->GetSourceObject()->node->children) {
      const char* channel = ChannelOfRecord(record.name);
      if (!channel) continue;
      const fbx::Node* mapping = fbx::NodeFindChild(record, "MappingInformationType");
      const fbx::Node* ids = fbx::NodeFindChild(record, "TextureId");
      if (!mapping || !ids) continue;
      const std::string how = fbx::NodeGetString(*mapping, 0);
      const bool perPolygon = how == "ByPolygon";
      if (!perPolygon && how != "AllSame") continue;
      std::vector<int64_t> id;
      fbx::NodeGetInts(*ids, id);
      // "AllSame" holds one id, for the whole mesh; "ByPolygon" holds one id per polygon. Ids past
      // the end of the list are never read.
      const int count = perPolygon ? polygons : 1;
      for (int p = 0; p < count && p < static_cast<int>(id.size()); ++p) {
        const int64_t t = id[static_cast<size_t>(p)];
        // Ids index the node's texture children in link order; an out-of-range id is skipped.
        if (t < 0 || t >= static_cast<int64_t>(textures.size())) continue;
        // The material of the polygon (all of the node's when the
        // textures are the same for every polygon).
        int first = 0, last = node->GetMaterialCount() - 1;
        if (perPolygon && materials) {
          // With an AllSame material layer, every polygon uses material index 0 of the index
          // array.
          const int n = materials->GetMappingMode() == FbxLayerElement::eByPolygon ? p : 0;
          first = last = materials->GetIndexArray().GetAt(n);
        }
        for (int m = first; m <= last; ++m) {
          FbxSurfaceMaterial* material = node->GetMaterial(m);
          if (!material) continue;
          fbx::PropertyData& d = material->Table().Ensure(channel);
          // Direct links of the material win.
          bool linked = false;
          // A texture from a layer element is added only when no texture is linked to that channel
          // yet. A direct link made earlier thus always wins, and only the first layer texture is
          // kept.
          for (FbxObject* s : d.sources) linked = linked || dynamic_cast<FbxTexture*>(s);
          if (!linked) AddSource(d, textures[static_cast<size_t>(t)]);
        }
      }
    }
  }
}
