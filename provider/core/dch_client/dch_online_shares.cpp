/*
 * Keeps a record of the onlines made at the agent, one for each application, group and source name
 * as the agent knows them, with the sources that hold it. The client asks join first; a false
 * answer means that a request has to be sent, whose handle and connection record then enters. On
 * the way out, leave tells whether other holders remain. The link between a source and its online
 * runs both ways, and both ends change together under mutex_, which find and drop expect their
 * caller to hold.
 */
#include "dch_online_shares.h"

#include <algorithm>
#include <cctype>

#include "application_entry.h"
#include "dch/dch_protocol.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"

TRC_UNIT();

namespace {

// Made on no connection: the next online of its name is sent.
constexpr int32_t kNoConnection = -1;

// A null name counts as empty. The letter is taken as unsigned char because toupper is undefined
// for negative values.
std::string upperCased(const char* text) {
  std::string upper = text != nullptr ? text : "";
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char letter) { return static_cast<char>(std::toupper(letter)); });
  return upper;
}

// The source name as the agent keeps it: a host name without its domain, cut from
// the left to the agent's length.
std::string agentSourceName(const char* name) {
  std::string source = name != nullptr ? name : "";
  // Without a dot, find gives npos, the largest size, and min keeps the whole name; "node7.lab"
  // becomes "node7".
  source.resize(std::min(source.size(), source.find('.')));
  if (source.size() > DCH_MAX_SOURCE_NAME) source.erase(0, source.size() - DCH_MAX_SOURCE_NAME);
  return source;
}

// To be asked before sameName, which follows both pointers untested.
bool hasGroup(const SourceEntry* source) { return source->Table != nullptr && source->Table->Application != nullptr; }

// Application and group are compared without regard to case, the source name with it.
bool sameName(const DCHonlineShare& online, const SourceEntry* source) {
  return online.application == upperCased(source->Table->Application->ApplName) &&
         online.group == upperCased(source->Table->TableName) &&
         online.source == agentSourceName(source->pSourceNodeName);
}

// The source must hold no share at this point, or it would stay listed in the old one.
void take(DCHonlineShare* online, SourceEntry* source) {
  online->holders.push_back(source);
  source->DCHshare = online;
  source->DCHhandle = online->handle;
}

}  // namespace

DCHonlineShare* DCHonlineShares::find(const SourceEntry* source) {
  if (!hasGroup(source)) return nullptr;
  for (DCHonlineShare& online : onlines_)
    if (sameName(online, source)) return &online;
  return nullptr;
}

void DCHonlineShares::drop(SourceEntry* source) {
  DCHonlineShare* online = source->DCHshare;
  if (online == nullptr) return;
  source->DCHshare = nullptr;
  online->holders.erase(std::remove(online->holders.begin(), online->holders.end(), source), online->holders.end());
  if (!online->holders.empty()) return;
  // The last holder takes the record with it, so a listed online has at least one holder. The
  // caller's pointer to it is dead from here on.
  onlines_.remove_if([online](const DCHonlineShare& held) { return &held == online; });
}

bool DCHonlineShares::join(SourceEntry* source, int32_t connection, bool renew) {
  std::lock_guard<std::mutex> held(mutex_);
  if (DCHonlineShare* own = source->DCHshare) {
    // A handle is good only on the connection it was made on. If the share is from connection 3
    // and the link is now 4, the first holder gets false and sends; once record has stored 4, the
    // other holders get true and the new handle. The share is kept meanwhile.
    if (renew || own->connection != connection) return false;
    source->DCHhandle = own->handle;
    return true;
  }
  DCHonlineShare* online = find(source);
  if (online == nullptr || online->connection != connection) return false;
  take(online, source);
  TRC(TRC_DETAIL, "Source @%p takes a share of the DCH online of <%s> <%s> <%s>, handle %u, now held by %d",
      static_cast<void*>(source), online->application.c_str(), online->group.c_str(), online->source.c_str(),
      online->handle, static_cast<int>(online->holders.size()));
  return true;
}

void DCHonlineShares::record(SourceEntry* source, uint32_t handle, int32_t connection) {
  if (!hasGroup(source)) return;
  std::lock_guard<std::mutex> held(mutex_);
  DCHonlineShare* online = find(source);
  // A source whose names have changed leaves its old online. That is never the one just found, so
  // the found pointer stays good.
  if (source->DCHshare != online) drop(source);
  if (online == nullptr) {
    onlines_.push_back({upperCased(source->Table->Application->ApplName), upperCased(source->Table->TableName),
                        agentSourceName(source->pSourceNodeName), handle, connection, {}});
    online = &onlines_.back();
  }
  online->handle = handle;
  online->connection = connection;
  if (source->DCHshare == nullptr) take(online, source);
  source->DCHhandle = handle;
}

// Handle and count are read before drop, which may remove the record. With three holders the
// result is others and a count of 2; a sole holder gives last and 0. Without a share, the source's
// own handle is returned.
DCHonlineShares::Leaving DCHonlineShares::leave(SourceEntry* source, uint32_t* handle, size_t* othersHolding) {
  std::lock_guard<std::mutex> held(mutex_);
  DCHonlineShare* online = source->DCHshare;
  *othersHolding = online != nullptr ? online->holders.size() - 1 : 0;
  *handle = online != nullptr ? online->handle : source->DCHhandle;
  if (online == nullptr) return Leaving::none;
  drop(source);
  return *othersHolding > 0 ? Leaving::others : Leaving::last;
}

void DCHonlineShares::forget(SourceEntry* source) {
  std::lock_guard<std::mutex> held(mutex_);
  drop(source);
}

void DCHonlineShares::handOver(SourceEntry* from, SourceEntry* to) {
  std::lock_guard<std::mutex> held(mutex_);
  DCHonlineShare* online = from->DCHshare;
  // If both already hold the same online, replacing would list the second source twice, so the
  // first just leaves.
  if (online == nullptr || to->DCHshare == online) {
    drop(from);
    return;
  }
  drop(to);
  // Replaced in place, so the online is never without a holder and is not removed on the way.
  std::replace(online->holders.begin(), online->holders.end(), static_cast<const SourceEntry*>(from),
               static_cast<const SourceEntry*>(to));
  from->DCHshare = nullptr;
  from->DCHhandle = 0;
  to->DCHshare = online;
  to->DCHhandle = online->handle;
}

// The records stay, with their holders, but match no connection: the first source to come back
// sends an online, and the others then share it.
void DCHonlineShares::forgetApplication(const char* application) {
  std::string name = upperCased(application);
  std::lock_guard<std::mutex> held(mutex_);
  for (DCHonlineShare& online : onlines_)
    if (online.application == name) online.connection = kNoConnection;
}

// A renewal by one holder changes the handle in the shared record only; the other holders' copies
// are brought up to date here.
uint32_t DCHonlineShares::currentHandle(SourceEntry* source) {
  std::lock_guard<std::mutex> held(mutex_);
  if (source->DCHshare != nullptr) source->DCHhandle = source->DCHshare->handle;
  return source->DCHhandle;
}
