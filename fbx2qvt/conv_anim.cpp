#include "fbx2qvt/conv_anim.h"

// Animations are not sampled yet: the conversion goes on without any.
int ConvSampleAnimations(float rate, const char* name, int split, const char* configPath) {
  (void)rate;
  (void)name;
  (void)split;
  (void)configPath;
  return 1;
}
