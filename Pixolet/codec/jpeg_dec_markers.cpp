// Marker layer of the own JPEG decoder: SOI up to the first SOS, with the
// acceptance rules of a baseline (SOF0, 8-bit, Huffman) decoder. Every
// length and table index read from the file is checked before it is used;
// reads past the end of the data meet the FF D9 that the input supplies.
#include <bit>

#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/jpeg_mem.h"

namespace {

// The second byte of each marker, the one that follows 0xFF.
enum : int32_t {
  kSof0 = 0xC0,
  kDht = 0xC4,
  kSoi = 0xD8,
  kEoi = 0xD9,
  kSos = 0xDA,
  kDqt = 0xDB,
  kDnl = 0xDC,
  kDri = 0xDD,
  kApp0 = 0xE0,
  kApp15 = 0xEF,
  kCom = 0xFE,
};
// At most this many body bytes of an APPn segment are read one by one; JpegDec_SkipApp skips the
// rest.
constexpr int32_t kAppBytesRead = 14;

int32_t Read16(JpegDecState* state) {
  // The high byte is read in a statement of its own because the two operands of | have no fixed
  // order of evaluation. Bytes 0x01 and 0x2C give 300.
  const int32_t high = JpegDec_GetByte(state);
  return high << 8 | JpegDec_GetByte(state);
}

// The segment's length field; false when it cannot even cover itself.
bool ReadLength(JpegDecState* state, int32_t* length) {
  *length = Read16(state);
  // The length counts its own two bytes, so this check keeps length - 2 from going negative in the
  // callers.
  return *length >= 2;
}

bool SkipBytes(JpegDecState* state, int32_t count) { return JpegInBuffer_Skip(state->input, count) != 0; }

bool IsUnsupportedFrame(int32_t marker) {
  // The first range ends before 0xC4 and the second starts after it because that code is DHT, not
  // a frame type.
  return (marker >= 0xC1 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xCF) || marker == 0xDE ||
         marker == 0xDF || marker == 0xF0 || marker == 0xFD;
}

// The high four bits are the horizontal factor and the low four the vertical one; each may be 1 or
// 2.
bool ValidSampling(int32_t byte) { return byte == 0x11 || byte == 0x12 || byte == 0x21 || byte == 0x22; }

int32_t HandleSoi(JpegDecState* state) {
  // A second SOI is refused, so the resets below cannot wipe out settings read from earlier
  // segments.
  if (state->soiSeen) return 0;
  state->restartInterval = 0;
  state->colorType = 255;
  state->chromaLayout = kChromaGrey;
  state->soiSeen = 1;
  return 1;
}

int32_t SkipByLength(JpegDecState* state) {
  int32_t length = 0;
  if (!ReadLength(state, &length)) return 0;
  return SkipBytes(state, length - 2) ? 1 : 0;
}

// Handles one marker; 1 go on, 0 refused, 2 the walk is over.
int32_t HandleMarker(JpegDecState* state, int32_t marker) {
  if (marker == kSoi) return HandleSoi(state);
  if (marker == kSof0) return JpegDec_ReadSof(state);
  if (IsUnsupportedFrame(marker)) return 0;
  if (marker == kDht) return JpegDec_ReadDht(state);
  if (marker == kDqt) return JpegDec_ReadDqt(state);
  if (marker == kDri) return JpegDec_ReadDri(state);
  if (marker >= kApp0 && marker <= kApp15) return JpegDec_SkipApp(state);
  if (marker == kCom || marker == kDnl) return SkipByLength(state);
  // The end without a scan also counts as success here. JpegDec_SetupMcuLayout refuses that case,
  // as scanCount is still 0.
  if (marker == kEoi) return 2;
  if (marker == kSos) {
    if (!JpegDec_ReadSos(state)) return 0;
    // Must follow JpegDec_ReadSos: only then does the input stand at the first byte of
    // entropy-coded data.
    state->scanDataStart = JpegDec_InputOffset(state);
    return 2;
  }
  return 1;  // RSTn, TEM and reserved markers carry nothing for us
}

// An unknown id yields the last component, so a one-component file decodes whatever id its scan
// names. If this makes a component appear twice, JpegDec_SetupMcuLayout refuses the scan.
// componentCount must be at least 1, which JpegDec_ReadSof ensures.
JpegDecComponent* FindComponent(JpegDecState* state, int32_t id) {
  for (int32_t c = 0; c < state->componentCount; ++c)
    if (state->components[c].id == id) return &state->components[c];
  return &state->components[state->componentCount - 1];
}

}  // namespace

