/*
 * Runs a console command for an action and turns its final console status into the action's status
 * and text. RunCommand refuses what it can judge itself, then Deliver hands a copy of the command
 * to the console service through the anchor's communication area. The outcome comes back through a
 * shared waiter, which the worker polls, and ResultOf picks the message for it. Both waits poll
 * instead of blocking, so that a shut-down can end them.
 */
#include "console_action.h"

#include <cstring>
#include <memory>

#include "action_entry.h"
#include "bsv1.h"
#include "console_area.h"
#include "console_commands.h"
#include "console_messages.h"
#include "console_verbs.h"
#include "dp_anchor.h"
#include "process_entry.h"
#include "shutdown_request.h"
#include "trc1.h"
#include "zev/shown_text.h"
#include "zev0/storage.h"
#include "zev0/text.h"

TRC_UNIT();

namespace zevp {

namespace {

// The longest a finished command or a shut-down goes unnoticed by a waiting worker is about this
// long.
constexpr unsigned kPollSeconds = 1;
// The action's result buffer holds 256 bytes with its terminator.
constexpr size_t kResultTextMax = 255;
constexpr char kParameterMissing[] = "Required input parameter file name not specified";

ConsoleActionOutcome Outcome(int32_t status, int message, const char* insert = nullptr) {
  return ConsoleActionOutcome{status, ConsoleMessageText(message, insert)};
}

ConsoleActionOutcome NotProcessed() { return Outcome(-1, ZEVP_CMSG_NOT_PROCESSED); }

// These verbs are refused without an argument before anything is handed over; the other verbs go
// to the service with or without one.
bool NeedsFileName(int32_t verb) {
  return verb == ZEVP_VERB_DELETE || verb == ZEVP_VERB_IMPORT || verb == ZEVP_VERB_REFRESH ||
         verb == ZEVP_VERB_LOADLIST;
}

// The command's copy for the service: a whole command buffer, the text cut to fit.
char* CommandBuffer(const char* commandText) {
  auto* buffer = static_cast<char*>(ZEV0_GetStorage(ZEVP_CONSOLE_BUFFER_SIZE));
  if (buffer == nullptr) return nullptr;
  std::memset(buffer, 0, ZEVP_CONSOLE_BUFFER_SIZE);
  // Copies at most 1599 bytes into the zeroed buffer, so the text is terminated even when it is
  // cut.
  std::strncpy(buffer, commandText, ZEVP_CONSOLE_BUFFER_SIZE - 1);
  return buffer;
}

// The waits end when the data provider is shut down, or its shut-down tells the
// calling thread (an action worker) to end: the console may be carrying out the
// SHUTDOWN that waits for this thread.
bool ShuttingDown(const DPAB* anchor, const ProcessEntry* own) {
  // The entry is null on a thread that ZEVP_CreateProcess did not make; then only the anchor's
  // request counts.
  return ShutdownRequested(anchor) || (own != nullptr && own->terminationFlag != 0);
}

// Hands the command over once no other is in progress; false (the command not
// handed over) at shut-down.
bool Deliver(DPAB* anchor, const ProcessEntry* own, const char* commandText,
             const std::shared_ptr<ConsoleCommandWaiter>& waiter) {
  char* buffer = CommandBuffer(commandText);
  if (buffer == nullptr) return false;
  // An all-zero client address marks the command as coming from an action, with no datagram sender
  // to answer.
  const sockaddr_in nobody{};
  for (;;) {
    // Tested before each attempt, so no command is handed over once the shut-down has been seen.
    if (ShuttingDown(anchor, own)) break;
    Console_Communication_Area* area = anchor->consoleArea;
    // The area is null until the service has made it. The status test is only a quick look without
    // the mutex; DeliverConsoleCommand repeats it under the mutex, and when another deliverer was
    // faster it returns false and the same buffer is tried again.
    if (area != nullptr && area->commandStatus != ZEVP_CONSOLE_IN_PROGRESS &&
        DeliverConsoleCommand(area, buffer, anchor->dpType, nobody, waiter)) {
      TRC(TRC_DETAIL, ">>>>>Signal console command task for processing action command");
      return true;
    }
    BSV1_Sleep(kPollSeconds);
  }
  // Reached only when the buffer was not handed over; after a delivery it belongs to the service
  // and must not be freed here.
  ZEV0_FreeStorage(&buffer);
  return false;
}

// The action's result by verb and final console status.
ConsoleActionOutcome ResultOf(int32_t verb, int32_t status, const std::string& parameter) {
  struct Text {
    int32_t verb;
    int32_t status;
    int message;
  };
  static const Text kTexts[] = {
      {ZEVP_VERB_DELETE, ZEVP_CONSOLE_DONE, ZEVP_CMSG_DELETE_DONE},
      {ZEVP_VERB_DELETE, ZEVP_CONSOLE_NOT_DEFINED, ZEVP_CMSG_DELETE_NOT_DEFINED},
      {ZEVP_VERB_IMPORT, ZEVP_CONSOLE_DEFINITION_ERROR, ZEVP_CMSG_IMPORT_DEFINITION_ERROR},
      {ZEVP_VERB_IMPORT, ZEVP_CONSOLE_KNOWN_TO_AGENT, ZEVP_CMSG_KNOWN_TO_AGENT},
      {ZEVP_VERB_IMPORT, ZEVP_CONSOLE_NOT_FOUND, ZEVP_CMSG_METAFILE_NOT_FOUND},
      {ZEVP_VERB_IMPORT, ZEVP_CONSOLE_SNMP_DEFINITION, ZEVP_CMSG_SNMP_DEFINITION},
      {ZEVP_VERB_REFRESH, ZEVP_CONSOLE_DONE, ZEVP_CMSG_REFRESH_DONE},
      {ZEVP_VERB_REFRESH, ZEVP_CONSOLE_NOT_DEFINED, ZEVP_CMSG_REFRESH_NOT_DEFINED},
      {ZEVP_VERB_REFRESH, ZEVP_CONSOLE_DEFINITION_ERROR, ZEVP_CMSG_REFRESH_SPECIFICATION_ERROR},
      {ZEVP_VERB_REFRESH, ZEVP_CONSOLE_KNOWN_TO_AGENT, ZEVP_CMSG_KNOWN_TO_AGENT},
      {ZEVP_VERB_REFRESH, ZEVP_CONSOLE_NOT_FOUND, ZEVP_CMSG_METAFILE_NOT_FOUND},
      {ZEVP_VERB_REFRESH, ZEVP_CONSOLE_SNMP_DEFINITION, ZEVP_CMSG_SNMP_DEFINITION},
      {ZEVP_VERB_TRAPCNFG, ZEVP_CONSOLE_DONE, ZEVP_CMSG_TRAPS_DONE},
      {ZEVP_VERB_TRAPCNFG, ZEVP_CONSOLE_NOT_SERVED, ZEVP_CMSG_TRAPS_REJECTED},
      {ZEVP_VERB_LOADCOMM, ZEVP_CONSOLE_DONE, ZEVP_CMSG_COMMUNITY_DONE},
      {ZEVP_VERB_LOADCOMM, ZEVP_CONSOLE_NOT_SERVED, ZEVP_CMSG_COMMUNITY_REJECTED},
      {ZEVP_VERB_LOADNAME, ZEVP_CONSOLE_DONE, ZEVP_CMSG_NETWORK_NAME_DONE},
      {ZEVP_VERB_LOADNAME, ZEVP_CONSOLE_NOT_SERVED, ZEVP_CMSG_NETWORK_NAME_REJECTED},
      {ZEVP_VERB_LOADLIST, ZEVP_CONSOLE_DONE, ZEVP_CMSG_NODE_LIST_DONE},
      {ZEVP_VERB_LOADLIST, ZEVP_CONSOLE_NOT_SERVED, ZEVP_CMSG_NODE_LIST_REJECTED},
      {ZEVP_VERB_LOADLIST, ZEVP_CONSOLE_LIST_FAILED, ZEVP_CMSG_NODE_LIST_NOT_FOUND},
  };
  // A final status above 0 is no failure of the action: the text tells it.
  ConsoleActionOutcome outcome{status > 0 ? 0 : status, std::string()};
  // Kept out of the table because this message takes the file name as its insert.
  if (verb == ZEVP_VERB_IMPORT && status == ZEVP_CONSOLE_DONE) {
    outcome.text = ConsoleMessageText(ZEVP_CMSG_IMPORT_DONE, parameter.c_str());
    return outcome;
  }
  // Each verb and status pair stands in the table once, so at most one row matches. REFRESH with
  // status 8 gives status 0 and the metafile-not-found text; a pair without a row leaves the text
  // empty.
  for (const Text& text : kTexts)
    if (text.verb == verb && text.status == status) outcome.text = ConsoleMessageText(text.message, nullptr);
  return outcome;
}

ConsoleActionOutcome RunCommand(DPAB* anchor, const char* commandText) {
  ConsoleCommandText command = SplitConsoleCommand(commandText);
  if (command.argument.empty()) {
    TRC(TRC_DETAIL, "Processing console command %s No parameter", zev::ShownText(command.verb).c_str());
  } else {
    TRC(TRC_DETAIL, "Processing console command %s Parameter %s", zev::ShownText(command.verb).c_str(),
        zev::ShownText(command.argument).c_str());
  }
  int32_t verb = ConsoleVerbIndex(command.verb);
  // SHOW and LIST are known verbs but are refused here like an unknown one.
  if (verb == ZEVP_VERB_UNKNOWN || verb == ZEVP_VERB_SHOW || verb == ZEVP_VERB_LIST) {
    TRC(TRC_ERROR, "*****TakeAction console command not supported or invalid %d", verb);
    return Outcome(-1, ZEVP_CMSG_INVALID_COMMAND);
  }
  if (NeedsFileName(verb) && command.argument.empty()) {
    TRC(TRC_ERROR, "*****TakeAction console command parameter file not specified");
    return ConsoleActionOutcome{-1, kParameterMissing};
  }
  if (verb == ZEVP_VERB_DELETE || verb == ZEVP_VERB_IMPORT || verb == ZEVP_VERB_REFRESH) {
    // Only a check at this moment, since the pointer is not kept. The application can still go
    // before the service runs the command, which is why the table also has not-defined rows for
    // DELETE and REFRESH.
    bool loaded = LookUpConsoleApplication(anchor, command.argument) != nullptr;
    if (verb == ZEVP_VERB_IMPORT && loaded) {
      TRC(TRC_DETAIL, "Import request application already defined");
      return Outcome(0, ZEVP_CMSG_ALREADY_DEFINED, command.argument.c_str());
    }
    if (verb != ZEVP_VERB_IMPORT && !loaded) {
      TRC(TRC_DETAIL, "Delete or Refresh request file not defined");
      return Outcome(0, verb == ZEVP_VERB_DELETE ? ZEVP_CMSG_DELETE_NOT_DEFINED : ZEVP_CMSG_REFRESH_NOT_DEFINED);
    }
  }

  // Looked up once, before the waits, because the search takes the process-list lock; the caller
  // must therefore hold no entry's mutex. The polls then read only the atomic flag.
  const ProcessEntry* own = ZEVP_LocateOwnProcessEntry(anchor);
  // Shared with the service, which can still store a status here after this thread has given up
  // and returned.
  auto waiter = std::make_shared<ConsoleCommandWaiter>();
  // Covers a shut-down during the wait and a command buffer that could not be had; both give -1.
  if (!Deliver(anchor, own, commandText, waiter)) return NotProcessed();
  // The service shuts the data provider down, this worker among its threads.
  if (verb == ZEVP_VERB_SHUTDOWN) return Outcome(0, ZEVP_CMSG_SHUTDOWN_DONE);
  // The waiter starts at 99, in progress, so the loop holds from the hand-over until the service
  // stores a final status.
  while (waiter->status == ZEVP_CONSOLE_IN_PROGRESS) {
    if (ShuttingDown(anchor, own)) return NotProcessed();
    BSV1_Sleep(kPollSeconds);
  }
  TRC(TRC_DETAIL, "Console command return status %d", waiter->status.load());
  return ResultOf(verb, waiter->status, command.argument);
}

}  // namespace

ConsoleActionOutcome RunConsoleCommandFromAction(DPAB* anchor, const char* commandText) {
  ConsoleActionOutcome outcome = RunCommand(anchor, commandText);
  // A long parameter in the text must not carry it past the result's buffer.
  if (outcome.text.size() > kResultTextMax) outcome.text.resize(kResultTextMax);
  return outcome;
}

}  // namespace zevp

void ZEVP_ScheduleRunConsoleCommand(DPAB* anchor, ActionEntry* action) {
  // A missing parameter becomes an empty command, so the code below never handles a null text.
  const char* command = action->ActionParm != nullptr ? action->ActionParm : "";
  zevp::ConsoleActionOutcome outcome = zevp::RunConsoleCommandFromAction(anchor, command);
  action->ActionStatus = outcome.status;
  ZEVP_SetActionResult(action, outcome.text.c_str());
  // Taken after the cut to 255 characters, and without the terminator.
  action->ResultLength = static_cast<int32_t>(outcome.text.size());
}
