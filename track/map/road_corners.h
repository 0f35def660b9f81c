// Merging the road corner records of one source vertex.
#pragma once

#include "core/mesh/mesh_batch.h"

// Runs shorter than this are merged by the plain scan (few records: the scan
// is the fastest).
constexpr int kRoadScanRun = 32;

// Merges one run of records (all of one source vertex), records[run[0]],
// records[run[1]]... in that order: a record equal (MeshCompareVertices) to
// an earlier kept record of the run gets duplicate 1 and the outputIndex of
// the first such kept record; every other record is kept, with duplicate 0
// and outputIndex first, first + 1... in run order. Returns the number kept.
// Exactly the result of scanning the kept records in order for each record;
// runs of at least scanBelow records take a hash of the records' values
// instead (about linear in the run, where the scan is quadratic when many
// records of one vertex differ).
int RoadMergeRun(MeshVertex* records, const int* run, int count, int first, int scanBelow = kRoadScanRun);
