// The option fields that the converter's dialog mode and the plug-in's options
// dialog share, shown and read the same way by both (Windows build only). Each
// front end describes its dialog by a table of its own control ids.
#pragma once

#include <windows.h>

#include "core/scene.h"

// Export types: kExportMesh .. kExportWindshield.
constexpr int kOptionTypeCount = 6;

// Control ids of the shared option fields of one dialog; 0: the dialog has no
// such control.
struct OptionFieldIds {
  // The radio of each export type, by type (kExport*).
  int typeRadios[kOptionTypeCount];
  // Check boxes.
  int merge;
  int flat;
  int recalculate;  // ticked when the source normals are not used
  int smoothingGroups;
  int useAngle;
  int shadowVolumes;
  int shadowMaps;
  // Edit fields, in the order they are read.
  int paramsFile;
  int mergeDistance;
  int angle;
  int animationName;
  int lightsFile;
  int lightX;
  int lightY;
  int lightZ;
  int volumeSupersampling;
  int shadowMapScale;
  int shadowMapSupersampling;
};

// Ticks the radio of the options' type (the others unticked) and the check
// boxes from the options, and shows the numeric fields (merge
// distance, light direction and the shadow map scale as "%g"; angle and the
// two supersampling factors as "%d"). The text fields are left as they are.
void OptionFieldsShow(HWND dialog, const OptionFieldIds& ids, const ExportOptions& options);

// Reads the edit fields into the options, in the order of OptionFieldIds:
// names cut to their fields (SceneCopyName), the merge distance and the
// angle by their text rules (SceneMergeDistanceFromText, SceneAngleFromText),
// the other numbers as the number at the start of the text (0 for none). The
// check boxes are not read: the dialogs keep the options up to date as they
// are clicked.
void OptionFieldsRead(HWND dialog, const OptionFieldIds& ids, ExportOptions& options);

// What a click on a control changed in the options.
enum class OptionClick {
  kNone,    // not a type radio nor a check box of the table: nothing changed
  kType,    // a type radio: the options' type is its type
  kToggle,  // a check box: its option flipped (0 becomes 1, anything else 0)
};

// Keeps the options up to date as the dialog's buttons are clicked: a type
// radio sets the type, a check box flips its option (the recalculate box
// flips use source normals). The caller applies what depends on the change
// (its enable rules). Id 0 is no control.
OptionClick OptionFieldsClicked(const OptionFieldIds& ids, int id, ExportOptions& options);
