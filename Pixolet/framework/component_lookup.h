// Lookup of components by ComponentType and PRIORITY.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// Most components a lookup considers, in enumeration order.
inline constexpr int32_t kLookupMaxMatches = 5;

// Writes the ids of the best components of `componentType` into ids, highest
// PRIORITY first, at most `capacity` of them. Of equal priorities the one
// enumerated later comes first (so the built-in JPEG encoders come back as
// the own encoder, then the libjpeg-backed one). 0 also when nothing
// matches (nothing is written, so callers zero their array); 2 for a NULL
// manager, NULL ids with a capacity, or when the enumeration cannot begin.
ResultCode ComponentLookup_FindByType(ComponentManager* manager, ComponentType componentType, uint32_t* ids,
                                      int32_t capacity);
