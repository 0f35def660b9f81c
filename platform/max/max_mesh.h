// Mesh: the host's triangle mesh, as a triangle-mesh object holds it.
//
// Vertices are points in the object's own space. A face names three
// vertices, carries its smoothing-group bits and, in the upper 16 bits of its
// flags, its material id. Map channels hold further per-corner data: a
// channel has its own points ("map vertices") and one TVFace per mesh face
// naming three of them. Channel 0 is the vertex colours (colour vertices and
// colour faces), channel 1 the default texture coordinates (texture vertices
// and texture faces), channels 2 to 99 further coordinate sets. Indices are
// unsigned 32-bit words as the host stores them; nothing here checks that a
// face's indices lie within their arrays.
#pragma once

#include <vector>

#include "platform/max/max_types.h"

typedef unsigned short MtlID;

struct Face {
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;  // smoothing-group bits
  DWORD flags = 0;    // material id in the upper 16 bits
  MtlID getMatID() const { return static_cast<MtlID>(flags >> 16); }
  void setMatID(MtlID id) { flags = (flags & 0xFFFFu) | (static_cast<DWORD>(id) << 16); }
  void setVerts(DWORD a, DWORD b, DWORD c) { v[0] = a, v[1] = b, v[2] = c; }
};

// The three map vertices of one face's corners in one map channel.
struct TVFace {
  DWORD t[3] = {0, 0, 0};
  TVFace() = default;
  TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
};

class Mesh {
 public:
  int getNumVerts() const { return static_cast<int>(verts_.size()); }
  void setNumVerts(int count);
  const Point3& getVert(int i) const { return verts_[static_cast<size_t>(i)]; }
  void setVert(int i, const Point3& p) {
    verts_[static_cast<size_t>(i)] = p;
    normalsValid_ = false;
  }

  // Setting the face count also sizes the faces of every supported channel.
  // Changing vertices or faces makes the face normals invalid until
  // checkNormals.
  int getNumFaces() const { return static_cast<int>(faces_.size()); }
  void setNumFaces(int count);
  const Face& getFace(int i) const { return faces_[static_cast<size_t>(i)]; }
  void setFace(int i, const Face& face) {
    faces_[static_cast<size_t>(i)] = face;
    normalsValid_ = false;
  }

  // Face normals: the unit normal of each face's plane, its corners turning
  // counter-clockwise seen from the front ((v1 - v0) x (v2 - v1), normalised).
  // checkNormals(1) computes them when they are not valid.
  void checkNormals(int illegalize);
  const Point3& getFaceNormal(int i) const { return faceNormals_[static_cast<size_t>(i)]; }

  // Map channels 0 to kMaxMapChannels - 1.
  BOOL mapSupport(int channel) const;
  // Turns a channel on (its faces sized to the mesh's faces, all indices 0)
  // or off (its points and faces dropped).
  void setMapSupport(int channel, BOOL on = 1);
  int getNumMapVerts(int channel) const;
  void setNumMapVerts(int channel, int count);
  // Null when the channel is not supported (or, for mapVerts, has no points).
  UVVert* mapVerts(int channel);
  const UVVert* mapVerts(int channel) const;
  TVFace* mapFaces(int channel);
  const TVFace* mapFaces(int channel) const;

  // Channel 1 by its usual names: texture vertices and texture faces.
  int getNumTVerts() const { return getNumMapVerts(kMapChannelTexture); }
  const UVVert* tVerts() const { return mapVerts(kMapChannelTexture); }
  const TVFace* tvFace() const { return mapFaces(kMapChannelTexture); }
  // Channel 0 by its usual names: colour vertices and colour faces.
  int getNumVertCol() const { return getNumMapVerts(kMapChannelColor); }
  const VertColor* vertCol() const { return mapVerts(kMapChannelColor); }
  const TVFace* vcFace() const { return mapFaces(kMapChannelColor); }

 private:
  struct Channel {
    bool supported = false;
    std::vector<UVVert> verts;
    std::vector<TVFace> faces;
  };
  const Channel* FindChannel(int channel) const;

  std::vector<Point3> verts_;
  std::vector<Face> faces_;
  std::vector<Point3> faceNormals_;
  bool normalsValid_ = false;
  std::vector<Channel> channels_;
};
