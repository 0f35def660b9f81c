// The indexed form of cutting the patch triangles by the border bands.
//
// Every patch triangle meets every band in the rule, and a band that has a
// plane with the whole triangle on its outer side leaves it as it is. The
// selection below finds, for each patch triangle, the bands that might not
// leave it as it is; the others are passed over, which changes nothing.
//
// Why passing them over changes nothing. A band is passed over for a triangle
// only when one of its planes has a whole box around the triangle (its corners'
// box widened by a margin) on its outer side with room to spare: the smallest
// exact distance over the box, worked out in double precision, is above 1e-6
// times the sum of the magnitudes that enter the distance, while the f32
// distance of a point differs from the exact one by less than 2.4e-7 times that
// sum. So every corner inside the box has a distance above 0 and every piece
// made of such corners passes that band unchanged, as in the rule. The pieces
// cut from a triangle lie within it up to rounding, far inside the margin;
// should one ever leave the box, the triangle is cut again by every band.
#pragma once

#include <memory>
#include <vector>

#include "track/grass/grass.h"

// A node of the tree over the bands' reach (see GrassSelectBands).
struct GrassBandNode {
  double box[6];  // min x, y, z, max x, y, z of the reach of every band below
  int first;      // leaves: the bands order[first .. first + count)
  int count;      // 0 for an inner node
  int child1;     // inner nodes: the two children's indices in nodes
  int child2;
};

// Releases a block of the checked path (support/memory.h).
struct GrassMemFree {
  void operator()(void* block) const;
};

// What the bands of each patch triangle (numbered across all types, types in
// order) are picked from, one triangle at a time with GrassSelectedBands:
// memory in proportion to the triangles plus the bands, whatever the number of
// triangle-band pairs. Triangles with a corner that is not a finite number get
// no box and must meet every band (allBands); so must every triangle when
// there was no memory for the tree.
struct GrassBandSelection {
  std::vector<double> boxes;   // 6 per triangle: min x, y, z, max x, y, z
  std::vector<char> allBands;  // 1: meet every band
  // The tree over the bands' reach (null when there are no such bands).
  std::unique_ptr<GrassBandNode[], GrassMemFree> nodes;
  int nodeCount = 0;
  std::unique_ptr<int[], GrassMemFree> order;  // band numbers, leaf by leaf
  int orderCount = 0;
  // Bands outside the tree (planes the reach is not worked out for), tried
  // by every triangle.
  std::vector<int> loose;
};

// Prepares the selection for the patches of all types over the bands: the
// triangles' boxes, and a tree over the bands' reach (the region where a
// triangle's box may lie without the band passing over it).
void GrassSelectBands(const std::vector<GrassTypeInfo>& types, const std::vector<GrassBorderBand>& bands,
                      GrassBandSelection& selection);

// The bands that triangle t (not an allBands one) does not pass over
// (GrassBandPassesBox on its box), in band order, into out (cleared first):
// exactly the bands that trying every band in turn would give.
void GrassSelectedBands(const GrassBandSelection& selection, const std::vector<GrassBorderBand>& bands, int t,
                        std::vector<int>& out);

// 1 when one plane of the band has the whole box (min x, y, z, max x, y, z) on
// its outer side with the room described above, so that every point of the box
// has an f32 plane distance above 0.
int GrassBandPassesBox(const GrassBorderBand& band, const double box[6]);

// GrassClipPieces over the selected bands only (indices into bands, in order).
// Returns 0 or 1 as GrassClipPieces does, or 2 when a piece left the box: the
// caller then cuts the triangle by every band instead.
int GrassClipPiecesSelected(const GrassPiece& piece, const GrassBorderBand* bands, const int* selected,
                            int selectedCount, const double box[6], std::vector<GrassPiece>& out);