int32_t JpegDec_GetByte(JpegDecState* state) {
  JpegInBuffer* in = state->input;
  if (in->left <= 0) JpegInBuffer_Fill(in);
  --in->left;
  return *in->next++;
}

int32_t JpegDec_InputOffset(const JpegDecState* state) {
  const JpegInBuffer* in = state->input;
  // While the end is supplied as FF D9 both offsets stand at the end.
  if (in->firstOffset == in->endOffset) return in->endOffset;
  // endOffset belongs to the end of the buffered bytes: if it is 4096 and 96 bytes are left, the
  // next byte is at 4000.
  return in->endOffset - in->left;
}

// Skips anything before a 0xFF, then any repeated 0xFF fill bytes. FF 00 is a stuffed data byte,
// so the search goes on: FF FF 00 12 FF C4 yields C4. It ends on truncated data too, because the
// supplied FF D9 is itself a marker.
int32_t JpegDec_NextMarker(JpegDecState* state) {
  for (;;) {
    int32_t c = JpegDec_GetByte(state);
    while (c != 0xFF) c = JpegDec_GetByte(state);
    do c = JpegDec_GetByte(state);
    while (c == 0xFF);
    if (c != 0) {
      state->pendingMarker = c;
      return 1;
    }
  }
}

int32_t JpegDec_ReadMarkers(JpegDecState* state) {
  for (;;) {
    if (state->pendingMarker == 0) {
      if (!state->soiSeen) {
        const int32_t first = JpegDec_GetByte(state);
        // The file has to begin with exactly FF D8; unlike later markers, the first is not
        // searched for.
        if (first != 0xFF || JpegDec_GetByte(state) != kSoi) return 0;
        state->pendingMarker = kSoi;
      } else {
        JpegDec_NextMarker(state);
      }
    }
    const int32_t marker = state->pendingMarker;
    // Cleared before handling, otherwise the next round would handle the same marker again instead
    // of reading a new one.
    state->pendingMarker = 0;
    const int32_t step = HandleMarker(state, marker);
    if (step != 1) return step == 2 ? 1 : 0;
  }
}

int32_t JpegDec_ReadSof(JpegDecState* state) {
  int32_t length = 0;
  if (!ReadLength(state, &length)) return 0;
  const int32_t precision = JpegDec_GetByte(state);
  const int32_t height = Read16(state);
  const int32_t width = Read16(state);
  const int32_t count = JpegDec_GetByte(state);
  // Eight bytes cover the length, precision, height, width and count, and each component adds
  // three, so three components need 17. A height of 0, which leaves the value to a later DNL, is
  // refused.
  if (length != 8 + 3 * count || precision != 8 || height <= 0 || width <= 0) return 0;
  if (count < 1 || count > kMaxComponents || state->sofSeen) return 0;
  for (int32_t c = 0; c < count; ++c) {
    JpegDecComponent& component = state->components[c];
    component.id = JpegDec_GetByte(state);
    const int32_t sampling = JpegDec_GetByte(state);
    // The id is stored unchecked; JpegDec_SetupMcuLayout tests its range before using it as an
    // index.
    component.quantId = JpegDec_GetByte(state);
    if (!ValidSampling(sampling)) return 0;
    // The place in the frame, from which JpegDec_SetupMcuLayout detects components named twice in
    // the scan.
    component.position = c;
    component.h = sampling >> 4;
    component.v = sampling & 15;
  }
  state->width = width;
  state->height = height;
  state->precision = precision;
  state->componentCount = count;
  state->sofSeen = 1;
  return 1;
}

