/*
 * Routes a request to the server stub registered for its interface and builds the datagram that
 * answers it. AnswerRequest passes over a repeat of a call still being served; ServeRequest finds
 * the stub, runs it on a reader and a writer, and turns the outcome into a reply or a fault.
 * registryMutex guards the registrations and their counts of running calls, callsMutex the list of
 * calls in progress, and neither is held while a stub runs. Unregistering waits on those counts.
 */
#include "call_routing.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "binding_record.h"
#include "rpc_server.h"
#include "trc1.h"

TRC_UNIT();

namespace rpc {

namespace {

// Held by shared pointers so that a running call or a waiting unregister can use the record after
// it has left the list. The two tables are kept as pointers, so they must outlive the
// registration, and both need opcnt entries.
struct Registration {
  uuid__t id;
  uint32_t version;
  uint32_t opcnt;
  const rpc__server_stub_t* serverEpv;
  const rpc__routine_t* managerEpv;
  int activeCalls = 0;  // registryMutex
};

std::mutex registryMutex;
std::condition_variable callEnded;
std::vector<std::shared_ptr<Registration>> registrations;  // registryMutex

// The registration whose call runs on this thread, for an unregister from inside it.
thread_local const Registration* servedOnThisThread = nullptr;

bool SameInterface(const Registration& registration, const uuid__t& id, uint32_t version) {
  return std::memcmp(registration.id.bytes, id.bytes, sizeof id.bytes) == 0 && registration.version == version;
}

std::vector<std::shared_ptr<Registration>>::iterator Find(const uuid__t& id, uint32_t version) {
  for (auto it = registrations.begin(); it != registrations.end(); ++it)
    if (SameInterface(**it, id, version)) return it;
  return registrations.end();
}

void SetStatus(rpc__status_t* status, rpc__status_t value) {
  if (status != nullptr) *status = value;
}

// The registration of the call, counted as running, with the stub and routine of its
// slot; null with the fault.
std::shared_ptr<Registration> StartCall(const PacketHeader& request, rpc__server_stub_t* stub,
                                        rpc__routine_t* routine, rpc__status_t* fault) {
  std::lock_guard<std::mutex> hold(registryMutex);
  auto found = Find(request.interfaceId, request.interfaceVersion);
  if (found == registrations.end()) {
    *fault = rpc__s_unknown_if;
    return nullptr;
  }
  const Registration& registration = **found;
  // Operations run from 0 to opcnt - 1. The number comes from the request, so it is tested before
  // it indexes either table.
  if (request.operation >= registration.opcnt) {
    *fault = rpc__s_op_rng_error;
    return nullptr;
  }
  if (registration.serverEpv[request.operation] == nullptr || registration.managerEpv[request.operation] == nullptr) {
    *fault = rpc__s_no_routine;
    return nullptr;
  }
  *stub = registration.serverEpv[request.operation];
  *routine = registration.managerEpv[request.operation];
  // Counted under the same lock as the lookup, so an unregister either removes the entry before
  // this call finds it or sees the call and waits for it.
  ++(*found)->activeCalls;
  return *found;
}

void EndCall(Registration* registration) {
  std::lock_guard<std::mutex> hold(registryMutex);
  --registration->activeCalls;
  callEnded.notify_all();
}

// A call being served, by its caller and identifier. A copy that the caller sends
// again while the call runs is not served a second time: its answer is on the way,
// and a second answer (a fault, once the interface has gone) could reach the caller
// first.
struct CallInProgress {
  uint32_t address;
  uint16_t port;
  uint32_t callId;
  bool operator==(const CallInProgress& other) const {
    return address == other.address && port == other.port && callId == other.callId;
  }
};

std::mutex callsMutex;
std::vector<CallInProgress> callsInProgress;  // callsMutex

// False when the call is already being served.
bool BeginServing(const CallInProgress& call) {
  std::lock_guard<std::mutex> hold(callsMutex);
  if (std::find(callsInProgress.begin(), callsInProgress.end(), call) != callsInProgress.end()) return false;
  callsInProgress.push_back(call);
  return true;
}

// The call must be in the list, where BeginServing put it: erasing the end iterator is undefined.
void EndServing(const CallInProgress& call) {
  std::lock_guard<std::mutex> hold(callsMutex);
  callsInProgress.erase(std::find(callsInProgress.begin(), callsInProgress.end(), call));
}

// The answer to a request that is not being served already.
std::vector<uint8_t> ServeRequest(const PacketHeader& request, const uint8_t* body, size_t bodyLength,
                                  const sockaddr_in& caller) {
  rpc__status_t fault = rpc__s_ok;
  rpc__server_stub_t stub = nullptr;
  rpc__routine_t routine = nullptr;
  std::shared_ptr<Registration> registration = StartCall(request, &stub, &routine, &fault);
  if (registration == nullptr) {
    TRC(TRC_DETAIL, "RPC call of operation %u not routed, fault %08x", request.operation, fault);
    return BuildFault(request, fault);
  }
  // The caller's data representation serves both ways: the reader decodes the arguments from it
  // and the writer answers in it.
  rpc__binding binding{caller, request.drep, true};
  BodyReader reader(body, bodyLength, request.drep);
  BodyWriter writer(request.drep);
  // Set only around the stub, so that rpc__unregister called from the routine can leave its own
  // call out of the wait.
  servedOnThisThread = registration.get();
  stub(&binding, reader, writer, routine);
  servedOnThisThread = nullptr;
  EndCall(registration.get());

  // The reader's fault wins when both have one; in either case the body written so far is dropped.
  fault = reader.fault() != rpc__s_ok ? reader.fault() : writer.fault();
  if (fault != rpc__s_ok) {
    TRC(TRC_DETAIL, "RPC call of operation %u answered with fault %08x", request.operation, fault);
    return BuildFault(request, fault);
  }
  // The reply starts as a copy of the request's header, so it carries the same call identifier for
  // the caller to match.
  PacketHeader reply = request;
  reply.type = PacketType::reply;
  reply.idempotent = false;
  return BuildDatagram(reply, writer.bytes());
}

}  // namespace

void AnswerRequest(const PacketHeader& request, const uint8_t* body, size_t bodyLength, const sockaddr_in& caller,
                   const std::function<void(const std::vector<uint8_t>&)>& send) {
  const CallInProgress call{caller.sin_addr.s_addr, caller.sin_port, request.callId};
  if (!BeginServing(call)) {
    TRC(TRC_DETAIL, "RPC call %08x sent again while it is served: not answered twice", request.callId);
    return;
  }
  // The call leaves the list only after its answer is sent; removed sooner, a repeat arriving in
  // between would run the routine a second time.
  send(ServeRequest(request, body, bodyLength, caller));
  EndServing(call);
}

// Unlike rpc__unregister this does not wait for running calls; they keep their records through
// their shared pointers.
void DropRegistrations() {
  std::lock_guard<std::mutex> hold(registryMutex);
  registrations.clear();
}

}  // namespace rpc

