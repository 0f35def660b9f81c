// Sums over the faces around one vertex that pass a corner's dot-product
// tests, for a vertex of very many corners whose face directions really
// spread (a fan without UVs: its face tangents turn through a full circle, so
// every corner at the centre takes in its own half of the faces). Walking
// every face for every corner there costs the square of the corner count;
// a query here visits the few branches its limit runs through. Internal to
// core/normals.
#pragma once

#include <vector>

#include "core/normals/face_dot.h"
#include "support/geometry.h"

// What the tests read of one face.
struct FaceSetItem {
  Vec3 normal;          // face normal: the angle test
  Vec3 tangent;         // face tangent: the tangent test
  float tangentLength;  // |tangent| as Vec3Length gives it
};

// The tests a face must pass to add to a corner's sums.
struct FaceSetTests {
  bool angle;     // FaceDot(corner normal, face normal) > cosAngle
  float cosAngle;
  bool tangent;   // FaceTangentsAverage(corner tangent, face tangent, cosRight)
  float cosRight;
};

// Double-double: an unevaluated sum hi + lo with |lo| at most half an ulp of
// hi, about 106 bits of precision.
struct FaceSum {
  double hi, lo;
};

class FaceSetTree {
 public:
  // Files items[0 .. count) for queries with `tests`. terms[(s * count + i)
  // * 3 + k] is component k of what item i adds to sum s, for sourceCount
  // sums. The arrays are copied. Returns false (the tree then answers no
  // query) when a term is not finite: a sum holding infinities has no exact
  // value to round.
  bool Build(const FaceSetItem* items, int count, const FaceSetTests& tests, int sourceCount, const double* terms);

  // out[s * 3 + k]: sum s over the items that pass every test for `self`,
  // and over the items own[0 .. ownCount) whether they pass or not (each
  // listed once). Every sum is the exact sum of its terms rounded once to
  // double (to within about 2^-106 of the largest partial sum), and it differs
  // from a running sum in list order only in the rounding of that sum.
  // Not for two threads at once on one tree (it keeps its running sums).
  void Sum(const FaceSetItem& self, const int* own, int ownCount, double* out) const;

  bool Usable() const { return usable_; }

 private:
  struct Node {
    FaceBox tangent, normal;
    int begin, end;   // points_[begin .. end)
    int left, right;  // -1: a leaf
  };
  bool Passes(const FaceSetItem& self, const FaceSetItem& item) const;
  void AddItem(std::vector<FaceSum>& acc, int item) const;
  void AddRange(std::vector<FaceSum>& acc, int begin, int end) const;
  int BuildNode(int begin, int end);

  FaceSetTests tests_ = {};
  int count_ = 0, sourceCount_ = 0;
  bool usable_ = false;
  std::vector<FaceSetItem> items_;
  std::vector<double> terms_;
  std::vector<int> walk_;          // items outside the tree: tested one by one
  std::vector<int> points_;        // distinct face vectors, in the tree's order
  std::vector<int> pointItem_;     // per point: an item with its vectors
  std::vector<int> pointBegin_;    // per point: its items are tree positions [begin, next point's begin)
  std::vector<Node> nodes_;
  std::vector<FaceSum> prefix_;    // per sum, per tree position 0 .. size, 3 components
  int treeSize_ = 0;               // items in the tree
  mutable std::vector<FaceSum> acc_;  // Sum's running sums
};