int32_t JpegDec_ReadSos(JpegDecState* state) {
  // The scan refers to components by id, so the frame header must have filled them in first.
  if (!state->sofSeen) return 0;
  int32_t length = 0;
  if (!ReadLength(state, &length)) return 0;
  const int32_t count = JpegDec_GetByte(state);
  // Six bytes cover the length, the count and the three closing parameters; each component adds
  // two, so three components need 12.
  if (count < 1 || count > kMaxComponents || length != 6 + 2 * count) return 0;
  for (int32_t i = 0; i < count; ++i) {
    JpegDecComponent* component = FindComponent(state, JpegDec_GetByte(state));
    const int32_t selectors = JpegDec_GetByte(state);
    // Only two tables of each class exist; a selector beyond them would
    // point outside the table sets.
    if ((selectors >> 4) >= kMaxHuffTables || (selectors & 15) >= kMaxHuffTables) return 0;
    // The high four bits select the DC table, the low four the AC table.
    component->dcId = selectors >> 4;
    component->acId = selectors & 15;
    state->scanComponents[i] = component;
  }
  SkipBytes(state, 3);  // Ss, Se, Ah/Al: fixed for a baseline scan
  state->scanComponentCount = count;
  ++state->scanCount;
  // Restart numbering begins again at 0 with each scan.
  state->nextRestart = 0;
  return 1;
}

int32_t JpegDec_ReadDht(JpegDecState* state) {
  int32_t length = 0;
  if (!ReadLength(state, &length)) return 0;
  int32_t left = length - 2;
  // One segment may define several tables; left counts the bytes not yet claimed by them.
  while (left > 0) {
    // Each table begins with one class and index byte and 16 code counts.
    if (left < 17) return 0;
    const int32_t classId = JpegDec_GetByte(state);
    uint8_t bits[17] = {};
    for (int32_t i = 1; i <= 16; ++i) bits[i] = static_cast<uint8_t>(JpegDec_GetByte(state));
    left -= 17;
    const int32_t count = HuffTable_CodeCount(bits);
    // Checked before the symbols are read: they must fit in the values array and in what remains
    // of the segment.
    if (count > kMaxHuffSymbols || count > left) return 0;
    const bool ac = (classId & 0x10) != 0;
    // Only the class bit is removed, so other high bits make the index too large and are refused.
    // 0x11 is AC table 1, while 0x20 gives index 32.
    const int32_t index = classId & ~0x10;
    if (index < 0 || index >= kMaxHuffTables) return 0;
    HuffTableSet* set = ac ? state->tables.ac : state->tables.dc;
    HuffTable* table = set->tables[index];
    JpegMem_Copy(table->bits, bits, 17);
    // Clears symbols left from an earlier, longer definition of the same table.
    JpegMem_Fill(table->values, 0, kMaxHuffSymbols);
    for (int32_t i = 0; i < count; ++i) table->values[i] = static_cast<uint8_t>(JpegDec_GetByte(state));
    table->written = 0;
    uint32_t& mask = ac ? state->acDefinedMask : state->dcDefinedMask;
    mask |= 1u << index;
    // Counting mask bits instead of definitions keeps the number right when a table is defined
    // again.
    set->defined = std::popcount(mask);
    left -= count;
  }
  return left == 0 ? 1 : 0;
}

int32_t JpegDec_ReadDqt(JpegDecState* state) {
  int32_t length = 0;
  if (!ReadLength(state, &length)) return 0;
  int32_t left = length - 2;
  while (left > 0) {
    const int32_t byte = JpegDec_GetByte(state);
    const bool wide = (byte >> 4) != 0;
    const int32_t id = byte & 15;
    // One byte for precision and id, then 64 values of one or two bytes: 65 or 129 in all.
    const int32_t need = 1 + (wide ? 128 : 64);
    if (id >= kMaxQuantTables || left < need) return 0;
    QuantTable* table = state->tables.quant->tables[id];
    // The file lists values in zigzag order. They are stored by row and column, the order in which
    // the inverse transforms index coefficients and quantisers.
    for (int32_t i = 0; i < kJpegBlockSize; ++i)
      table->values[kJpegNaturalOrder[i]] = static_cast<uint16_t>(wide ? Read16(state) : JpegDec_GetByte(state));
    table->written = 0;
    state->quantDefinedMask |= 1u << id;
    state->tables.quant->defined = std::popcount(state->quantDefinedMask);
    left -= need;
  }
  return left == 0 ? 1 : 0;
}

