// zevpendi [Application-Name Attribute-Group-Name]: ends the input session that
// ./ZEVPINIT records for the application and group, or its only one.
#include <cstdio>

#include "api_tool.h"
#include "records.h"

namespace {

const api_tool::Usage kUsage = {"zevpendi", "Usage: zevpendi Application-Name Attribute-Group-Nmae\n", 1, 2};

}  // namespace

int main(int argc, char** argv) {
  // A negative result means that the arguments call for no usage answer; any other is the exit
  // code.
  int answered = api_tool::AnswerUsage(kUsage, argc, argv);
  if (answered >= 0) return answered;
  constexpr int kOneNameMissing = 3;
  constexpr int kAmbiguous = 56;
  constexpr int kNotActive = 57;
  // One name alone neither identifies a session nor asks for the only one.
  if (argc == 2) return api_tool::RefuseMissing(kUsage, kOneNameMissing);
  int status = 0;
  APIhandle* handle = dp_AllocateHandle(&status);
  if (handle == nullptr) return api_tool::EndWithMessage(status);
  const bool named = argc > 2;
  const std::string appID = named ? api_tool::AppID(argv[1], argv[2]) : std::string();
  dp_GetCommandEnvironment(handle, named ? appID.c_str() : nullptr, nullptr);
  // A key still 0 after the look-up means that no session was had from it. The recorded session is
  // cleared only once dp_EndInput succeeds, so a failed end leaves the record in place.
  if (handle->sessionKey == 0)
    status = named ? kNotActive : kAmbiguous;
  else if (dp_EndInput(handle, &status))
    dp_ClearCommandEnvironment(handle);
  dp_FreeHandle(handle, nullptr);
  return api_tool::EndWithMessage(status);
}
