// What a reply kept in one of the reply transport's queues costs the process: not only
// its bytes but what the library and the allocator keep beside them, so that the bounds
// on what waits hold for many short replies as for a few long ones.
#pragma once

#include <cstddef>
#include <string>

namespace queued_cost {

// What the allocator keeps beside each block it hands out.
constexpr size_t kAllocationHeader = 16;
// The block a queue (std::deque) keeps its elements in, and the pointer its map holds
// for each block.
constexpr size_t kQueueBlock = 512;
constexpr size_t kQueueBlockShare = kQueueBlock + kAllocationHeader + sizeof(void*);
// What a queue allocates as it is made: its map and its first block.
constexpr size_t kQueueMade = 8 * sizeof(void*) + kQueueBlock + 2 * kAllocationHeader;

// An element of the size in a queue, with its share of the block it is kept in, and a
// text of the length that it holds: one short enough is kept inside the string itself.
template <typename Element>
constexpr size_t TextInQueue(size_t textLength) {
  constexpr size_t perBlock = sizeof(Element) < kQueueBlock ? kQueueBlock / sizeof(Element) : 1;
  const size_t share = (kQueueBlockShare + perBlock - 1) / perBlock;
  const size_t kept = textLength < sizeof(std::string) ? 0 : kAllocationHeader + textLength + 1;
  return share + kept;
}

// A queue kept in a hash table's node: the node (with the next node's address and the
// hash), its bucket and the queue's first allocations.
template <typename TableEntry>
constexpr size_t QueueInTable() {
  return sizeof(TableEntry) + 3 * sizeof(void*) + kAllocationHeader + kQueueMade;
}

}  // namespace queued_cost
