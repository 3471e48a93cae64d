/*
 * Queues row messages per application and group and keeps two byte totals, one in each group and
 * one over all groups, against which hold checks its bounds. hold makes room at the front of its
 * group and appends at the back; handOver empties a group through a callback, and the other
 * removals go by source or by application. Code that removes a row must lower the overall total,
 * and the group's too if the group stays, or later bounds checks go wrong.
 */
#include "held_rows.h"

#include <chrono>
#include <new>

#include "trc1.h"

TRC_UNIT();

namespace {

// With a limit of 5 seconds, a row held at 100 is expired from 105 on.
bool expired(int64_t heldAt, int32_t TTL, int64_t now) { return TTL > 0 && now - heldAt >= TTL; }

}  // namespace

int64_t HeldRows::now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HeldRows::hold(const std::string& applName, const std::string& attrGroup, uint32_t handle, const char* row,
                    size_t length, int32_t TTL, int64_t now) {
  Key key{applName, attrGroup};
  Group& group = groups_[key];
  // The newest row's limit replaces the earlier one and applies to the rows already queued as
  // well.
  group.TTL = TTL;
  // Room is made before the append, so a group of 1000 rows loses one and ends at 1000 again. Only
  // this group gives up rows, even when the total over all groups is the bound reached.
  while (!group.rows.empty() && (group.rows.size() >= kMostRowsPerGroup || group.bytes + length > kMostBytesPerGroup ||
                                 bytes_ + length > kMostBytesInAll))
    dropOldest(key, group);
  // The loop can end with the group empty and the row still not fitting, when other groups hold
  // the bytes.
  if (length > kMostBytesPerGroup || bytes_ + length > kMostBytesInAll) {
    TRC(TRC_ERROR, "Warning: row of %zu bytes for <%s/%s> not held: %zu bytes are held for all groups, %zu at most.",
        length, applName.c_str(), attrGroup.c_str(), bytes_, kMostBytesInAll);
    return;
  }
  try {
    group.rows.push_back(Row{std::string(row, length), handle, now});
  } catch (const std::bad_alloc&) {
    TRC(TRC_ERROR, "Error: allocating %zu bytes to hold a row for <%s/%s>", length, applName.c_str(),
        attrGroup.c_str());
    return;
  }
  // Both totals rise only once the row is stored, so a failed allocation leaves them unchanged.
  group.bytes += length;
  bytes_ += length;
  TRC(TRC_DETAIL, "Row for <%s/%s> held: no consumer waits for it; %zu held.", applName.c_str(), attrGroup.c_str(),
      group.rows.size());
}

void HeldRows::dropOldest(const Key& key, Group& group) {
  // The caller makes sure the group has a row, as front() needs one. Only the first drop of a run
  // is traced here, while the count goes on.
  if (group.droppedBeyondBounds++ == 0)
    TRC(TRC_ERROR,
        "Warning: rows held for <%s/%s> reach their bounds (%zu rows, %zu bytes; %zu bytes for all groups): the oldest "
        "go.",
        key.first.c_str(), key.second.c_str(), kMostRowsPerGroup, kMostBytesPerGroup, kMostBytesInAll);
  group.bytes -= group.rows.front().message.size();
  bytes_ -= group.rows.front().message.size();
  group.rows.pop_front();
}

void HeldRows::handOver(const std::string& applName, const std::string& attrGroup, int64_t now,
                        const std::function<void(const std::string& row)>& send) {
  auto held = groups_.find(Key{applName, attrGroup});
  if (held == groups_.end()) return;
  // The group leaves the map and the total before the first send, so a callback that holds a row
  // for the same names starts a new group and does not disturb this loop.
  Group group = std::move(held->second);
  groups_.erase(held);
  bytes_ -= group.bytes;
  size_t sent = 0, expiredRows = 0;
  for (const Row& row : group.rows) {
    if (expired(row.heldAt, group.TTL, now)) {
      ++expiredRows;
      continue;
    }
    send(row.message);
    ++sent;
  }
  TRC(expiredRows + group.droppedBeyondBounds > 0 ? TRC_ERROR : TRC_DETAIL,
      "Held rows for <%s/%s> handed to the consumer that parked: %zu sent, %zu past their time to live of %d seconds, "
      "%zu dropped beyond the bounds.",
      applName.c_str(), attrGroup.c_str(), sent, expiredRows, group.TTL, group.droppedBeyondBounds);
}

void HeldRows::dropSource(uint32_t handle) {
  for (auto held = groups_.begin(); held != groups_.end();) {
    Group& group = held->second;
    size_t before = group.rows.size();
    for (auto row = group.rows.begin(); row != group.rows.end();) {
      if (row->handle != handle) {
        ++row;
        continue;
      }
      group.bytes -= row->message.size();
      bytes_ -= row->message.size();
      // erase gives the row after the removed one; the rows of other sources keep their order.
      row = group.rows.erase(row);
    }
    if (group.rows.size() != before)
      TRC(TRC_DETAIL, "%zu rows held for <%s/%s> go with the offline of their source (handle %u).",
          before - group.rows.size(), held->first.first.c_str(), held->first.second.c_str(), handle);
    // An emptied group stays while it has a drop count, so that handOver or dropApplication can
    // still report it.
    held = group.rows.empty() && group.droppedBeyondBounds == 0 ? groups_.erase(held) : std::next(held);
  }
}

void HeldRows::dropApplication(const std::string& applName) {
  for (auto held = groups_.begin(); held != groups_.end();) {
    if (held->first.first != applName) {
      ++held;
      continue;
    }
    const Group& group = held->second;
    if (!group.rows.empty() || group.droppedBeyondBounds > 0)
      TRC(TRC_ERROR,
          "Warning: %zu rows held for <%s/%s> go: the application is unregistered (%zu dropped beyond the bounds "
          "before).",
          group.rows.size(), applName.c_str(), held->first.second.c_str(), group.droppedBeyondBounds);
    // Must come before the erase, which destroys the group that this reference points to.
    bytes_ -= group.bytes;
    held = groups_.erase(held);
  }
}

// Counts expired rows too, as their age is checked only in handOver.
size_t HeldRows::rows(const std::string& applName, const std::string& attrGroup) const {
  auto held = groups_.find(Key{applName, attrGroup});
  return held != groups_.end() ? held->second.rows.size() : 0;
}
