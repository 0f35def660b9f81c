/*
 * Reads Physique and Skin weights into the object at index objectCount of PluginTables(), whose
 * vertexCount must already be set. Each reader finds its modifier on the node's own derived
 * object, takes the host's export interface and the node's context, and fills a zeroed array with
 * one influence per vertex. An InfluenceWriter turns each bone node into a bone-table index.
 * SetInfluences then frees the object's old array and stores the new one, so a Skin read after
 * Physique replaces its result.
 */
#include "plugin/plugin_skin.h"

#include <string>
#include <vector>

#include "core/scene_setup.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_tables.h"
#include "support/memory.h"

namespace {

// ASCII letters are folded to lower case; the result is true only when both strings end together,
// so "Bip01" and "BIP01" match but "Bip" and "Bip01" do not.
bool SameTextIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char ca = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char cb = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (ca != cb) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The influences of one mesh being filled, with the bone names refused
// because the bone table was full (each told once).
class InfluenceWriter {
 public:
  InfluenceWriter(VertexInfluence* influences, const char* meshName) : influences_(influences), meshName_(meshName) {}

  // One writer lives for one reader call, so each refused name is logged at most once per mesh.
  void Add(int vertex, INode* bone, float weight) {
    VertexInfluence& influence = influences_[vertex];
    // The full-vertex check comes before PluginFindOrAddBone so that a dropped influence never
    // adds a name to the bone table.
    if (!bone || influence.count >= kMaxInfluences) return;
    const int index = PluginFindOrAddBone(bone);
    if (index < 0) {
      // A null name is read as "", the same as in PluginFindOrAddBone, so both sides compare the
      // same text.
      const char* name = bone->GetName() ? bone->GetName() : "";
      for (const std::string& told : refused_) {
        if (SameTextIgnoringCase(told, name)) return;
      }
      refused_.emplace_back(name);
      PluginLogMessage("WARNING: more than %d bones: the weights of bone %s on %s are dropped", kMaxBones, name,
                       meshName_);
      return;
    }
    influence.bones[influence.count] = index;
    influence.weights[influence.count] = weight;
    ++influence.count;
  }

 private:
  VertexInfluence* influences_;
  const char* meshName_;
  std::vector<std::string> refused_;
};

// NumModifiers is asked on every pass of the loop, and the first modifier whose class matches is
// returned.
Modifier* FindModifier(INode* node, Class_ID classId) {
  if (!node) return nullptr;
  Object* object = node->GetObjectRef();
  if (!object || object->SuperClassID() != kSuperClassDerivedObject) return nullptr;
  IDerivedObject* derived = static_cast<IDerivedObject*>(object);
  for (int i = 0; i < derived->NumModifiers(); ++i) {
    Modifier* modifier = derived->GetModifier(i);
    if (modifier && modifier->ClassID() == classId) return modifier;
  }
  return nullptr;
}

// A new zero-filled influence array for the object being recorded; the
// object's vertex count may be 0 (no array). False when memory ran out.
bool NewInfluences(ExportObject& object, VertexInfluence** out) {
  *out = nullptr;
  // A vertex count of 0 still succeeds, and SetInfluences then stores a null array.
  if (object.vertexCount <= 0) return true;
  *out = MemAllocZeroed<VertexInfluence>(object.vertexCount);
  if (*out) return true;
  PluginLogMessage("ERROR: out of memory while reading the weights of %s", object.name);
  return false;
}

// Call this only after a read succeeds: it frees any earlier array, such as Physique's, and the
// object then owns the new one.
void SetInfluences(ExportObject& object, VertexInfluence* influences) {
  MemFree(object.influences);
  object.influences = influences;
  object.flags |= kObjectSkinned;
}

}  // namespace

int PluginFindOrAddBone(INode* node) {
  if (!node) return -1;
  const char* name = node->GetName();
  return SceneAddBone(PluginTables().bones, name ? name : "");
}

Modifier* PluginFindPhysiqueModifier(INode* node) { return FindModifier(node, kClassPhysique); }

