// IjgError: libjpeg's standard error manager with a silent message output
// and an error exit that jumps back to the recovery point of the glue
// function that was running.
//
// Every glue function that calls libjpeg sets the recovery point first:
//   if (setjmp(manager->jump) != 0) { ...release...; return kResultFailed; }
// Between that setjmp and the libjpeg calls there are no objects with
// destructors, and locals changed after it are volatile.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// The error manager is followed by its jump buffer in one block, so the
// error exit finds the buffer from the libjpeg object's err pointer.
struct IjgErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  int dataLost;  // libjpeg warned that the data ended early or was corrupt
};

// Fills the manager with libjpeg's standard routines, then replaces the
// error exit (a jump to manager->jump) and the message output (nothing is
// shown, warnings included). Warnings that mean lost picture data (a
// premature end, corrupt entropy data, a broken progression) set dataLost;
// the decoding goes on as libjpeg does, filling what is missing. Answers
// the pointer for the object's err field.
jpeg_error_mgr* IjgError_Init(IjgErrorManager* manager);
