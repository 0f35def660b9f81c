/*
 * Implements Mesh storage with a lazily rebuilt face-normal cache and a sparse list of map
 * channels indexed by channel number. Changing vertices or faces marks normals stale, and resizing
 * faces resizes each supported channel's faces to keep one TVFace per face; lookups go through
 * FindChannel, which treats out-of-range and unsupported channels alike.
 */
#include "platform/max/max_mesh.h"

#include "platform/max/max_matrix.h"

void Mesh::setNumVerts(int count) {
  verts_.resize(count > 0 ? static_cast<size_t>(count) : 0);
  normalsValid_ = false;
}

void Mesh::setNumFaces(int count) {
  faces_.resize(count > 0 ? static_cast<size_t>(count) : 0);
  for (Channel& channel : channels_) {
    if (channel.supported) channel.faces.resize(faces_.size());
  }
  normalsValid_ = false;
}

void Mesh::checkNormals(int illegalize) {
  // A non-zero argument forces a rebuild even when the cache is valid.
  if (normalsValid_ && !illegalize) return;
  faceNormals_.assign(faces_.size(), Point3());
  const size_t count = verts_.size();
  for (size_t f = 0; f < faces_.size(); ++f) {
    const Face& face = faces_[f];
    // A face naming a vertex the mesh does not have gets no normal.
    if (face.v[0] >= count || face.v[1] >= count || face.v[2] >= count) continue;
    const Point3& a = verts_[face.v[0]];
    const Point3& b = verts_[face.v[1]];
    const Point3& c = verts_[face.v[2]];
    // For a = (0,0,0), b = (1,0,0), c = (1,1,0): (1,0,0) x (0,1,0) = (0,0,1); a degenerate face
    // stays zero.
    faceNormals_[f] = Normalize(CrossProd(b - a, c - b));
  }
  normalsValid_ = true;
}

const Mesh::Channel* Mesh::FindChannel(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(channels_.size())) return nullptr;
  const Channel& found = channels_[static_cast<size_t>(channel)];
  return found.supported ? &found : nullptr;
}

BOOL Mesh::mapSupport(int channel) const { return FindChannel(channel) ? 1 : 0; }

void Mesh::setMapSupport(int channel, BOOL on) {
  if (channel < 0 || channel >= kMaxMapChannels) return;
  // Turning on channel 5 first also makes unsupported slots 0 to 4.
  if (static_cast<int>(channels_.size()) <= channel) channels_.resize(static_cast<size_t>(channel) + 1);
  Channel& target = channels_[static_cast<size_t>(channel)];
  if (on) {
    target.supported = true;
    target.faces.resize(faces_.size());
  } else {
    target = Channel();
  }
}

int Mesh::getNumMapVerts(int channel) const {
  const Channel* found = FindChannel(channel);
  return found ? static_cast<int>(found->verts.size()) : 0;
}

void Mesh::setNumMapVerts(int channel, int count) {
  if (!mapSupport(channel)) setMapSupport(channel, 1);
  // setMapSupport refused an out-of-range channel, so this check keeps the index below from
  // reaching past channels_.
  if (channel < 0 || channel >= kMaxMapChannels) return;
  channels_[static_cast<size_t>(channel)].verts.resize(count > 0 ? static_cast<size_t>(count) : 0);
}

UVVert* Mesh::mapVerts(int channel) {
  return const_cast<UVVert*>(static_cast<const Mesh*>(this)->mapVerts(channel));
}

const UVVert* Mesh::mapVerts(int channel) const {
  const Channel* found = FindChannel(channel);
  // A supported channel with no points gives null, not an empty vector's data pointer.
  return found && !found->verts.empty() ? found->verts.data() : nullptr;
}

TVFace* Mesh::mapFaces(int channel) {
  return const_cast<TVFace*>(static_cast<const Mesh*>(this)->mapFaces(channel));
}

const TVFace* Mesh::mapFaces(int channel) const {
  const Channel* found = FindChannel(channel);
  return found && !found->faces.empty() ? found->faces.data() : nullptr;
}
