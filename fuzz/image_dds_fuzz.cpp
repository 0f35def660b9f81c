// Dds images through the image reader.
#include "fuzz/fuzz_target.h"
#include "fuzz/image_fuzz.h"

QVT_FUZZ_TARGET(FuzzImageDds) { return FuzzImage(data, size, "dds"); }
