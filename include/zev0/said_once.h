// A condition that a server loop meets on every pass while it lasts (its listener at the
// descriptor limit, its table of connections full): traced on every pass, a peer could grow
// the trace at will. The trace says it once, when it begins, and not again until it has ended.
#pragma once

namespace zev0 {

class SaidOnce {
 public:
  // The condition holds: true only when it begins, for the caller to say so.
  bool begins() {
    if (holds_) return false;
    holds_ = true;
    return true;
  }
  // The condition is over: true when it held, for a caller that says that too.
  bool ends() {
    const bool held = holds_;
    holds_ = false;
    return held;
  }

 private:
  bool holds_ = false;
};

}  // namespace zev0
