/*
 * Carries out a parsed request and renders the result as the text sent back. Each kind of request
 * has a helper that fills a list of lines; those that can fail return an error text, empty on
 * success. AnswerPortRequest then picks the OK or the ERROR form, so lines gathered before an
 * error are not sent. The helpers index the fields without checking, relying on the counts that
 * ParsePortRequest enforces.
 */
#include "internal/port_answers.h"

#include "internal/manager_registry.h"
#include "internal/pxraf_state.h"
#include "internal/request_registry.h"
#include "internal/sample_lines.h"
#include "internal/subnodes.h"
#include "raf_driver.h"

namespace raf {

namespace {

void subnodeLines(std::vector<std::string>* lines) {
  for (const Subnode& subnode : Subnodes())
    if (subnode.online)
      lines->push_back(PrintableText(subnode.name) + '\t' + PrintableText(subnode.affinity) + '\t' +
                       PrintableText(subnode.application) + '\t' + PrintableText(subnode.version));
}

void tableLines(std::vector<std::string>* lines) {
  for (const Manager& manager : Managers())
    lines->push_back(PrintableText(manager.application) + '\t' + PrintableText(manager.table));
}

// One demand sample of the table for the subnode, or for every online subnode.
std::string sampleLines(const PortRequest& request, std::vector<std::string>* lines) {
  const std::vector<std::string>& fields = request.fields;
  RequestSpec spec;
  spec.predicates = request.predicates;
  spec.application = fields[0];
  spec.table = fields[1];
  spec.sampleType = IntfSampleType_demand;
  // Checked before opening, so that an unknown table gets its own message rather than the one for
  // a request that was not made.
  if (FindManager(spec.application, spec.table) == nullptr)
    return "unknown table <" + spec.application + "> <" + spec.table + ">";
  // The parser lets through two or three fields, so a third is the subnode.
  if (fields.size() == 3) {
    if (!SubnodeOnline(fields[2])) return "unknown subnode <" + fields[2] + ">";
    spec.subnodes.push_back(fields[2]);
  } else {
    for (const Subnode& subnode : Subnodes())
      if (subnode.online) spec.subnodes.push_back(subnode.name);
  }
  uint32_t handle = OpenRequest(spec);
  if (handle == 0) return "the table manager of <" + spec.application + "> <" + spec.table + "> made no request";
  std::string error;
  // The request can end between OpenRequest and here; a null result is answered as an error.
  if (Pxraf* sampled = Pxraf::UseHandle(handle)) {
    sampled->TakeSample();
    // The rows are taken right after the sample, before the columns are asked for, and are
    // discarded if the table turns out not to be ready.
    std::vector<std::string> rows = PxrafInternals::takeRows(sampled);
    // A table known before its description is built (an agent's first seconds) has no
    // columns to answer with yet: that is not an empty table.
    ColumnInfo first{};
    if (sampled->GetColumnInfo(&first, 0) == RAF_STATUS_NOT_READY)
      error = "the table <" + spec.application + "> <" + spec.table +
              "> is not ready yet: its definition comes once a data provider puts a source of its application online";
    else
      *lines = SampleLines(sampled, rows);
    // Pairs with the successful UseHandle and comes before CloseRequest, which is reached on both
    // branches.
    sampled->Drop();
  } else {
    error = "the request ended before its sample";
  }
  CloseRequest(handle);
  return error;
}

std::string actionLines(const std::vector<std::string>& fields, std::vector<std::string>* lines) {
  if (!SubnodeOnline(fields[0])) return "unknown subnode <" + fields[0] + ">";
  // The outcome has three cases: not run, no callback registered, or a returned value. That value
  // is answered as OK with one line, even when it stands for a failure of the command.
  CommandOutcome outcome = FirePolicyCommand({fields[0]}, fields[1]);
  if (!outcome.ran) return "the framework is shutting down";
  if (outcome.returned == RAF_STATUS_NO_CALLBACK) return "no command callback is registered";
  lines->push_back(std::to_string(outcome.returned));
  return "";
}

}  // namespace

std::string OkAnswer(const std::vector<std::string>& lines) {
  // The count tells the client how many lines to read, so no line may hold a line feed of its own.
  // A sample's header line counts too: three rows give "OK", a tab and 4.
  std::string answer = "OK\t" + std::to_string(lines.size()) + "\n";
  for (const std::string& line : lines) answer += line + "\n";
  return answer;
}

// The text may repeat parts of the request, so it is made printable to stay on one line.
std::string ErrorAnswer(const std::string& error) { return "ERROR\t" + PrintableText(error) + "\n"; }

std::string AnswerPortRequest(const PortRequest& request) {
  std::vector<std::string> lines;
  std::string error;
  switch (request.kind) {
    case PortRequest::kSubnodes: subnodeLines(&lines); break;
    case PortRequest::kTables: tableLines(&lines); break;
    case PortRequest::kSample: error = sampleLines(request, &lines); break;
    case PortRequest::kAction: error = actionLines(request.fields, &lines); break;
    case PortRequest::kInvalid: error = request.error; break;
  }
  return error.empty() ? OkAnswer(lines) : ErrorAnswer(error);
}

}  // namespace raf
