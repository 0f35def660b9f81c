/*
 * Copies export options between an ExportOptions record and a Windows dialog whose controls are
 * named by an OptionFieldIds table, where id 0 means the dialog lacks that control and is skipped.
 * OptionFieldsShow fills every radio, check box and numeric field from the options.
 * OptionFieldsClicked keeps the type and the flag options current as buttons are clicked.
 * OptionFieldsRead then pulls only the edit fields back, so the check boxes are never read from
 * the dialog.
 */
#include "core/scene_options_dialog_win.h"

#include "core/scene_options.h"
#include "core/scene_setup.h"
#include "support/dialog_win.h"

namespace {

// A control the dialog does not have (id 0) is skipped.
void Check(HWND dialog, int id, bool on) {
  if (id != 0) DialogCheck(dialog, id, on);
}
void ShowFloat(HWND dialog, int id, float value) {
  if (id != 0) DialogSetFloat(dialog, id, value);
}
void ShowInt(HWND dialog, int id, int value) {
  if (id != 0) DialogSetInt(dialog, id, value);
}
template <size_t N>
void ReadName(HWND dialog, int id, char (&field)[N]) {
  // The text is read whole into a dialog-sized buffer, then SceneCopyName cuts it to N - 1
  // characters of the field.
  if (id == 0) return;
  char text[kDialogFieldTextSize];
  DialogReadText(dialog, id, text);
  SceneCopyName(field, text);
}
void ReadFloat(HWND dialog, int id, float& value) {
  if (id != 0) value = DialogReadFloat(dialog, id);
}
void ReadInt(HWND dialog, int id, int& value) {
  if (id != 0) value = DialogReadInt(dialog, id);
}

// 0 becomes 1, anything else 0.
int Toggled(int value) { return value == 0 ? 1 : 0; }

}  // namespace

void OptionFieldsShow(HWND dialog, const OptionFieldIds& ids, const ExportOptions& options) {
  // Only the radio whose index equals options.type is ticked; for type 2, typeRadios[2] is ticked
  // and the other five are unticked.
  for (int type = 0; type < kOptionTypeCount; ++type) Check(dialog, ids.typeRadios[type], options.type == type);
  Check(dialog, ids.merge, options.merge != 0);
  Check(dialog, ids.flat, options.flat != 0);
  // Inverted: the recalculate box is ticked when source normals are not used.
  Check(dialog, ids.recalculate, options.useSourceNormals == 0);
  Check(dialog, ids.smoothingGroups, options.smoothingGroups != 0);
  Check(dialog, ids.useAngle, options.useAngle != 0);
  Check(dialog, ids.shadowVolumes, options.shadowVolumes != 0);
  Check(dialog, ids.shadowMaps, options.shadowMaps != 0);
  ShowFloat(dialog, ids.mergeDistance, options.mergeDistance);
  ShowInt(dialog, ids.angle, options.angle);
  ShowFloat(dialog, ids.lightX, options.lightDirection.x);
  ShowFloat(dialog, ids.lightY, options.lightDirection.y);
  ShowFloat(dialog, ids.lightZ, options.lightDirection.z);
  ShowInt(dialog, ids.volumeSupersampling, options.volumeSupersampling);
  ShowFloat(dialog, ids.shadowMapScale, options.shadowMapScale);
  ShowInt(dialog, ids.shadowMapSupersampling, options.shadowMapSupersampling);
}

void OptionFieldsRead(HWND dialog, const OptionFieldIds& ids, ExportOptions& options) {
  ReadName(dialog, ids.paramsFile, options.paramsFile);
  char text[kDialogFieldTextSize];
  // Merge distance and angle go through their own text rules rather than DialogReadFloat or
  // DialogReadInt.
  if (ids.mergeDistance != 0) {
    DialogReadText(dialog, ids.mergeDistance, text);
    options.mergeDistance = SceneMergeDistanceFromText(text);
  }
  if (ids.angle != 0) {
    DialogReadText(dialog, ids.angle, text);
    options.angle = SceneAngleFromText(text);
  }
  ReadName(dialog, ids.animationName, options.animationName);
  ReadName(dialog, ids.lightsFile, options.lightsFile);
  ReadFloat(dialog, ids.lightX, options.lightDirection.x);
  ReadFloat(dialog, ids.lightY, options.lightDirection.y);
  ReadFloat(dialog, ids.lightZ, options.lightDirection.z);
  ReadInt(dialog, ids.volumeSupersampling, options.volumeSupersampling);
  ReadFloat(dialog, ids.shadowMapScale, options.shadowMapScale);
  ReadInt(dialog, ids.shadowMapSupersampling, options.shadowMapSupersampling);
}

OptionClick OptionFieldsClicked(const OptionFieldIds& ids, int id, ExportOptions& options) {
  // This early return stops a click id of 0 from matching a table entry of 0, which marks a
  // control the dialog does not have.
  if (id == 0) return OptionClick::kNone;
  for (int type = 0; type < kOptionTypeCount; ++type) {
    if (id == ids.typeRadios[type]) {
      options.type = type;
      return OptionClick::kType;
    }
  }
  // Pairs each check box with its option; recalculate flips useSourceNormals, so the inverted tick
  // in OptionFieldsShow stays consistent.
  const struct {
    int id;
    int ExportOptions::*option;
  } toggles[] = {
      {ids.merge, &ExportOptions::merge},
      {ids.flat, &ExportOptions::flat},
      {ids.recalculate, &ExportOptions::useSourceNormals},
      {ids.smoothingGroups, &ExportOptions::smoothingGroups},
      {ids.useAngle, &ExportOptions::useAngle},
      {ids.shadowVolumes, &ExportOptions::shadowVolumes},
      {ids.shadowMaps, &ExportOptions::shadowMaps},
  };
  for (const auto& toggle : toggles) {
    if (id == toggle.id) {
      // A nonzero flag such as 5 becomes 0; 0 becomes 1.
      options.*toggle.option = Toggled(options.*toggle.option);
      return OptionClick::kToggle;
    }
  }
  return OptionClick::kNone;
}
