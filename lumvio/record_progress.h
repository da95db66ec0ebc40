// IRecordProgressSink: what hears a recording's progress. The camera
// manager hands it to the multiplexer's callback, which calls it on the
// multiplexer's streaming thread after each piece written, so an
// implementation only reads shared state, updates its own counters and
// posts messages; it never calls into the graph.
#pragma once

#include "platform/base/types.h"

class IRecordProgressSink {
 public:
  // `first` is the progress record's first word (its size), `bytes` the
  // file size so far and `elapsedMs` the stream time written so far.
  virtual void OnRecordProgress(DWORD first, DWORD bytes, DWORD elapsedMs) = 0;

 protected:
  ~IRecordProgressSink() = default;
};
