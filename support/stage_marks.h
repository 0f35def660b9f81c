// Stage marks: named points between the stages of a long run (reading a
// scene, cleaning it up, computing normals, batching, writing) that a
// benchmark can watch to tell what each stage costs.
//
// The system only calls StageMark at the end of each stage; nothing is
// measured here. A program that wants figures installs a watcher, which is
// called on the thread that reached the mark, with the stage's name (a
// string literal of the caller). Without a watcher a mark costs one load.
// The watcher is set before the run starts and not changed while it runs.
#pragma once

using StageWatcher = void (*)(const char* stage);

// Installs watcher (null: none).
void StageSetWatcher(StageWatcher watcher);

// The stage named here has ended.
void StageMark(const char* stage);
