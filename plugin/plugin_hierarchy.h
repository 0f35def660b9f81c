// The hierarchy of the plug-in's objects, linked by parent name after the
// walk and the animation sampling (SceneLinkHierarchy with the plug-in's
// tables): local matrices, the local matrix of every animation sample, parent
// indices and child lists. The twist bones of a Biped take their limb as
// parent; a parent name matches the first object of exactly that whole name;
// a parent that is not among the objects (as when only the selection is
// exported), or one that would close a loop, logs "WARNING: object %s with
// no matching parent." and the object stays a root with its world matrix.
#pragma once

// Returns 0; 1 when memory ran out ("ERROR: " logged).
int PluginLinkHierarchy();
