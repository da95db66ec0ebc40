/*
 * Keeps the one record that the sessions of a manager share, stored as a property of that manager.
 * Create stores it with a count of 0, and each joining session is expected to add a reference. The
 * last Release frees what the record owns, then the record, and clears the property so that Get
 * answers NULL again. Memory comes from the engine's budget, so the engine must still be there at
 * the last Release.
 */
#include "Pixolet/session/imx_session_data.h"

#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/session/imx_document.h"
#include "Pixolet/session/imx_engine.h"

ImxSessionData* ImxSessionData_Get(ComponentManager* manager) {
  void* data = nullptr;
  if (!manager || ComponentManager_GetPointerProperty(manager, kPropertySessionData, &data) != kResultOk) {
    return nullptr;
  }
  return static_cast<ImxSessionData*>(data);
}

MemBudget* ImxSessionData_Budget(ComponentManager* manager) {
  ImxEngine* engine = ImxEngine_Get(manager);
  return engine ? engine->budget : nullptr;
}

ResultCode ImxSessionData_Create(ComponentManager* manager, MemBudget* budget, ImxSessionData** data) {
  *data = nullptr;
  auto* made = static_cast<ImxSessionData*>(MemBudget_Alloc(budget, sizeof(ImxSessionData), 0));
  if (!made) return kResultNoMemory;
  std::memset(made, 0, sizeof(*made));
  made->manager = manager;
  made->quality = kImxDefaultQuality;
  const ResultCode r = ComponentManager_SetPointerProperty(manager, kPropertySessionData, made);
  // Without the property nobody could find the record again, so it is freed at once.
  if (r != kResultOk) {
    MemBudget_Free(budget, made);
    return r;
  }
  *data = made;
  return kResultOk;
}

void ImxSessionData_AddRef(ImxSessionData* data) {
  if (data) ++data->references;
}

void ImxSessionData_Release(ComponentManager* manager, ImxSessionData* data) {
  // A record that was never joined goes from 0 to -1 and is freed as well.
  if (!data || --data->references > 0) return;
  MemBudget* budget = ImxSessionData_Budget(manager);
  // An asynchronous apply may still hold its job, which reads the view:
  // it goes before the document.
  EncodeJob_Destroy(data->applyJob);
  data->applyJob = nullptr;
  ImxDocument_Free(data->document);
  data->document = nullptr;
  MemBudget_Free(budget, data->outputPath);
  ExifOutput_Release(budget, &data->exif);
  MemBudget_Free(budget, data);
  ComponentManager_SetPointerProperty(manager, kPropertySessionData, nullptr);
}
