/*
 * Builds the help column's lines in memory by walking one group's help segment token by token. Ten
 * fixed lines come first, then a pair for the group and a pair for each attribute. When the help
 * runs out early, the lines gathered so far are still returned.
 */
#include "attribute_help_column.h"

#include "help_text_walk.h"
#include "trc1.h"

TRC_UNIT();

namespace {

constexpr char kHelpColumn[] = "ZEVHELP";

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string AttributeLine(const char* keyword, std::string_view value) {
  return std::string(keyword) + " " + std::string(value);
}

std::vector<std::string> AttributeHelpColumn(std::string_view helpText, int position, const std::string& object,
                                             const char* affinity) {
  std::vector<std::string> lines{"//",
                                 "entr HIDDEN",
                                 "name " + object + "." + kHelpColumn,
                                 AttributeLine("affi", affinity),
                                 AttributeLine("colu", kHelpColumn),
                                 "type 3",
                                 "opgr 0",
                                 "cost 9",
                                 "vali ^APPLICATION",
                                 AttributeLine("vale", Quoted(ApplicationHelp(helpText)))};
  HelpSegment segment(helpText, position);
  std::string_view group, groupHelp;
  // The order of these tests matters: the segment must exist, then its first token is the group
  // name and its second the group help. If one is lacking, the ten fixed lines are the whole
  // column.
  if (!segment.found() || !segment.next(&group) || !segment.next(&groupHelp)) {
    TRC(TRC_ERROR, "Warning: no help for attribute group %d of <%s>", position, object.c_str());
    return lines;
  }
  lines.push_back("vali ^ATTRGROUP[" + std::string(group) + "]");
  lines.push_back(AttributeLine("vale", Quoted(groupHelp)));
  std::string_view name, help, enumerations;
  // Running out of tokens here is the normal end. Running out inside an attribute's three tokens
  // is traced.
  while (segment.next(&name)) {
    if (!segment.next(&help)) {
      TRC(TRC_ERROR, "Warning: help of <%s> ends before the help of attribute <%.*s>", object.c_str(),
          static_cast<int>(name.size()), name.data());
      break;
    }
    lines.push_back(AttributeLine("vali", name));
    lines.push_back(AttributeLine("vale", Quoted(help)));
    // The enumerations are not printed, but they must be read to reach the next name:
    // "CPU,usage,LOW(1),MEM" would otherwise take LOW(1) for an attribute. If they are missing,
    // the attribute's own two lines are already in.
    if (!segment.next(&enumerations)) {
      TRC(TRC_ERROR, "Warning: help of <%s> ends before the enumerations of attribute <%.*s>", object.c_str(),
          static_cast<int>(name.size()), name.data());
      break;
    }
  }
  return lines;
}
