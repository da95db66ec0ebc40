// Shared pieces of the libjpeg codec, file-type and codec-session tests: a
// manager with the libjpeg-backed pair registered, memory streams over
// byte vectors, and the bytes a growable stream holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"

namespace ijgtest {

using Bytes = std::vector<uint8_t>;

class Manager {
 public:
  Manager() {
    EXPECT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    Register(kComponentIjgDecoder, kMainTypeDecoder, IjgDecoderComp_Create);
    Register(kComponentIjgEncoder, kMainTypeEncoder, IjgEncoderComp_Create);
  }
  ~Manager() { ComponentManager_Destroy(manager_); }
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  void Register(uint32_t id, uint32_t mainType, ComponentCreateFn creator, uint32_t priority = 3,
                uint32_t subType = kSubTypeJpeg) {
    EXPECT_EQ(ComponentManager_Register(manager_, id, mainType, subType, priority, creator), kResultOk);
  }
  ComponentObject* Create(uint32_t id) {
    ComponentObject* object = nullptr;
    EXPECT_EQ(ComponentManager_CreateComponent(manager_, id, &object), kResultOk);
    return object;
  }
  ComponentManager* get() const { return manager_; }

 private:
  ComponentManager* manager_ = nullptr;
};

// A memory stream over its own copy of the bytes; growable when empty.
class MemStream {
 public:
  explicit MemStream(const Bytes& bytes = {}) : bytes_(bytes) {
    stream_ = bytes_.empty() ? Stream_OpenMemory(nullptr, 0)
                             : Stream_OpenMemory(bytes_.data(), static_cast<int32_t>(bytes_.size()));
  }
  ~MemStream() { Stream_Close(stream_); }
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
  Stream* get() const { return stream_; }

 private:
  Bytes bytes_;
  Stream* stream_ = nullptr;
};

// Everything the stream holds, read from its start.
inline Bytes Contents(Stream* stream) {
  const int32_t size = Stream_GetSize(stream);
  Bytes bytes(size > 0 ? static_cast<size_t>(size) : 0);
  Stream_Seek(stream, kSeekBegin, 0);
  if (!bytes.empty()) bytes.resize(static_cast<size_t>(Stream_Read(stream, bytes.data(), size)));
  return bytes;
}

inline const CodecInterface* Slots(ComponentObject* object) { return CodecComponent_Table(object); }

inline int32_t RowStride(int32_t bits, int32_t width) { return (bits * width + 31) / 32 * 4; }

}  // namespace ijgtest
