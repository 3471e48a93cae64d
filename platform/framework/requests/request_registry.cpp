/*
 * Keeps the open requests by handle and lets one thread use a request while another ends it.
 * UseHandle pins a request under registryLock and Drop takes the pin off again. EndRequest marks
 * the entry as ending, so that no new pin is given, removes the request from its manager's list,
 * waits until the pins are gone and then deletes it. Where both locks are held together, the
 * manager's lock is taken before registryLock.
 */
#include "internal/request_registry.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "internal/pxraf_state.h"
#include "trc1.h"

TRC_UNIT();

namespace {

struct LiveRequest {
  Pxraf* request;
  TableManager* manager;
  int pins = 0;
  bool ending = false;
};

std::mutex registryLock;
std::condition_variable pinsDropped;
std::map<uint32_t, LiveRequest>& live() {
  static auto* requests = new std::map<uint32_t, LiveRequest>();  // never destroyed: threads may end requests during exit
  return *requests;
}
uint32_t lastHandle = 0;

}  // namespace

namespace raf {

uint32_t NewHandle() {
  std::lock_guard<std::mutex> guard(registryLock);
  // Handles are not reused: once UINT32_MAX has been given, the answer stays 0, which OpenRequest
  // takes as a failure.
  if (lastHandle == UINT32_MAX) return 0;
  return ++lastHandle;
}

void AddLiveRequest(Pxraf* request, TableManager* manager) {
  // Under the manager's lock, so that a Shutdown sees the request in both places or in neither.
  if (manager != nullptr) manager->lock();
  {
    std::lock_guard<std::mutex> guard(registryLock);
    live().emplace(request->Handle(), LiveRequest{request, manager});
  }
  if (manager != nullptr) {
    manager->RequestList()->Append(request);
    manager->unlock();
  }
}

bool EndRequest(uint32_t handle) {
  LiveRequest ending;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = live().find(handle);
    // Only the first caller gets past this line; a second one gets false at once, without waiting
    // for the delete.
    if (found == live().end() || found->second.ending) return false;
    found->second.ending = true;
    ending = found->second;
  }
  if (ending.manager != nullptr) {
    ending.manager->lock();
    ending.manager->RequestList()->Remove(ending.request);
    ending.manager->unlock();
  }
  {
    std::unique_lock<std::mutex> guard(registryLock);
    // A thread that still holds a pin on this request must not end it: it would wait here for its
    // own Drop.
    pinsDropped.wait(guard, [handle] { return live().at(handle).pins == 0; });
    live().erase(handle);
  }
  TRC(TRC_DETAIL, "Ending request %u @%p", handle, static_cast<void*>(ending.request));
  // Neither lock is held here, so the destructor may use other requests by handle.
  delete ending.request;
  return true;
}

void EndAllRequests() {
  // The handles are copied because EndRequest takes registryLock itself and erases from the map.
  std::vector<uint32_t> handles;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    for (const auto& request : live()) handles.push_back(request.first);
  }
  for (uint32_t handle : handles) EndRequest(handle);
}

}  // namespace raf

Pxraf* Pxraf::UseHandle(uint32_t handle) {
  std::lock_guard<std::mutex> guard(registryLock);
  auto found = live().find(handle);
  if (found == live().end() || found->second.ending) return nullptr;
  ++found->second.pins;
  return found->second.request;
}

void Pxraf::Drop() {
  std::lock_guard<std::mutex> guard(registryLock);
  auto found = live().find(Handle());
  if (found == live().end() || found->second.pins == 0) {
    TRC(TRC_ERROR, "Error: Drop of request %u without a UseHandle", Handle());
    return;
  }
  if (--found->second.pins == 0) pinsDropped.notify_all();
}
