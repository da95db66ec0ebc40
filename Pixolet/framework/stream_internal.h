// The kinds behind Stream: shared between the stream's source files.
#pragma once

#include "Pixolet/framework/stream.h"

namespace pixolet_stream {

// Memory kind (stream_memory.cpp).
int32_t Memory_Close(Stream* s);
int32_t Memory_GetSize(Stream* s);
int32_t Memory_Read(Stream* s, void* buffer, int32_t n);
int32_t Memory_Write(Stream* s, const void* buffer, int32_t n);
int32_t Memory_Seek(Stream* s, int32_t origin, int32_t offset);
int32_t Memory_Tell(Stream* s);

// File kind (stream.cpp), also used by the writer kind for its file.
int32_t FileKind_Read(HANDLE file, void* buffer, int32_t n);
int32_t FileKind_Write(HANDLE file, const void* buffer, int32_t n);
int32_t FileKind_Seek(HANDLE file, int32_t origin, int32_t offset);
int32_t FileKind_Tell(HANDLE file);
int32_t FileKind_Size(HANDLE file);

// Writer kind (stream_writer.cpp). Opens the writer over an open file
// handle; on failure the handle is closed and NULL answered.
Stream* Writer_Open(HANDLE file);
int32_t Writer_Close(Stream* s);
int32_t Writer_GetSize(Stream* s);
int32_t Writer_Write(Stream* s, const void* buffer, int32_t n);
int32_t Writer_Flush(Stream* s);
int32_t Writer_Seek(Stream* s, int32_t origin, int32_t offset);
int32_t Writer_Tell(Stream* s);

}  // namespace pixolet_stream
