// zevpshow status-code: prints the message of a status code.
#include <cctype>

#include "api_tool.h"

namespace {

constexpr int kNoMessageId = 20;
constexpr int kInvalidCode = 100;
// A first argument that begins with '?' is a code that is none: its message is shown.
const api_tool::Usage kUsage = {"zevpshow", "Usage: zevpshow status-code\n", api_tool::kNotAsked, 1};

// The decimal number the argument begins with; a number past the catalogue reads as
// its last entry, however many digits it has.
int CodeOf(const char* argument) {
  if (!std::isdigit(static_cast<unsigned char>(argument[0]))) return kInvalidCode;
  int code = 0;
  for (const char* digit = argument; std::isdigit(static_cast<unsigned char>(*digit)); ++digit) {
    code = code * 10 + (*digit - '0');
    if (code > kInvalidCode) return kInvalidCode;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = api_tool::AnswerUsage(kUsage, argc, argv);
  if (answered >= 0) return answered;
  if (argc < 2) return api_tool::RefuseMissing(kUsage, kNoMessageId);
  dp_ShowMessage(CodeOf(argv[1]), nullptr, 0);
  return 0;
}
