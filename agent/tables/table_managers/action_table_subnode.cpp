/*
 * Derives the action table's subnode name from a log subnode name by text alone, without
 * consulting any registry.
 */
#include "action_table_subnode.h"

namespace {

constexpr char kLogSubnodeMark[] = "dp:DVAGENT";
constexpr char kActionSubnodeMark[] = "ACT:DVAGENT";
constexpr size_t kTypeLength = 4;
constexpr size_t kReleaseLength = 2;

}  // namespace

std::string actionTableSubnode(const std::string& requested) {
  size_t mark = requested.find(kLogSubnodeMark);
  if (mark == std::string::npos || mark < kTypeLength) return requested;
  std::string release = requested.substr(requested.size() - kReleaseLength);
  // HOSTABCDdp:DVAGENT06 has its mark at 8, so four characters stay: HOSTACT:DVAGENT06.
  return requested.substr(0, mark - kTypeLength) + kActionSubnodeMark + release;
}