void rpc__register_mgr(const uuid__t* type, rpc__if_spec_t* ifspec, const rpc__server_stub_t* serverEpv,
                       const rpc__routine_t* managerEpv, rpc__status_t* status) {
  if (type == nullptr || ifspec == nullptr || serverEpv == nullptr || managerEpv == nullptr)
    return rpc::SetStatus(status, rpc__s_invalid_argument);
  std::lock_guard<std::mutex> hold(rpc::registryMutex);
  auto found = rpc::Find(ifspec->id, ifspec->version);
  // A registration made again keeps its count of running calls.
  std::shared_ptr<rpc::Registration> registration =
      found != rpc::registrations.end() ? *found : std::make_shared<rpc::Registration>();
  // For a known interface the record is changed in place. Calls already started are not affected,
  // because StartCall copied their stub and routine under this lock.
  registration->id = ifspec->id;
  registration->version = ifspec->version;
  registration->opcnt = ifspec->opcnt;
  registration->serverEpv = serverEpv;
  registration->managerEpv = managerEpv;
  if (found == rpc::registrations.end()) rpc::registrations.push_back(registration);
  rpc::SetStatus(status, rpc__s_ok);
}

void rpc__unregister(rpc__if_spec_t* ifspec, rpc__status_t* status) {
  if (ifspec == nullptr) return rpc::SetStatus(status, rpc__s_invalid_argument);
  std::unique_lock<std::mutex> hold(rpc::registryMutex);
  auto found = rpc::Find(ifspec->id, ifspec->version);
  if (found == rpc::registrations.end()) return rpc::SetStatus(status, rpc__s_not_registered);
  std::shared_ptr<rpc::Registration> leaving = *found;
  // Removed before the wait, so no new call can find the entry and its count can only fall.
  rpc::registrations.erase(found);
  // A routine that unregisters its own interface would otherwise wait for itself for ever: with 3
  // calls running, its own among them, the wait ends at 1 instead of 0.
  int ownCall = rpc::servedOnThisThread == leaving.get() ? 1 : 0;
  rpc::callEnded.wait(hold, [&] { return leaving->activeCalls <= ownCall; });
  rpc::SetStatus(status, rpc__s_ok);
}
