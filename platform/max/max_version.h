// Which 3ds Max the plug-in is built for, chosen by one compile-time setting:
// QVT_MAX_VERSION is 8, 9, 2009 or 2010 (2010 when not set). The builds differ
// in exactly three things, each decided here:
// - the version word the library reports to the host (kMaxLibVersion);
// - the heap of plug-in objects: from 3ds Max 9 on the exporter object comes
//   from the host's heap (MaxHeapOperators, max_heap.h), in 3ds Max 8 from the
//   C runtime heap (QVT_MAX_HOST_HEAP);
// - how a bitmap texture reports its image file: in 3ds Max 2010 as assets
//   with a resolved full path (AssetEnumCallback), before it as the name the
//   texture map holds (NameEnumCallback) (QVT_MAX_ASSETS).
// The 3ds Max 8 build also reports null arguments through the host's assert1
// (QVT_MAX_NULL_ASSERTS).
#pragma once

#include <cstdint>

#ifndef QVT_MAX_VERSION
#define QVT_MAX_VERSION 2010
#endif

#if QVT_MAX_VERSION != 8 && QVT_MAX_VERSION != 9 && QVT_MAX_VERSION != 2009 && QVT_MAX_VERSION != 2010
#error "QVT_MAX_VERSION must be 8, 9, 2009 or 2010"
#endif

#define QVT_MAX_HOST_HEAP (QVT_MAX_VERSION >= 9)
#define QVT_MAX_ASSETS (QVT_MAX_VERSION >= 2010)
#define QVT_MAX_NULL_ASSERTS (QVT_MAX_VERSION == 8)

// The version word of the build: the host loads a plug-in only when it
// matches its own.
constexpr uint32_t kMaxLibVersion = QVT_MAX_VERSION == 8      ? 0x1F401100u
                                    : QVT_MAX_VERSION == 9    ? 0x23281500u
                                    : QVT_MAX_VERSION == 2009 ? 0x2AF81900u
                                                              : 0x2EE02100u;
