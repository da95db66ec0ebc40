// Entropy layer of the own JPEG decoder: Huffman decoding tables, the bit
// reader with the exact file position of every bit, restart handling, and
// random access to any MCU through the McuIndex.
//
// Every MCU is decoded from a bit position and the DC predictors alone
// (the decoder seeks there first), so decoding an MCU in order or by a
// jump gives the same coefficients, and the index entries recorded on the
// way are exact.
#include <cstdint>

#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/jpeg_mem.h"

namespace {

// Codes of up to 8 bits are resolved by one table lookup; longer ones go bit by bit through
// JpegDec_DecodeSlow.
constexpr int32_t kLookBits = 8;
// The bit count JpegDec_FillBits leaves after padding with zeros, which covers the longest single
// request of this decoder.
constexpr int32_t kMinGetBits = 25;

// A shift by 32 is undefined in C++, so the full mask is a case of its own.
uint32_t BitMask(int32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

JpegDecHuffState* Huff(JpegDecState* state) { return state->huffState; }

// Keeps the file offset of the latest data bytes in a ring. Offsets cannot be worked out backwards
// from the reader, because a stuffed FF 00 takes two bytes in the file but loads one.
void RememberByte(JpegDecState* state, int32_t offset) {
  state->loadedOffset[state->loads % kJpegDecOffsetRing] = offset;
  ++state->loads;
}

// Takes the top n of the held bits. Used bits stay in the buffer above bitCount, and the mask
// removes them: with 10 bits held and n 3, the shift is 7 and the mask 7.
int32_t GetBits(JpegDecState* state, int32_t n) {
  JpegDecHuffState* h = Huff(state);
  if (h->bitCount < n) JpegDec_FillBits(state, n);
  h->bitCount -= n;
  return static_cast<int32_t>((static_cast<uint32_t>(h->bitBuffer) >> h->bitCount) & BitMask(n));
}

// EXTEND of T.81 F.2.2.1: the s-bit value v as a signed difference.
int32_t Extend(int32_t v, int32_t s) { return s == 0 ? 0 : (v < (1 << (s - 1)) ? v - (1 << s) + 1 : v); }

int32_t DecodeSymbol(JpegDecState* state, const HuffDecodeTable* table) {
  JpegDecHuffState* h = Huff(state);
  // Asking for 0 bits tops up without padding. Near a marker fewer than 8 bits may remain, and the
  // slow path then starts from a single bit.
  if (h->bitCount < kLookBits) JpegDec_FillBits(state, 0);
  if (h->bitCount < kLookBits) return JpegDec_DecodeSlow(state, table, 1);
  const uint32_t look = (static_cast<uint32_t>(h->bitBuffer) >> (h->bitCount - kLookBits)) & 0xFF;
  const int32_t length = table->lookLength[look];
  // Length 0 means that no code of 8 bits or fewer matches, so the search goes on at 9 bits.
  // Nothing has been consumed yet.
  if (length == 0) return JpegDec_DecodeSlow(state, table, kLookBits + 1);
  h->bitCount -= length;
  return table->lookSymbol[look];
}

// A size of 0 reads no bits. For size 3, the bits 101 give 5, and 010, being below 4, give 2 - 8 +
// 1 = -5.
int32_t ReceiveExtend(JpegDecState* state, int32_t size) {
  return size == 0 ? 0 : Extend(GetBits(state, size), size);
}

// Reads the whole block even when nothing is stored, because the next block starts where this one
// ends. Zero coefficients are not written, so those places keep what the caller's buffer held.
void DecodeBlock(JpegDecState* state, int32_t block, int16_t* coefficients) {
  JpegDecHuffState* h = Huff(state);
  const int32_t s = DecodeSymbol(state, h->blockDc[block]);
  const int32_t diff = ReceiveExtend(state, s);
  if (h->blockDcUsed[block]) {
    // Predictors wrap at 16 bits like the coefficients and the index
    // entries that record them, so corrupt data cannot overflow them.
    const int32_t component = state->blockComponent[block];
    const int16_t dc = static_cast<int16_t>(h->lastDc[component] + diff);
    h->lastDc[component] = dc;
    if (coefficients) coefficients[0] = dc;
  }
  // Leaving AC values out saves only the writes; their bits are still consumed below.
  const bool store = coefficients && h->blockAcUsed[block];
  for (int32_t k = 1; k < kJpegBlockSize; ++k) {
    const int32_t symbol = DecodeSymbol(state, h->blockAc[block]);
    const int32_t run = symbol >> 4, size = symbol & 15;
    if (size != 0) {
      // The high half of the symbol counts zeros before the value: symbol 0x53 skips 5 places and
      // reads 3 bits. Corrupt runs can pass the end of the block, hence the clamp to its last
      // place when storing.
      k += run;
      const int32_t value = ReceiveExtend(state, size);
      if (store) coefficients[kJpegNaturalOrder[k < kJpegBlockSize ? k : kJpegBlockSize - 1]] = static_cast<int16_t>(value);
    } else if (run == 15) {
      // Symbol F0 is a run of 16 zeros: 15 here and one from the loop's own step. A size of 0 with
      // any other run ends the block.
      k += 15;
    } else {
      break;
    }
  }
}

// Bit offset in the file of the first bit not yet consumed.
int32_t CurrentBitPosition(const JpegDecState* state) {
  const JpegDecHuffState* h = state->huffState;
  // Padding zeros have no place in the file, so once they were needed the position is the end of
  // the loaded data.
  if (h->insufficientData) return state->dataEnd * 8;
  const int32_t held = (h->bitCount + 7) / 8;
  if (held == 0) return state->dataEnd * 8;
  // Finds the oldest byte that still has unread bits. With 13 bits held, 2 bytes are involved; if
  // the older one is at offset 100, 16 - 13 = 3 of its bits are used and the position is 803.
  const int32_t offset = state->loadedOffset[(state->loads - held) % kJpegDecOffsetRing];
  return offset * 8 + (held * 8 - h->bitCount);
}

// Sets the reader to bit `position` with the given predictors, for MCU
// number `mcu`.
int32_t SeekToMcu(JpegDecState* state, int32_t mcu, int32_t position, const int32_t* predictors) {
  JpegDecHuffState* h = Huff(state);
  if (!JpegInBuffer_SeekBit(state->input, position, JpegStream_Tell(&state->input->stream))) return 0;
  // Old bits and an old marker belong to the previous place. A marker left pending would keep
  // JpegDec_FillBits from loading anything.
  h->bitBuffer = 0;
  h->bitCount = 0;
  h->insufficientData = 0;
  state->pendingMarker = 0;
  state->dataEnd = position / 8;
  // Starts inside a byte by loading it whole and counting just the unread bits: position 803 loads
  // byte 100 with 5 bits left. If that byte is FF, its stuffed zero must follow and is skipped;
  // anything else fails the seek.
  if (position % 8 != 0) {
    const int32_t byte = JpegDec_GetByte(state);
    RememberByte(state, position / 8);
    if (byte == 0xFF && JpegDec_GetByte(state) != 0) return 0;
    h->bitBuffer = byte;
    h->bitCount = 8 - position % 8;
    state->dataEnd = JpegDec_InputOffset(state);
  }
  for (int32_t c = 0; c < state->scanComponentCount; ++c) h->lastDc[c] = predictors[c];
  const int32_t interval = state->restartInterval;
  // The number of the next restart marker, counted modulo 8. With interval 4, MCU 4 gives 3 / 4 =
  // 0 and MCU 5 gives 1. Subtracting one matters at MCU 4 itself, since its marker has not been
  // read yet.
  state->nextRestart = interval > 0 && mcu > 0 ? ((mcu - 1) / interval) & 7 : 0;
  const int32_t perRow = state->mcuIndex->mcusPerRow;
  // JpegDec_DecodeMcu rebuilds the MCU number from column and row to find the restart boundaries.
  state->mcuColumn = mcu % perRow;
  state->mcuRow = mcu / perRow;
  return 1;
}

// DC stays on even when nothing is stored, because the predictors must be carried on to later
// MCUs.
void SetStoring(JpegDecState* state, bool store) {
  JpegDecHuffState* h = Huff(state);
  for (int32_t b = 0; b < state->blocksPerMcu; ++b) {
    h->blockDcUsed[b] = 1;
    h->blockAcUsed[b] = store ? 1 : 0;
  }
}

// The index's current MCU becomes `next`, at the reader's position; an
// entry is recorded when `next` is the first MCU of the next entry.
void Advance(JpegDecState* state, int32_t next) {
  McuIndex* index = state->mcuIndex;
  JpegDecHuffState* h = Huff(state);
  index->currentMcu = next;
  // Uses the position JpegDec_DecodeMcu has just set, so it has to follow a successful decode.
  index->currentBit = h->bitPosition;
  for (int32_t c = 0; c < index->components; ++c) index->currentDc[c] = h->lastDc[c];
  if (!index->bitPositions || next % index->interval != 0) return;
  const int32_t entry = next / index->interval;
  // Entries are added strictly one after another. That leaves no gaps up to lastEntry, which is
  // what lets JpegDec_DecodeMcuSparse use an entry without testing it.
  if (entry != index->lastEntry + 1 || entry >= index->entryCount) return;
  index->bitPositions[entry] = h->bitPosition;
  for (int32_t c = 0; c < index->components; ++c) index->dcPredictors[c][entry] = static_cast<int16_t>(h->lastDc[c]);
  index->lastEntry = entry;
}

// Decodes MCU `mcu` from the index's current position and moves on.
int32_t DecodeCurrent(JpegDecState* state, int16_t* blocks, int32_t mcu, bool store) {
  McuIndex* index = state->mcuIndex;
  // When the seek or the decode fails, the index is not advanced and still describes this MCU.
  if (!SeekToMcu(state, mcu, index->currentBit, index->currentDc)) return 0;
  SetStoring(state, store);
  if (!JpegDec_DecodeMcu(state, store ? blocks : nullptr)) return 0;
  Advance(state, mcu + 1);
  return 1;
}

// Makes entry `entry` the index's current position.
void StartAtEntry(McuIndex* index, int32_t entry) {
  // With an interval of 4, entry 3 stands for MCU 12.
  index->currentMcu = entry * index->interval;
  index->currentBit = index->bitPositions[entry];
  for (int32_t c = 0; c < index->components; ++c) index->currentDc[c] = index->dcPredictors[c][entry];
}

// The scan opens with all predictors at zero. This is the way back when the index has no entries.
void StartAtScan(McuIndex* index) {
  index->currentMcu = 0;
  index->currentBit = index->scanStart * 8;
  for (int32_t c = 0; c < index->components; ++c) index->currentDc[c] = 0;
}

}  // namespace

// Builds the tables in two passes: the first assigns the codes and rejects impossible counts, the
// second fills the lookup and the limits per length. Nothing is written to table before the first
// pass succeeds.
int32_t JpegDec_BuildHuffTable(JpegDecState* state, int32_t dcFlag, int32_t index, HuffDecodeTable* table) {
  if (!state || !table || index < 0 || index >= kMaxHuffTables) return 0;
  const HuffTable* source = (dcFlag ? state->tables.dc : state->tables.ac)->tables[index];
  const int32_t count = HuffTable_CodeCount(source->bits);
  if (count > kMaxHuffSymbols) return 0;
  int32_t codes[kMaxHuffSymbols] = {};
  int32_t code = 0, p = 0;
  // Codes of one length count upwards, and going to the next length appends a zero bit. One code
  // of 2 bits and two of 3 bits become 00, 010 and 011.
  for (int32_t length = 1; length <= 16; ++length) {
    for (int32_t i = 0; i < source->bits[length]; ++i) codes[p++] = code++;
    // One past the last code of this length must still fit it: no code
    // may be all ones.
    if (source->bits[length] != 0 && code >= (1 << length)) return 0;
    code <<= 1;
  }
  JpegMem_Fill(table, 0, sizeof(HuffDecodeTable));
  table->source = source;
  p = 0;
  for (int32_t length = 1; length <= 16; ++length) {
    const int32_t n = source->bits[length];
    if (n == 0) {
      // No code is less than or equal to -1, so the slow search moves past a length that has no
      // codes.
      table->maxcode[length] = -1;
      continue;
    }
    // Turns a code into an index of its symbol. In the example above, the 3-bit codes start at 2
    // with symbol 1, so the offset is -1 and code 011 finds symbol 2.
    table->valoffset[length] = p - codes[p];
    for (int32_t i = 0; i < n && length <= kLookBits; ++i) {
      // A short code fills all the entries that begin with it: 010 fills 2 << 5 = 64 up to 95.
      // Entries left at length 0 mark longer codes.
      const int32_t first = codes[p + i] << (kLookBits - length);
      for (int32_t j = 0; j < (1 << (kLookBits - length)); ++j) {
        table->lookLength[first + j] = length;
        table->lookSymbol[first + j] = source->values[p + i];
      }
    }
    p += n;
    table->maxcode[length] = codes[p - 1];
  }
  table->maxcode[0] = -1;
  table->maxcode[17] = 0xFFFFF;
  // A DC symbol is used directly as a number of bits to read, so values above 15 are refused. AC
  // sizes come from four bits and cannot exceed that.
  if (dcFlag)
    for (int32_t i = 0; i < count; ++i)
      if (source->values[i] > 15) return 0;
  return 1;
}

// Needs the scan's components and the block map. Components that share a table number build the
// same table again, with the same content.
int32_t JpegDec_SetupHuffTables(JpegDecState* state) {
  JpegDecHuffState* h = Huff(state);
  for (int32_t i = 0; i < state->scanComponentCount; ++i) {
    const JpegDecComponent* component = state->scanComponents[i];
    if (!JpegDec_BuildHuffTable(state, 1, component->dcId, h->dc[component->dcId])) return 0;
    if (!JpegDec_BuildHuffTable(state, 0, component->acId, h->ac[component->acId])) return 0;
    h->lastDc[i] = 0;
  }
  // Resolves block to component to table once, so DecodeBlock can go straight from the block
  // number to its tables.
  for (int32_t b = 0; b < state->blocksPerMcu; ++b) {
    const JpegDecComponent* component = state->scanComponents[state->blockComponent[b]];
    h->blockDc[b] = h->dc[component->dcId];
    h->blockAc[b] = h->ac[component->acId];
    h->blockDcUsed[b] = 1;
    h->blockAcUsed[b] = 1;
  }
  h->bitBuffer = 0;
  h->bitCount = 0;
  h->insufficientData = 0;
  h->restartsToGo = state->restartInterval;
  return 1;
}

// Loads bytes until at least 25 bits are held or a marker is met. With needed above the bits at
// hand it pads with zeros; with 0 it only tops up.
int32_t JpegDec_FillBits(JpegDecState* state, int32_t needed) {
  JpegDecHuffState* h = Huff(state);
  uint32_t buffer = static_cast<uint32_t>(h->bitBuffer);
  while (h->bitCount <= 24 && state->pendingMarker == 0) {
    const int32_t at = JpegDec_InputOffset(state);
    int32_t byte = JpegDec_GetByte(state);
    // After FF, a zero means a data byte of FF, and further FFs are skipped as fill. Any other
    // value is a marker, which stays pending and stops the loading.
    if (byte == 0xFF) {
      int32_t next = JpegDec_GetByte(state);
      while (next == 0xFF) next = JpegDec_GetByte(state);
      if (next != 0) {
        state->pendingMarker = next;
        break;
      }
    }
    buffer = buffer << 8 | static_cast<uint32_t>(byte);
    h->bitCount += 8;
    RememberByte(state, at);
    state->dataEnd = JpegDec_InputOffset(state);
  }
  if (h->bitCount < needed) {
    // A marker or the end of the data: what is missing reads as zeros.
    h->insufficientData = 1;
    // The real bits stay on top and zeros follow: with 3 bits held, the shift is 22 and 25 bits
    // are then available.
    buffer <<= kMinGetBits - h->bitCount;
    h->bitCount = kMinGetBits;
  }
  h->bitBuffer = static_cast<int32_t>(buffer);
  return 1;
}

// Adds one bit at a time until the code is within the limit of its length. In the three-code
// example, 01 exceeds the 2-bit limit 0, then 011 meets the 3-bit limit 3.
int32_t JpegDec_DecodeSlow(JpegDecState* state, const HuffDecodeTable* table, int32_t minLength) {
  int32_t length = minLength;
  int32_t code = GetBits(state, length);
  while (length <= 16 && code > table->maxcode[length]) {
    code = code << 1 | GetBits(state, 1);
    ++length;
  }
  if (length > 16) return 0;  // no such code: corrupt data decodes as symbol 0
  const int32_t at = code + table->valoffset[length];
  return at >= 0 && at < kMaxHuffSymbols ? table->source->values[at] : 0;
}

// Looks for a marker only if none is pending. Any of D0 to D7 is consumed as the one due; for
// another marker JpegDec_ResyncRestart decides whether it stays pending.
int32_t JpegDec_ReadRestart(JpegDecState* state) {
  if (state->pendingMarker == 0) JpegDec_NextMarker(state);
  if (state->pendingMarker >= 0xD0 && state->pendingMarker <= 0xD7) {
    state->pendingMarker = 0;
  } else if (!JpegDec_ResyncRestart(state, state->nextRestart)) {
    return 0;
  }
  state->nextRestart = (state->nextRestart + 1) & 7;
  return 1;
}

int32_t JpegDec_ResyncRestart(JpegDecState* state, int32_t expected) {
  for (;;) {
    const int32_t marker = state->pendingMarker;
    if (marker < 0xC0) {
      JpegDec_NextMarker(state);
      continue;
    }
    // Any other marker, such as the end of the image, stays pending, so the following data reads
    // as zeros.
    if (marker < 0xD0 || marker > 0xD7) return 1;
    const int32_t n = marker - 0xD0;
    // A number one or two ahead suggests lost data, so the marker waits. One or two behind is
    // skipped and the search goes on. The rest count as the marker due: for expected 3, 4 and 5
    // wait, 1 and 2 are skipped, and 0, 3, 6 and 7 are consumed.
    if (n == ((expected + 1) & 7) || n == ((expected + 2) & 7)) return 1;
    if (n == ((expected - 1) & 7) || n == ((expected - 2) & 7)) {
      state->pendingMarker = 0;
      JpegDec_NextMarker(state);
      continue;
    }
    state->pendingMarker = 0;
    return 1;
  }
}

int32_t JpegDec_ProcessRestart(JpegDecState* state) {
  JpegDecHuffState* h = Huff(state);
  // The bits still held are padding up to the byte boundary before the marker, so they are
  // dropped.
  h->bitCount = 0;
  if (!JpegDec_ReadRestart(state)) return 0;
  for (int32_t c = 0; c < kMaxComponents; ++c) h->lastDc[c] = 0;
  h->restartsToGo = state->restartInterval;
  if (state->pendingMarker == 0) h->insufficientData = 0;
  // The coming MCU starts after the restart marker, or at a marker that
  // was left pending (which then ends the data for it).
  state->dataEnd = JpegDec_InputOffset(state) - (state->pendingMarker != 0 ? 2 : 0);
  return 1;
}

// With null blocks it moves the position and the predictors without storing. If the data has
// already run out, the blocks are left untouched.
int32_t JpegDec_DecodeMcu(JpegDecState* state, int16_t* blocks) {
  JpegDecHuffState* h = Huff(state);
  if (!h->insufficientData) {
    const int32_t interval = state->restartInterval;
    const int32_t mcu = state->mcuRow * state->mcuIndex->mcusPerRow + state->mcuColumn;
    // The position recorded before a restart boundary lies ahead of the marker, so the marker is
    // read here after a jump just as in order.
    if (interval > 0 && mcu > 0 && mcu % interval == 0 && !JpegDec_ProcessRestart(state)) return 0;
    for (int32_t b = 0; b < state->blocksPerMcu; ++b)
      DecodeBlock(state, b, blocks ? blocks + b * kJpegBlockSize : nullptr);
  }
  h->bitPosition = CurrentBitPosition(state);
  return 1;
}

// Checks the column and row against the grid; JpegDec_DecodeMcuSparse takes its MCU number
// unchecked.
int32_t JpegDec_DecodeMcuAt(JpegDecState* state, int16_t* blocks, int32_t column, int32_t row) {
  if (!state || !state->mcuIndex || !state->huffState) return 0;
  const McuIndex* index = state->mcuIndex;
  if (column < 0 || row < 0 || column >= index->mcusPerRow || row >= index->mcuRows) return 0;
  return JpegDec_DecodeMcuSparse(state, blocks, row * index->mcusPerRow + column);
}

// Picks the nearest usable start, decodes the MCUs in between without storing them and then stores
// the one asked for. Reading in order needs no detour, as the current position is already the next
// MCU.
int32_t JpegDec_DecodeMcuSparse(JpegDecState* state, int16_t* blocks, int32_t mcu) {
  McuIndex* index = state->mcuIndex;
  const int32_t t = index->interval;
  if (mcu != index->currentMcu) {
    const bool forward = index->currentMcu < mcu;
    if (index->bitPositions) {
      const int32_t lastStart = index->lastEntry * t;
      if (lastStart < mcu) {
        // Past the last entry, the current position is used if it lies between that entry and the
        // target. With interval 4 and last entry 3, a request for MCU 20 goes on from 15, but from
        // 5 it jumps to 12.
        if (!(forward && index->currentMcu >= lastStart)) StartAtEntry(index, index->lastEntry);
      } else {
        // Within the recorded part the entry is found by division: MCU 10 with interval 4 starts
        // at entry 2, and MCUs 8 and 9 are decoded on the way.
        StartAtEntry(index, mcu / t);
      }
    } else if (!forward) {
      StartAtScan(index);
    }
  }
  // Each pass also moves the index on and may record a new entry, which shortens later jumps.
  for (int32_t m = index->currentMcu; m < mcu; ++m)
    if (!DecodeCurrent(state, nullptr, m, false)) return 0;
  return DecodeCurrent(state, blocks, mcu, true);
}
