// Deep copies of ExifInfo records in a MemBudget: the record, every owned
// text and the ISOSpeedRatings array come from the budget and go back to it
// with Exif_FreeRecord.
#pragma once

#include <cstdint>

#include "Pixolet/codec/exif_info.h"
#include "Pixolet/framework/mem_budget.h"

// *copy = the record's fields with each owned text duplicated up to and
// including its zero byte and ISOSpeedRatings duplicated with
// parsed.isoSpeedRatingsCount values. 2 for NULL arguments, 4 when an
// allocation fails (the partial copy is released, *copy is NULL).
ResultCode Exif_CopyRecord(MemBudget* budget, const ExifInfo* record, ExifInfo** copy);
// Frees the eleven owned pointers (make, model, userComment, the three
// extra texts, isoSpeedRatings, software, imageDescription, copyright,
// makerNote) and the record. NULL does nothing.
void Exif_FreeRecord(MemBudget* budget, ExifInfo* record);
