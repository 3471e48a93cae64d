// The rows that the DCH server accepted while no consumer waited for their
// application and group: a data provider was told status 0, so the row is kept,
// as the message a waiter would have got, and handed to the group's next waiter
// when it parks, oldest first. That is the gap between a table's data thread
// that withdraws and its successor that parks, when a source goes offline and
// at once online again.
//
// Bounded per application and group by a count and by bytes, in all by bytes,
// and by the group's time to live (whole seconds of the steady clock, now(),
// which setting the real-time clock does not move; 0 or less: no time limit).
// Beyond a bound the oldest rows go; each run of drops is traced once when it
// begins and once, with its count, when the group's rows are handed over or go.
// The rows of a source go with its offline (they belong to the online that
// ended, whose rows the row store deletes at the offline), those of an
// application when it is unregistered.
//
// Request thread only: no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

class HeldRows {
 public:
  static constexpr size_t kMostRowsPerGroup = 1000;
  static constexpr size_t kMostBytesPerGroup = 1024 * 1024;
  static constexpr size_t kMostBytesInAll = 16 * 1024 * 1024;

  // The time the callers pass: whole seconds of the steady clock.
  static int64_t now();

  // Keeps a copy of a row message of the source (its handle) for the group.
  void hold(const std::string& applName, const std::string& attrGroup, uint32_t handle, const char* row, size_t length,
            int32_t TTL, int64_t now);
  // The group's rows go to `send`, oldest first, and are no longer held; those
  // past their time to live go without being sent.
  void handOver(const std::string& applName, const std::string& attrGroup, int64_t now,
                const std::function<void(const std::string& row)>& send);
  // The online of the source with this handle ended: its rows go.
  void dropSource(uint32_t handle);
  // The application is unregistered, or its data provider's connection went.
  void dropApplication(const std::string& applName);

  size_t rows(const std::string& applName, const std::string& attrGroup) const;
  size_t bytes() const { return bytes_; }

 private:
  struct Row {
    std::string message;
    uint32_t handle;
    int64_t heldAt;
  };
  struct Group {
    std::deque<Row> rows;
    size_t bytes = 0;
    int32_t TTL = 0;
    size_t droppedBeyondBounds = 0;  // since the group's rows were last handed over or dropped
  };
  using Key = std::pair<std::string, std::string>;

  void dropOldest(const Key& key, Group& group);

  std::map<Key, Group> groups_;
  size_t bytes_ = 0;
};
