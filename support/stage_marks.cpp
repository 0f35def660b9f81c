/*
 * Keeps one watcher pointer; StageMark calls it only while set.
 */
#include "support/stage_marks.h"

namespace {
StageWatcher g_watcher = nullptr;
}

void StageSetWatcher(StageWatcher watcher) { g_watcher = watcher; }

void StageMark(const char* stage) {
  if (g_watcher != nullptr) g_watcher(stage);
}
