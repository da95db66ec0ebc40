// What the source files of EncodeJob share: releasing its parts.
#pragma once

#include "Pixolet/imaging/encode_job.h"

namespace encode_job {

// Frees the band buffers of the encoder state (the encoder stays open).
void FreeBandBuffers(EncodeEncoderState* state);
// Destroys the encoder session (which finishes the file) and frees the
// state; answers the session's Release result, 0 without a session.
ResultCode FreeEncoderState(EncodeJob* job);
void FreeReader(EncodeJob* job);
// Closes the output stream when the job opened it; forgets it either way.
void DropOutput(EncodeJob* job);
// Deletes the temporary file when it exists; the name is kept.
void DeleteTempFile(EncodeJob* job);
// Everything EncodeJob_Begin makes: reader, encoder, output, temporary
// file and its name, the target name copy and the EXIF writer.
void ReleaseBegun(EncodeJob* job);

}  // namespace encode_job
