// Progress of the image layer. An ImageProgress is called with 0..100 and
// answers 0 to stop (the operation then ends with 6); no callback means
// never stop. Codecs take a CodecProgress instead, whose non-zero answer
// stops; Progress_Relay adapts one to the other.
#pragma once

#include <cstdint>

typedef int32_t (*ImageProgress)(int32_t percent, void* user);

// An inner step's 0..100 mapped onto lo..hi of the outer operation.
struct ProgressRange {
  ImageProgress fn;
  void* user;
  int32_t lo;
  int32_t hi;
};

// An ImageProgress seen by a codec.
struct ProgressRelay {
  ImageProgress fn;
  void* user;
};

// An ImageProgress over a ProgressRange (range is a ProgressRange*): calls
// fn(lo + percent x (hi - lo) / 100, user) and answers its result; 1 (go
// on) without a range or fn.
int32_t Progress_SubRange(int32_t percent, void* range);
// A CodecProgressFn over a ProgressRelay (relay is a ProgressRelay*): 6
// (stop) when fn answers 0, else 0; 0 without a relay or fn.
int32_t Progress_Relay(int32_t percent, void* relay);
