// ImxSessionData: the record the sessions of one manager share (manager
// property 0x90800000), reference counted by the sessions that joined it.
#pragma once

#include "Pixolet/session/session.h"

// Default JPEG quality of an apply.
inline constexpr int32_t kImxDefaultQuality = 90;

// The manager's session data, or NULL.
ImxSessionData* ImxSessionData_Get(ComponentManager* manager);
// A zeroed record from the engine's budget, stored as the property, with no
// reference yet. 4 without memory, else the property store's failure.
ResultCode ImxSessionData_Create(ComponentManager* manager, MemBudget* budget, ImxSessionData** data);
void ImxSessionData_AddRef(ImxSessionData* data);
// One reference less; at none the document, the output path, the apply's
// job, the EXIF output and the record are freed and the property is set to
// NULL. The variant record is the release hook's, run before.
void ImxSessionData_Release(ComponentManager* manager, ImxSessionData* data);
// The budget of the manager's engine, or NULL.
MemBudget* ImxSessionData_Budget(ComponentManager* manager);
