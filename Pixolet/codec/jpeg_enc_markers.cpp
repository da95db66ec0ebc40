// Marker segments of the own JPEG encoder: SOI, the caller's header bytes
// or JFIF APP0, DQT, SOF0, DHT, SOS and EOI. Each table's segment is
// written once (its written flag), however many components share it.
#include "Pixolet/codec/jpeg_enc_state.h"

namespace {

constexpr uint8_t kMarkerSoi = 0xD8;
constexpr uint8_t kMarkerEoi = 0xD9;
constexpr uint8_t kMarkerApp0 = 0xE0;
constexpr uint8_t kMarkerDqt = 0xDB;
constexpr uint8_t kMarkerSof0 = 0xC0;
constexpr uint8_t kMarkerDht = 0xC4;
constexpr uint8_t kMarkerSos = 0xDA;
// Counts the two length bytes themselves but not the marker: 2 length, 5 identifier, 2 version, 1
// units, 4 densities and 2 zero thumbnail bytes make 16.
constexpr int32_t kJfifLength = 16;
// 2 length bytes, 1 table byte and 64 one-byte values, so each DQT segment carries exactly one
// table.
constexpr int32_t kDqtLength = 67;
constexpr int32_t kSamplePrecision = 8;
// The table class sits in the high four bits of the DHT table byte: AC table 1 is written as 17,
// DC table 1 as 1.
constexpr int32_t kAcClassBit = 16;

int32_t WriteByte(JpegEncState* state, int32_t value) {
  return JpegOutBuffer_PutByte(state->out, static_cast<uint8_t>(value));
}

// The size field at the output's next offset; remembered for the patch
// when the size is not known yet.
int32_t WriteSizeField(JpegEncState* state, int32_t value, int32_t unknown, int32_t* offset) {
  // The offset must be taken before the two bytes go out, so that it points at the zero
  // placeholder itself and not past it. When the size is known, *offset is left untouched.
  if (unknown) *offset = JpegOutBuffer_Offset(state->out);
  return JpegEnc_Write16(state, unknown ? 0 : value);
}

int32_t WriteDhtOnce(JpegEncState* state, int32_t index, int32_t ac) {
  const HuffTableSet* set = ac ? state->acTables : state->dcTables;
  // An index outside the set counts as done and answers 1, the same as a table already written;
  // only a failed write gives 0.
  if (index < 0 || index >= set->count || set->tables[index]->written) return 1;
  return JpegEnc_WriteDht(state, index, ac);
}

}  // namespace

int32_t JpegEnc_WriteMarker(JpegEncState* state, uint8_t code) { return WriteByte(state, 0xFF) && WriteByte(state, code); }

// JPEG fields are big-endian, so the high byte goes first: 67 is written as 0, 67.
int32_t JpegEnc_Write16(JpegEncState* state, int32_t value) {
  return WriteByte(state, (value >> 8) & 0xFF) && WriteByte(state, value & 0xFF);
}

int32_t JpegEnc_WriteBytes(JpegEncState* state, const uint8_t* bytes, int32_t length) {
  return JpegOutBuffer_PutBytes(state->out, bytes, length);
}

int32_t JpegEnc_WriteJfif(JpegEncState* state) {
  static const uint8_t kIdentifier[5] = {'J', 'F', 'I', 'F', 0};
  return JpegEnc_WriteMarker(state, kMarkerApp0) && JpegEnc_Write16(state, kJfifLength) &&
         JpegEnc_WriteBytes(state, kIdentifier, 5) && WriteByte(state, state->jfifMajor) &&
         WriteByte(state, state->jfifMinor) && WriteByte(state, state->densityUnits) &&
         JpegEnc_Write16(state, state->xDensity) && JpegEnc_Write16(state, state->yDensity) && WriteByte(state, 0) &&
         WriteByte(state, 0);
}

// tableId alone fills the byte whose high four bits state the precision. Zero there means 8-bit
// values, which fits the range 1 to 255 that JpegEnc_ScaleQuantTables produces.
int32_t JpegEnc_WriteDqt(JpegEncState* state, int32_t tableId) {
  QuantTable* table = state->quant->tables[tableId];
  if (!JpegEnc_WriteMarker(state, kMarkerDqt) || !JpegEnc_Write16(state, kDqtLength) || !WriteByte(state, tableId))
    return 0;
  // The table is held in natural order but the segment lists it in zigzag order, so entry k is
  // fetched through kJpegNaturalOrder.
  for (int32_t k = 0; k < kJpegBlockSize; ++k)
    if (!WriteByte(state, table->values[kJpegNaturalOrder[k]])) return 0;
  // Set only after the last byte was accepted, so a table whose segment broke off is not taken for
  // written.
  table->written = 1;
  return 1;
}

