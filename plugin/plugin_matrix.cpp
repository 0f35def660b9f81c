/*
 * Converts host Matrix3 transforms, which use row vectors, into Mat44 with column vectors and Y
 * and Z swapped. Node matrices are also orthonormalised, while object matrices keep their scale
 * and mirroring.
 */
#include "plugin/plugin_matrix.h"

void PluginConvertNodeMatrix(Mat44& out, const Matrix3& m) {
  const Point3& x = m.GetRow(0);
  const Point3& y = m.GetRow(1);
  const Point3& z = m.GetRow(2);
  const Point3& t = m.GetRow(3);
  Mat44Identity(out);
  // Columns (x0, x2, x1), (z0, z2, z1), (y0, y2, y1), (t0, t2, t1).
  out.m[0] = x.x, out.m[4] = x.z, out.m[8] = x.y;
  out.m[1] = z.x, out.m[5] = z.z, out.m[9] = z.y;
  out.m[2] = y.x, out.m[6] = y.z, out.m[10] = y.y;
  out.m[3] = t.x, out.m[7] = t.z, out.m[11] = t.y;
  Mat44Orthonormalize(out);
  Mat44RebuildZAxis(out);
}

void PluginConvertObjectMatrix(Mat44& out, const Matrix3& m) {
  Mat44 rows;
  Mat44Identity(rows);
  for (int r = 0; r < 4; ++r) {
    const Point3& row = m.GetRow(r);
    rows.m[4 * r + 0] = row.x;
    rows.m[4 * r + 1] = row.y;
    rows.m[4 * r + 2] = row.z;
  }
  Mat44 exchange;
  Mat44Identity(exchange);
  // exchange swaps Y and Z. Multiplying on the right swaps the output columns of the row-vector
  // matrix, and the transpose then gives column vectors.
  exchange.m[5] = 0.0f, exchange.m[6] = 1.0f;
  exchange.m[9] = 1.0f, exchange.m[10] = 0.0f;
  Mat44 product;
  Mat44Multiply(product, rows, exchange);
  Mat44Transpose(out, product);
}
