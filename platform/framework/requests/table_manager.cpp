// Table managers and the remote manager's registry of them.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "internal/failures.h"
#include "internal/manager_registry.h"
#include "internal/request_registry.h"
#include "trc1.h"

TRC_UNIT();

// requestsLock guards only the request list. The names are set in the constructor and stay
// unchanged, so they are read without a lock.
struct TableManager::State {
  std::string application;
  std::string table;
  std::mutex requestsLock;
  PxrafList requests;
};

namespace {

// Guards the list of managers. It is a different mutex from the one of the same name in
// request_registry.cpp, as each is local to its file.
std::mutex registryLock;
std::vector<TableManager*>& managers() {
  static auto* registered = new std::vector<TableManager*>();  // never destroyed: managers outlive static data
  return *registered;
}
// Affects GetManager alone; registering and finding managers work on while it is set.
std::atomic<bool> remoteManagerClosed{false};

// Collects handles and not pointers, because a request may be deleted once the lock is released.
// EndRequest answers false for a handle that has gone, whereas a stale pointer could not be
// checked.
std::vector<uint32_t> handlesOf(TableManager* manager) {
  std::vector<uint32_t> handles;
  manager->lock();
  PxrafListIter walk(manager->RequestList());
  while (Pxraf* request = walk.Next()) handles.push_back(request->Handle());
  manager->unlock();
  return handles;
}

// Does nothing for a manager that was never registered or was dropped by ForgetManagers.
void forget(TableManager* manager) {
  std::lock_guard<std::mutex> guard(registryLock);
  std::vector<TableManager*>& registered = managers();
  for (auto it = registered.begin(); it != registered.end(); ++it)
    if (*it == manager) {
      registered.erase(it);
      return;
    }
}

}  // namespace

struct TableManagerInternals {
  static RemoteManager* remoteManager() {
    static RemoteManager* made = new RemoteManager();  // never destroyed: table agents may ask during exit
    return made;
  }
};

// A null name is stored as an empty one, which RegisterClass later refuses with
// RAF_STATUS_BAD_NAME.
TableManager::TableManager(const char* application, const char* table) : state_(new State) {
  state_->application = application != nullptr ? application : "";
  state_->table = table != nullptr ? table : "";
}

// The derived part of the manager is already destroyed here, so requests ended now run their
// destructors with only the base left. That is why a derived manager should call Shutdown while it
// is still whole.
TableManager::~TableManager() {
  std::vector<uint32_t> open = handlesOf(this);
  if (!open.empty())
    TRC(TRC_ERROR, "Warning: table manager <%s/%s> deleted with %zu open requests", ApplicationName(), TableName(),
        open.size());
  for (uint32_t handle : open) raf::EndRequest(handle);
  forget(this);
}

int TableManager::Shutdown(unsigned long code) {
  if (raf::FailureDue(raf::Failure::Shutdown)) return RAF_STATUS_FAILED;
  TRC(TRC_DETAIL, "Shutdown(%lu) of table manager <%s/%s>", code, ApplicationName(), TableName());
  // EndRequest takes this manager's lock to remove the request, and the lock is not recursive, so
  // handlesOf must have released it before the loop begins.
  for (uint32_t handle : handlesOf(this)) raf::EndRequest(handle);
  return 0;
}

int TableManager::RegisterWithManager() { return RemoteManager::RegisterClass(this); }

const char* TableManager::ApplicationName() { return state_->application.c_str(); }

const char* TableManager::TableName() { return state_->table.c_str(); }

void TableManager::lock() { state_->requestsLock.lock(); }

void TableManager::unlock() { state_->requestsLock.unlock(); }

PxrafList* TableManager::RequestList() { return &state_->requests; }

int RemoteManager::RegisterClass(TableManager* manager) {
  if (manager == nullptr || manager->ApplicationName()[0] == '\0' || manager->TableName()[0] == '\0')
    return RAF_STATUS_BAD_NAME;
  // The search and the push_back share one hold of the lock, so two threads that register the same
  // table cannot both succeed.
  std::lock_guard<std::mutex> guard(registryLock);
  for (TableManager* registered : managers())
    if (registered == manager || (std::string(registered->ApplicationName()) == manager->ApplicationName() &&
                                  std::string(registered->TableName()) == manager->TableName())) {
      TRC(TRC_ERROR, "Error: a table manager of <%s/%s> is registered already", manager->ApplicationName(),
          manager->TableName());
      return RAF_STATUS_DUPLICATE_TABLE;
    }
  managers().push_back(manager);
  TRC(TRC_DETAIL, "Registered table manager @%p <%s/%s>", static_cast<void*>(manager), manager->ApplicationName(),
      manager->TableName());
  return 0;
}

RemoteManager* RemoteManager::GetManager() {
  return remoteManagerClosed.load() ? nullptr : TableManagerInternals::remoteManager();
}

TableManager* RemoteManager::FindTableManager(const char* application, const char* table) {
  if (application == nullptr || table == nullptr) return nullptr;
  return raf::FindManager(application, table);
}

// There is nothing to release: one remote manager serves the whole process and no holds are
// counted.
void RemoteManager::Drop() {}

namespace raf {

std::vector<TableManager*> RegisteredManagers() {
  std::lock_guard<std::mutex> guard(registryLock);
  // Returns a copy, so the caller can walk it without the lock. The copy does not keep the
  // managers alive.
  return managers();
}

// The lock is released on return, so the caller has to make sure that the manager is not deleted
// while it is in use.
TableManager* FindManager(const std::string& application, const std::string& table) {
  std::lock_guard<std::mutex> guard(registryLock);
  for (TableManager* manager : managers())
    if (application == manager->ApplicationName() && table == manager->TableName()) return manager;
  return nullptr;
}

// Empties the registry without deleting a manager; each one has to register again to be found.
void ForgetManagers() {
  std::lock_guard<std::mutex> guard(registryLock);
  managers().clear();
}

void CloseRemoteManager() { remoteManagerClosed.store(true); }

void ReopenRemoteManager() { remoteManagerClosed.store(false); }

}  // namespace raf
