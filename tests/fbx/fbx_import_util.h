// Importing a test scene the way the converter does, with the meshes,
// materials and deformers that the scene layer offers.
#pragma once

#include <string>
#include <vector>

#include "platform/fbx/fbxsdk.h"

// The import switches that tests vary; the others are always set as the
// converter sets them.
struct FbxImportOptions {
  // false: embedded media stay in the file (tests that read the fixtures in
  // place must not write beside them).
  bool extractMedia = false;
  bool animation = true;
  bool globalSettings = true;
};

struct FbxImportedScene {
  FbxManager* manager = nullptr;
  FbxScene* scene = nullptr;
  bool initialized = false;
  bool imported = false;  // what FbxImporter::Import returned
  std::string error;

  explicit FbxImportedScene(const std::string& path, bool extractMedia = false)
      : FbxImportedScene(path, Options(extractMedia)) {}
  FbxImportedScene(const std::string& path, const FbxImportOptions& options) {
    manager = FbxManager::Create();
    FbxIOSettings* ios = FbxIOSettings::Create(manager, IOSROOT);
    manager->SetIOSettings(ios);
    ios->SetBoolProp(IMP_FBX_MATERIAL, true);
    ios->SetBoolProp(IMP_FBX_TEXTURE, true);
    ios->SetBoolProp(IMP_FBX_LINK, false);
    ios->SetBoolProp(IMP_FBX_SHAPE, true);
    ios->SetBoolProp(IMP_FBX_GOBO, false);
    ios->SetBoolProp(IMP_FBX_ANIMATION, options.animation);
    ios->SetBoolProp(IMP_FBX_GLOBAL_SETTINGS, options.globalSettings);
    ios->SetBoolProp(IMP_FBX_EXTRACT_EMBEDDED_DATA, options.extractMedia);
    FbxImporter* importer = FbxImporter::Create(manager, "");
    initialized = importer->Initialize(path.c_str(), -1, manager->GetIOSettings());
    error = importer->GetStatus().GetErrorString();
    scene = FbxScene::Create(manager, "myScene");
    imported = importer->Import(scene);
    importer->Destroy();
  }
  ~FbxImportedScene() { manager->Destroy(); }
  FbxImportedScene(const FbxImportedScene&) = delete;
  FbxImportedScene& operator=(const FbxImportedScene&) = delete;

  static FbxImportOptions Options(bool extractMedia) {
    FbxImportOptions options;
    options.extractMedia = extractMedia;
    return options;
  }

  FbxNode* Find(const char* name) const {
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
      if (std::string(scene->GetNode(i)->GetName()) == name) return scene->GetNode(i);
    }
    return nullptr;
  }
  // The first node with a mesh, in tree order.
  FbxNode* FirstMeshNode() const {
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
      if (scene->GetNode(i)->GetMesh()) return scene->GetNode(i);
    }
    return nullptr;
  }
  // Every warning joined, for substring tests.
  std::string Warnings() const {
    std::string all;
    for (const std::string& w : scene->GetWarnings()) all += w + "\n";
    return all;
  }
};
