// zevpping: asks the API data provider whether it runs; the exit code is the status.
#include <cstdio>

#include "api_tool.h"

int main(int argc, char** argv) {
  int answered = api_tool::AnswerUsage({"zevpping", "Usage: zevpping   no parameter required\n", 0, 0}, argc, argv);
  if (answered >= 0) return answered;
  constexpr int kPingSuccessful = 21;
  int status = 0;
  dp_Ping(&status);
  dp_ShowMessage(status == 0 ? kPingSuccessful : status, nullptr, 0);
  return status;
}
