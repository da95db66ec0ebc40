// DynArray (record in plugin_abi.h): a growable array of fixed-size
// elements. Indices are signed 32-bit; the record keeps the last index.
// Record and storage come from the array's pool (NULL: process heap).
// Element pointers stay valid until the next operation that grows, shrinks
// or moves the storage.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// 2 when the out-pointer is NULL or elementSize is not a positive multiple
// of 4; 4 when the record cannot be allocated.
ResultCode DynArray_Create(int32_t elementSize, void* pool, DynArray** array);
// Sets the capacity to n rounded up to a multiple of 8, never below the
// count; n = 0 on an empty array releases the storage.
ResultCode DynArray_Reserve(DynArray* array, int32_t n);
// Copies one element to the end; index (optional) gets the new last index,
// or -1 when growing failed.
ResultCode DynArray_Append(DynArray* array, const void* element, int32_t* index);
// Inserts a copy so that it ends at index (0 <= index <= count). 1 when
// index is the count: the element is appended and nothing had to move. 4
// when the element cannot be moved into place; the array is then unchanged.
ResultCode DynArray_InsertAt(DynArray* array, int32_t index, const void* element);
// Removes n elements starting at index; the capacity stays.
ResultCode DynArray_Remove(DynArray* array, int32_t index, int32_t n);
// Moves one element, shifting those between; moved (optional) gets 1.
ResultCode DynArray_Move(DynArray* array, int32_t from, int32_t to, int32_t* moved);
ResultCode DynArray_IsValidIndex(const DynArray* array, int32_t index, int32_t* valid);
ResultCode DynArray_GetLastIndex(const DynArray* array, int32_t* last);
ResultCode DynArray_GetCount(const DynArray* array, int32_t* count);
// element = the element's address, or NULL for an invalid index (still 0).
ResultCode DynArray_GetAt(const DynArray* array, int32_t index, void** element);
ResultCode DynArray_Destroy(DynArray* array);