int32_t JpegEnc_WriteSof(JpegEncState* state, uint8_t code) {
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const JpegEncComponent& component = state->components[c];
    if (component.dcId < 0 || component.dcId > 1 || component.acId < 0 || component.acId > 1) return 1;
  }
  // The length is 8 fixed bytes plus 3 per component: 17 for colour, 11 for grey. The frame header
  // states height before width, and both offsets are recorded here for the later size patch.
  if (!JpegEnc_WriteMarker(state, code) || !JpegEnc_Write16(state, 8 + 3 * state->componentCount) ||
      !WriteByte(state, kSamplePrecision) ||
      !WriteSizeField(state, state->height, state->heightUnknown, &state->heightOffset) ||
      !WriteSizeField(state, state->width, state->widthUnknown, &state->widthOffset) ||
      !WriteByte(state, state->componentCount))
    return 0;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const JpegEncComponent& component = state->components[c];
    // Both sampling factors share a byte, horizontal in the high half: 2 x 2 gives 34 (0x22).
    if (!WriteByte(state, component.id) || !WriteByte(state, component.h * 16 + component.v) ||
        !WriteByte(state, component.quantId))
      return 0;
  }
  return 1;
}

int32_t JpegEnc_WriteDht(JpegEncState* state, int32_t index, int32_t ac) {
  HuffTable* table = (ac ? state->acTables : state->dcTables)->tables[index];
  const int32_t codes = HuffTable_CodeCount(table->bits);
  // 19 is 2 length bytes, 1 table byte and 16 code counts; a table of 12 codes gives 31. The
  // counts start at bits + 1 because bits is indexed by code length and length 0 has no place in
  // the segment.
  if (!JpegEnc_WriteMarker(state, kMarkerDht) || !JpegEnc_Write16(state, 19 + codes) ||
      !WriteByte(state, ac ? kAcClassBit + index : index) || !JpegEnc_WriteBytes(state, table->bits + 1, 16) ||
      !JpegEnc_WriteBytes(state, table->values, codes))
    return 0;
  table->written = 1;
  return 1;
}

int32_t JpegEnc_WriteSos(JpegEncState* state) {
  // 6 fixed bytes plus 2 per component: 12 for three components, 8 for one.
  if (!JpegEnc_WriteMarker(state, kMarkerSos) || !JpegEnc_Write16(state, 6 + 2 * state->componentCount) ||
      !WriteByte(state, state->componentCount))
    return 0;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const JpegEncComponent& component = state->components[c];
    if (!WriteByte(state, component.id) || !WriteByte(state, component.dcId * 16 + component.acId)) return 0;
  }
  // Spectral range 0 to 63 and no successive approximation, the values a baseline scan has to
  // state.
  return WriteByte(state, 0) && WriteByte(state, 63) && WriteByte(state, 0);
}

int32_t JpegEnc_WriteEoi(JpegEncState* state) { return JpegEnc_WriteMarker(state, kMarkerEoi); }

// Tables have to precede the scan that uses them, and SOS comes last because entropy-coded data
// follows it directly. A caller's header replaces the JFIF segment entirely; a NULL pointer or a
// length of 0 or less selects JFIF and sets state->jfif.
int32_t JpegEnc_WriteHeaders(JpegEncState* state, const uint8_t* header, int32_t length) {
  if (!state || !state->out) return 0;
  const bool ownHeader = header && length > 0;
  if (!ownHeader) state->jfif = 1;
  if (!JpegEnc_WriteMarker(state, kMarkerSoi)) return 0;
  if (ownHeader ? !JpegEnc_WriteBytes(state, header, length) : !JpegEnc_WriteJfif(state)) return 0;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const int32_t id = state->components[c].quantId;
    // With table ids 0, 1, 1 the third component finds table 1 already flagged, so two DQT
    // segments are written for three components.
    if (!state->quant->tables[id]->written && !JpegEnc_WriteDqt(state, id)) return 0;
  }
  if (!JpegEnc_WriteSof(state, kMarkerSof0)) return 0;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const JpegEncComponent& component = state->components[c];
    if (!WriteDhtOnce(state, component.dcId, 0) || !WriteDhtOnce(state, component.acId, 1)) return 0;
  }
  // The buffer's failed flag is checked as well as the return values, so headers do not count as
  // written once the output has failed.
  return JpegEnc_WriteSos(state) && !state->out->failed ? 1 : 0;
}
