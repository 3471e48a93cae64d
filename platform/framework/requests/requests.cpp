// Requests as the management server opens, samples and ends them.
#include <memory>

#include "internal/main_loop.h"
#include "internal/manager_registry.h"
#include "internal/pxraf_state.h"
#include "internal/request_detail.h"
#include "internal/request_registry.h"
#include "trc1.h"

TRC_UNIT();

namespace raf {

// Gives 0 on every failure, so 0 never names a request. The handle is drawn before the manager is
// asked; if the manager makes no request, that number is simply skipped.
uint32_t OpenRequest(const RequestSpec& spec) {
  if (FrameworkShutDown()) return 0;
  TableManager* manager = FindManager(spec.application, spec.table);
  if (manager == nullptr) {
    TRC(TRC_ERROR, "Error: no table manager serves <%s/%s>", spec.application.c_str(), spec.table.c_str());
    return 0;
  }
  uint32_t handle = NewHandle();
  if (handle == 0) return 0;
  // Both objects live on this stack frame, so a request that needs their content after OpenRequest
  // returns has to copy it.
  RequestDetail detail(spec, handle);
  ContextInfo context(false);
  Pxraf* request = manager->CreatePxraf(&detail, &context);
  if (request == nullptr) {
    TRC(TRC_ERROR, "Error: table manager <%s/%s> made no request", spec.application.c_str(), spec.table.c_str());
    return 0;
  }
  AddLiveRequest(request, manager);
  return handle;
}

bool Sample(uint32_t handle, std::vector<std::string>* rows) {
  // The pin is held until the rows are taken, so an EndRequest on another thread waits and cannot
  // delete the request in the middle of a sample.
  Pxraf* request = Pxraf::UseHandle(handle);
  if (request == nullptr) return false;
  request->TakeSample();
  std::vector<std::string> taken = PxrafInternals::takeRows(request);
  request->Drop();
  // With null rows the sample is still taken and its rows are thrown away.
  if (rows != nullptr) rows->swap(taken);
  return true;
}

std::vector<std::vector<std::string>> TakeEventBatches(uint32_t handle) {
  Pxraf* request = Pxraf::UseHandle(handle);
  if (request == nullptr) return {};
  std::vector<std::vector<std::string>> batches = PxrafInternals::takeBatches(request);
  request->Drop();
  return batches;
}

bool CloseRequest(uint32_t handle) { return EndRequest(handle); }

// The handles are a snapshot: a request may end as soon as the lock is released, and Sample then
// answers false for its handle.
std::vector<uint32_t> OpenRequests(const std::string& application, const std::string& table) {
  std::vector<uint32_t> handles;
  TableManager* manager = FindManager(application, table);
  if (manager == nullptr) return handles;
  manager->lock();
  PxrafListIter walk(manager->RequestList());
  while (Pxraf* request = walk.Next()) handles.push_back(request->Handle());
  manager->unlock();
  return handles;
}

std::vector<Manager> Managers() {
  std::vector<Manager> listed;
  for (TableManager* manager : RegisteredManagers()) listed.push_back({manager->ApplicationName(), manager->TableName()});
  return listed;
}

}  // namespace raf
