// fbx2qvt: converts an FBX scene into the game's data files.
#include "fbx2qvt/conv_entry.h"

int main(int argc, char** argv) { return ConvMain(argc, argv); }