Modifier* PluginFindSkinModifier(INode* node) { return FindModifier(node, kClassSkin); }

int PluginReadPhysiqueWeights(INode* node) {
  Modifier* modifier = PluginFindPhysiqueModifier(node);
  if (!modifier) return 1;
  IPhysiqueExport* physique = static_cast<IPhysiqueExport*>(modifier->GetInterface(kInterfacePhysiqueExport));
  if (!physique) return 1;
  IPhyContextExport* context = physique->GetContextInterface(node);
  if (!context) return 1;
  // These calls come before any vertex is read, so that vertices arrive as rigid or rigid blended,
  // the two types handled below.
  context->ConvertToRigid(1);
  context->AllowBlending(1);

  PluginSceneTables& tables = PluginTables();
  ExportObject& object = tables.objects[tables.objectCount];
  VertexInfluence* influences = nullptr;
  // The context is released on this failure path as well.
  if (!NewInfluences(object, &influences)) {
    physique->ReleaseContextInterface(context);
    return 1;
  }
  const int count = context->GetNumberVertices();
  // A count mismatch is logged, and reading still goes on over the smaller count: with 120 context
  // vertices and 100 object vertices, vertices 0 to 99 are read.
  if (count != object.vertexCount) PluginLogMessage("ERROR: Invalid Physique Modifier");
  InfluenceWriter writer(influences, object.name);
  const int both = count < object.vertexCount ? count : object.vertexCount;
  for (int i = 0; i < both; ++i) {
    IPhyVertexExport* vertex = context->GetVertexInterface(i);
    if (!vertex) continue;
    const int type = vertex->GetVertexType();
    // The interface is released once its type is known and fetched again for the branch that reads
    // it.
    context->ReleaseVertexInterface(vertex);
    if (type == kPhyVertexRigid) {
      vertex = context->GetVertexInterface(i);
      if (!vertex) continue;
      writer.Add(i, static_cast<IPhyRigidVertex*>(vertex)->GetNode(), 1.0f);
      context->ReleaseVertexInterface(vertex);
    } else if (type == kPhyVertexRigidBlended) {
      vertex = context->GetVertexInterface(i);
      if (!vertex) continue;
      IPhyBlendedRigidVertex* blended = static_cast<IPhyBlendedRigidVertex*>(vertex);
      // The weights are passed on as the modifier gives them, without normalising.
      for (int j = 0; j < blended->GetNumberNodes(); ++j) writer.Add(i, blended->GetNode(j), blended->GetWeight(j));
      context->ReleaseVertexInterface(vertex);
    }
  }
  physique->ReleaseContextInterface(context);
  SetInfluences(object, influences);
  return 0;
}

int PluginReadSkinWeights(INode* node) {
  Modifier* modifier = PluginFindSkinModifier(node);
  if (!modifier) return 1;
  ISkin* skin = static_cast<ISkin*>(modifier->GetInterface(kInterfaceSkin));
  if (!skin) return 1;
  ISkinContextData* context = skin->GetContextInterface(node);
  if (!context) return 1;

  PluginSceneTables& tables = PluginTables();
  ExportObject& object = tables.objects[tables.objectCount];
  VertexInfluence* influences = nullptr;
  if (!NewInfluences(object, &influences)) return 1;
  const int count = context->GetNumPoints();
  if (count != object.vertexCount) PluginLogMessage("ERROR: Invalid Skin Modifier");
  InfluenceWriter writer(influences, object.name);
  const int both = count < object.vertexCount ? count : object.vertexCount;
  for (int i = 0; i < both; ++i) {
    const int assigned = context->GetNumAssignedBones(i);
    for (int j = 0; j < assigned; ++j) {
      // GetAssignedBone gives an index into the modifier's bone list, and GetBone maps it to the
      // node; Add drops a null node.
      INode* bone = skin->GetBone(context->GetAssignedBone(i, j));
      writer.Add(i, bone, context->GetBoneWeight(i, j));
    }
  }
  SetInfluences(object, influences);
  return 0;
}
