#include "Pixolet/codec/ijg_error.h"

#include <jerror.h>

namespace {

[[noreturn]] void JumpToRecoveryPoint(j_common_ptr cinfo) {
  IjgErrorManager* manager = reinterpret_cast<IjgErrorManager*>(cinfo->err);
  longjmp(manager->jump, 1);
}

// Corrupt input must leave nothing on stderr: warnings and trace messages
// go nowhere.
void DiscardMessage(j_common_ptr) {}

bool MeansLostData(int code) {
  switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

// Level -1 is a warning; higher levels are trace messages.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  IjgErrorManager* manager = reinterpret_cast<IjgErrorManager*>(cinfo->err);
  ++manager->base.num_warnings;
  if (MeansLostData(manager->base.msg_code)) manager->dataLost = 1;
}

}  // namespace

jpeg_error_mgr* IjgError_Init(IjgErrorManager* manager) {
  jpeg_error_mgr* base = jpeg_std_error(&manager->base);
  base->error_exit = JumpToRecoveryPoint;
  base->output_message = DiscardMessage;
  base->emit_message = EmitMessage;
  manager->dataLost = 0;
  return base;
}
