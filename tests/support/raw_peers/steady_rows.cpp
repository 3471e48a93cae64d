/*
 * A single thread, started by the constructor, sends the rows and is the only writer of the
 * counters; they are atomic so that a test can read them while it runs.
 */
#include "steady_rows.h"

#include <algorithm>

namespace rawdch {

SteadyRows::SteadyRows(TcpPeer& provider, uint32_t handle, std::chrono::milliseconds every, int replyWaitMs)
    : provider_(provider), handle_(handle), every_(every), replyWaitMs_(replyWaitMs) {
  sender_ = std::thread([this] { send(); });
}

void SteadyRows::stop() {
  // The flag is looked at only between rows, so the join may last a reply wait and a pause: with
  // 2000 ms and 100 ms, about 2.1 s.
  stopping_ = true;
  if (sender_.joinable()) sender_.join();
}

void SteadyRows::send() {
  using std::chrono::steady_clock;
  for (uint32_t count = 0; !stopping_; ++count) {
    Message row = DataRequest(handle_, 0x11);
    row.text(kAttrName, "Name").text(kAttrValue, "steady").text(kAttrName, "Count");
    row.u32(kAttrValue, count);
    steady_clock::time_point sent = steady_clock::now();
    StatusReply reply = provider_.exchange(row.bytes(), replyWaitMs_);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - sent).count();
    longestWaitMs_ = std::max<long long>(longestWaitMs_, waited);
    if (reply.valid && reply.status == 0)
      ++answered_;
    else
      ++failed_;
    std::this_thread::sleep_for(every_);
  }
}

}  // namespace rawdch
