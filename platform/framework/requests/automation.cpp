// Automation commands: the capsule and its way through the command callback.
#include <cstring>

#include "internal/identity.h"
#include "internal/pxraf_state.h"
#include "trc1.h"

TRC_UNIT();

// A null command is stored as an empty string. The copy can still be null when strdup finds no
// storage, which ExecuteCommand tests before it calls the callback.
PxrafAutomationCapsule::PxrafAutomationCapsule(Pxraf* request, const char* command, int dataRowNum)
    : request_(request), command_(strdup(command != nullptr ? command : "")), dataRowNum_(dataRowNum) {}

PxrafAutomationCapsule::~PxrafAutomationCapsule() { free(command_); }

char* PxrafAutomationCapsule::Command() { return command_; }

Pxraf* PxrafAutomationCapsule::Request() { return request_; }

int PxrafAutomationCapsule::DataRowNum() { return dataRowNum_; }

void PxrafAutomationCapsule::SetResults(int result) { results_ = result; }

int PxrafAutomationCapsule::Results() { return results_; }

bool PxrafAutomationCapsule::Finished() { return finished_; }

int Pxraf::ExecuteCommand(char* command, int dataRowNum, char* pattern) {
  std::string chosen = pattern != nullptr ? pattern : "*";
  RAF_CommandCallback callback = raf::CallbackFor(chosen);
  if (callback == nullptr) {
    TRC(TRC_ERROR, "Error: no command callback registered under <%s>", chosen.c_str());
    return RAF_STATUS_NO_CALLBACK;
  }
  // The capsule lives in this stack frame, so the callback must not keep the pointer after it
  // returns.
  PxrafAutomationCapsule capsule(this, command, dataRowNum);
  if (capsule.Command() == nullptr) return RAF_STATUS_NO_STORAGE;
  int returned = callback(&capsule);
  // Copied out before the capsule is destroyed. The callback's return value is separate from both:
  // finished stays false unless FinishedAutomationCommand was called with the capsule.
  state_->commandResults = capsule.Results();
  state_->commandFinished = capsule.Finished();
  return returned;
}

void Pxraf::FinishedAutomationCommand(PxrafAutomationCapsule* capsule) {
  if (capsule == nullptr) return;
  // Set before CommandCompleted, so that an override already sees Finished() as true.
  capsule->finished_ = true;
  CommandCompleted(capsule);
}

void Pxraf::CommandCompleted(PxrafAutomationCapsule* capsule) {
  TRC(TRC_DETAIL, "Command <%s> of request %u completed with result %d", capsule->Command(), Handle(),
      capsule->Results());
}
