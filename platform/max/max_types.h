// The small value types of the 3ds Max host and the numbers the plug-in
// relies on: class and interface ids, super class ids, map channels, tree
// enumeration results, units and the tick rate.
//
// Windows handle and word types are declared as windows.h declares them, so
// this header needs no windows.h and still agrees with it; elsewhere (the
// Linux test build) they are plain stand-ins.
#pragma once

#include <cstdint>
#include <string>

#include "platform/max/max_version.h"

#if defined(_WIN32)
struct HWND__;
struct HINSTANCE__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned long ULONG;
#else
struct HWND__;
struct HINSTANCE__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
#endif
static_assert(sizeof(DWORD) == 4, "DWORD is a 32-bit word");

// --- Time -------------------------------------------------------------------

// Host time in ticks: kTicksPerSecond a second, whatever the frame rate.
typedef int TimeValue;
constexpr int kTicksPerSecond = 4800;

// A range of host time, both ends included.
class Interval {
 public:
  Interval() = default;
  Interval(TimeValue start, TimeValue end) : start_(start), end_(end) {}
  TimeValue Start() const { return start_; }
  TimeValue End() const { return end_; }
  void Set(TimeValue start, TimeValue end) { start_ = start, end_ = end; }

 private:
  TimeValue start_ = 0;
  TimeValue end_ = 0;
};

// --- Class ids --------------------------------------------------------------

// Super class: the kind of a plug-in class (geometry, modifier, exporter...).
typedef uint32_t SClass_ID;

// A class: two 32-bit words, unique among all plug-in classes.
class Class_ID {
 public:
  constexpr Class_ID() = default;
  constexpr Class_ID(uint32_t a, uint32_t b) : a_(a), b_(b) {}
  constexpr uint32_t PartA() const { return a_; }
  constexpr uint32_t PartB() const { return b_; }
  constexpr bool operator==(const Class_ID& other) const { return a_ == other.a_ && b_ == other.b_; }
  constexpr bool operator!=(const Class_ID& other) const { return !(*this == other); }

 private:
  uint32_t a_ = 0xFFFFFFFFu;
  uint32_t b_ = 0xFFFFFFFFu;
};

// Super classes the plug-in tests for, and the exporter's own.
constexpr SClass_ID kSuperClassDerivedObject = 0x2;  // an object with a modifier stack
constexpr SClass_ID kSuperClassGeometry = 0x10;
constexpr SClass_ID kSuperClassSceneExport = 0xA20;
// Further kinds the in-memory host gives its own objects.
constexpr SClass_ID kSuperClassCamera = 0x20;
constexpr SClass_ID kSuperClassLight = 0x30;
constexpr SClass_ID kSuperClassHelper = 0x50;
constexpr SClass_ID kSuperClassModifier = 0x810;

constexpr Class_ID kClassTriObject(9, 0);  // triangle mesh object
constexpr Class_ID kClassBoneObject(0x28BF6E8D, 0x2ECCA840);
constexpr Class_ID kClassBipedPart(0x9125, 0);
constexpr Class_ID kClassBitmapTexture(0x240, 0);
constexpr Class_ID kClassPhysique(0x100, 0);
constexpr Class_ID kClassSkin(9815843, 87654);

// Interfaces a modifier hands out by id (Modifier::GetInterface).
constexpr ULONG kInterfacePhysiqueExport = 0x00100100;
constexpr ULONG kInterfaceSkin = 0x00010000;

// --- Enumerations -----------------------------------------------------------

// Results of an ITreeEnumProc callback.
constexpr int kTreeContinue = 0;
constexpr int kTreeIgnoreChildren = 1;
constexpr int kTreeAbort = 2;

// Flags of Texmap::EnumAuxFiles: which files to report; all of them is 7.
constexpr DWORD kFileEnumInactive = 1;
constexpr DWORD kFileEnumViewport = 2;
constexpr DWORD kFileEnumRender = 4;
constexpr DWORD kFileEnumAll = kFileEnumInactive | kFileEnumViewport | kFileEnumRender;

// Export option bits handed to SceneExport::DoExport: only the selection.
constexpr DWORD kSceneExportSelected = 1;

// Units of GetMasterScale.
constexpr int kUnitsInches = 0;
constexpr int kUnitsFeet = 1;
constexpr int kUnitsMiles = 2;
constexpr int kUnitsMillimeters = 3;
constexpr int kUnitsCentimeters = 4;
constexpr int kUnitsMeters = 5;
constexpr int kUnitsKilometers = 6;

// Mesh map channels: 0 vertex colours, 1 the default texture coordinates,
// up to kMaxMapChannels - 1 further coordinate sets.
constexpr int kMapChannelColor = 0;
constexpr int kMapChannelTexture = 1;
constexpr int kMaxMapChannels = 100;

// Sub-texture map slots of a standard material (Mtl::GetSubTexmap).
constexpr int kMapAmbient = 0;
constexpr int kMapDiffuse = 1;
constexpr int kMapSpecular = 2;
constexpr int kMapShininess = 3;
constexpr int kMapShininessStrength = 4;
constexpr int kMapSelfIllumination = 5;
constexpr int kMapOpacity = 6;

// Physique vertex types (IPhyVertexExport::GetVertexType).
constexpr int kPhyVertexRigid = 1;
constexpr int kPhyVertexDeformable = 2;
constexpr int kPhyVertexBlendedBit = 4;
constexpr int kPhyVertexFloating = 8;
constexpr int kPhyVertexRigidBlended = kPhyVertexRigid | kPhyVertexBlendedBit;            // 5
constexpr int kPhyVertexDeformableBlended = kPhyVertexDeformable | kPhyVertexBlendedBit;  // 6

// --- Values -----------------------------------------------------------------

struct Point3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  Point3() = default;
  Point3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
inline Point3 operator+(const Point3& a, const Point3& b) { return Point3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Point3 operator-(const Point3& a, const Point3& b) { return Point3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Point3 operator*(const Point3& a, float s) { return Point3(a.x * s, a.y * s, a.z * s); }
inline bool operator==(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// a x b (right-handed).
inline Point3 CrossProd(const Point3& a, const Point3& b) {
  return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// a scaled to length 1; a vector of length 0 stays as it is.
Point3 Normalize(const Point3& a);

// Texture coordinates and vertex colours are points too (u, v, w / r, g, b).
typedef Point3 UVVert;
typedef Point3 VertColor;

// A colour with components from 0 to 1.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  Color() = default;
  Color(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
};

// The host's text type: made from and read as a zero-terminated text.
class CStr {
 public:
  CStr() = default;
  CStr(const char* text) : text_(text ? text : "") {}  // NOLINT: made from text as the host does
  const char* data() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }  // NOLINT
  int Length() const { return static_cast<int>(text_.size()); }

 private:
  std::string text_;
};