int32_t JpegDec_ReadDri(JpegDecState* state) {
  if (Read16(state) != 4) return 0;
  // An interval of 0 is accepted and turns restarts off.
  state->restartInterval = Read16(state);
  return 1;
}

int32_t JpegDec_SkipApp(JpegDecState* state) {
  int32_t length = 0;
  if (!ReadLength(state, &length)) return 0;
  const int32_t body = length - 2;
  // The head never exceeds the body: a body of 5 is read whole and nothing is skipped, a body of
  // 100 is read for 14 and skipped for 86.
  const int32_t head = body < kAppBytesRead ? body : kAppBytesRead;
  for (int32_t i = 0; i < head; ++i) JpegDec_GetByte(state);
  return SkipBytes(state, body - head) ? 1 : 0;
}

// Call after JpegDec_ReadMarkers and before JpegDec_FillMultipliers, which relies on the quant
// pointers set here.
int32_t JpegDec_SetupMcuLayout(JpegDecState* state) {
  if (!state->sofSeen || state->scanCount == 0) return 0;
  const int32_t count = state->componentCount;
  // Only one interleaved scan of all frame components, each named once,
  // is decoded: the block map below is built from it.
  if (state->scanComponentCount != count) return 0;
  uint32_t seen = 0;
  // A component named twice sets the same bit twice, so the bit count then falls short of count.
  for (int32_t i = 0; i < count; ++i) seen |= 1u << state->scanComponents[i]->position;
  if (std::popcount(seen) != count) return 0;
  JpegDecComponent* first = state->scanComponents[0];
  int32_t maxH = 1, maxV = 1;
  for (int32_t i = 0; i < count; ++i) {
    maxH = state->scanComponents[i]->h > maxH ? state->scanComponents[i]->h : maxH;
    maxV = state->scanComponents[i]->v > maxV ? state->scanComponents[i]->v : maxV;
  }
  if (count == 1) {
    if (maxH != 1 || maxV != 1) return 0;
    state->colorType = kJpegColorGrey;
    state->chromaLayout = kChromaGrey;
  } else if (count == 3) {
    // The first scan component must carry the largest factors and the other two must be 1 x 1,
    // which leaves exactly the four layouts of the table below.
    if (first->h != maxH || first->v != maxV) return 0;
    for (int32_t i = 1; i < 3; ++i)
      if (state->scanComponents[i]->h != 1 || state->scanComponents[i]->v != 1) return 0;
    static const int32_t kLayouts[2][2] = {{kChroma444, kChroma440}, {kChroma422, kChroma420}};
    state->colorType = kJpegColorYcc;
    // ValidSampling limits the factors to 1 and 2, so both indices are 0 or 1. Factors 2 x 1
    // select [1][0], which is 4:2:2.
    state->chromaLayout = kLayouts[maxH - 1][maxV - 1];
  } else {
    return 0;
  }
  int32_t block = 0;
  for (int32_t i = 0; i < count; ++i) {
    JpegDecComponent* component = state->scanComponents[i];
    if (component->quantId < 0 || component->quantId >= kMaxQuantTables) return 0;
    component->mcuH = component->h;
    component->mcuV = component->v;
    component->mcuBlocks = component->h * component->v;
    // The pointer is set even if no DQT filled this table; JpegDec_FillMultipliers checks that.
    component->quant = state->tables.quant->tables[component->quantId];
    // Blocks are numbered in scan order: 4:2:0 gives 0, 0, 0, 0, 1, 2 and six blocks per MCU.
    for (int32_t b = 0; b < component->mcuBlocks; ++b) state->blockComponent[block++] = i;
  }
  state->maxH = maxH;
  state->maxV = maxV;
  state->blocksPerMcu = block;
  state->tables.componentCount = count;
  // Like scanComponents, this points into the state itself, so a bytewise copy of the state would
  // still refer to the original.
  state->tables.components = state->components;
  return 1;
}
