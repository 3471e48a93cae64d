// How a sender thread of the reply transport goes over the peers it holds replies for:
// a pass serves each once, and a pass that changed nothing is followed by a short wait,
// so that a peer whose socket has no room is looked at again soon, without spinning.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// Until stopping holds (the caller holds the lock, which guards both it and the table):
// waits while the table is empty, else serves each of its keys; serve(key), which may give
// the lock up meanwhile, tells whether anything changed.
template <typename Table, typename Serve>
void ServeInPasses(std::unique_lock<std::mutex>& lock, std::condition_variable& work, const bool& stopping,
                   const Table& table, std::chrono::milliseconds lookInterval, Serve serve) {
  std::vector<typename Table::key_type> keys;
  for (;;) {
    work.wait(lock, [&] { return stopping || !table.empty(); });
    if (stopping) return;
    keys.clear();
    for (const auto& each : table) keys.push_back(each.first);
    bool progressed = false;
    for (const auto& key : keys) {
      if (stopping) return;
      progressed = serve(key) || progressed;
    }
    if (!progressed && work.wait_for(lock, lookInterval, [&] { return stopping; })) return;
  }
}
