// The DCH onlines of a data provider, one per (application, group, DCH source
// name). The agent keeps one list and one handle for each such name, and an online
// of a name it holds replaces the earlier list and handle. Sources that map to one
// name (two partners or sessions of one host in one group) therefore share one
// online: the first online request makes it, later sources of the name take its
// handle without a request of their own, and only the last of them to go offline
// sends the offline request.
//
// A source holds at most one share (SourceEntry::DCHshare). The registry is the
// anchor's and has a lock of its own, taken last: the DCH client joins and leaves
// while it holds a source's entry lock, and the release of a source or a
// delayed-offline copy forgets its share under the offline-queue lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

struct SourceEntry;

// One online the agent holds for the data provider.
struct DCHonlineShare {
  std::string application;  // as the agent names it: upper-cased
  std::string group;
  std::string source;  // up to its first '.', its last 32 characters
  uint32_t handle = 0;
  int32_t connection = 0;  // the DCH connection it was made on
  std::vector<const SourceEntry*> holders;
};

class DCHonlineShares {
 public:
  // What an offline of a source finds.
  enum class Leaving {
    none,    // the source holds no share
    others,  // other sources still hold the online: no request
    last,    // the source held the last share: the online goes
  };

  // Before an online request. True when the source is online through a share and
  // sends nothing: it takes the share of another source of its name, or keeps its
  // own. False when the request is to be sent: no online of the name, one made on an
  // earlier connection, or a renewal (the agent no longer knew the source's handle).
  bool join(SourceEntry* source, int32_t connection, bool renew);
  // After an online request answered 0: the source holds the online of its name,
  // with the handle. Every holder takes a renewed handle with its next request.
  void record(SourceEntry* source, uint32_t handle, int32_t connection);
  // The source gives up its share (its offline); *handle is the online's.
  Leaving leave(SourceEntry* source, uint32_t* handle, size_t* othersHolding);
  // Drops the source's share without a request: its online failed, or it is freed.
  void forget(SourceEntry* source);
  // A delayed offline: the share goes from the source to its copy, or back.
  void handOver(SourceEntry* from, SourceEntry* to);
  // After the application was registered anew the agent holds none of its onlines:
  // the next online of each is sent again.
  void forgetApplication(const char* application);
  // The handle of the online the source holds a share of (its own when none), which
  // it also keeps in its DCHhandle.
  uint32_t currentHandle(SourceEntry* source);

 private:
  DCHonlineShare* find(const SourceEntry* source);
  // Takes the source out of its share; the share goes with its last holder.
  void drop(SourceEntry* source);

  std::mutex mutex_;
  std::list<DCHonlineShare> onlines_;
};
