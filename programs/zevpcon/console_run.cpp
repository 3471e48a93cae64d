/*
 * Carries one operator command from the arguments or input to its end. RunConsole reads the
 * command first and finishes VALIDATE and UNPACK locally, before a socket is opened. Other
 * commands need the transport to find data providers, then a choice among several of them and, for
 * a shutdown that is not immediate, a confirmation; only then does the exchange loop start.
 * ArgumentMisuse is a separate check of the arguments that prompts for nothing and sends nothing.
 */
#include "console_run.h"

#include <cctype>

#include "command_words.h"
#include "console_dialogue.h"
#include "console_input.h"
#include "target_choice.h"
#include "trc1.h"
#include "zev/program_usage.h"
#include "zev/start_refusal.h"
#include "zevp/console.h"
#include "zevp/console_verbs.h"
#include "zevp/metafile_unpack.h"
#include "zevp/metafile_validation.h"

namespace zevpcon {

namespace {

constexpr int kInputAccepted = 1;
constexpr int kNotActive = 5;
constexpr int kConfirmShutdown = 30;
constexpr int kShutdownCancelled = 31;

bool BeginsWith(const std::string& text, char letter) {
  // Only the text is raised to upper case, so the letter passed must be a capital. The cast keeps
  // characters above 127 from reaching toupper as negative values.
  return !text.empty() && std::toupper(static_cast<unsigned char>(text[0])) == letter;
}

}  // namespace

const char kConsoleUsage[] =
    "Usage:\n"
    "       zevpcon Delete   [metafile name | application name]\n"
    "               Import   [metafile name | application name]\n"
    "               Refresh  [metafile name | application name]\n"
    "               Show     [metafile name | application name]\n"
    "               Unpack   [metafile name]\n"
    "               Validate [metafile name]\n"
    "               List\n"
    "               LoadComm\n"
    "               LoadName\n"
    "               LoadList [List file name]\n"
    "               Trapcnfg\n"
    "               Set       Target DP name\n"
    "               SHUTdown [Immed]\n";

std::string ArgumentMisuse(const std::vector<std::string>& arguments) {
  // Without arguments the console asks; '?' asks for the usage.
  if (arguments.empty() || (!arguments[0].empty() && arguments[0][0] == '?')) return std::string();
  if (arguments.size() > 2) return "unknown argument <" + arguments[2] + ">";
  const std::string& first = arguments[0];
  size_t start = first.find_first_not_of(" \t");
  std::string word;
  // When no blank follows the word, npos - start is still longer than the text, and substr stops
  // at its end.
  if (start != std::string::npos) word = first.substr(start, first.find_first_of(" \t", start) - start);
  int32_t code = MatchCommandWord(word);
  if (code < 0 || DialogueOnlyCommand(code)) return "unknown command <" + first + ">";
  return std::string();
}

int RunConsole(const std::vector<std::string>& arguments, FILE* input, ConsoleTransport* transport) {
  if (!arguments.empty() && !arguments[0].empty() && arguments[0][0] == '?') return zev::ShowUsage(kConsoleUsage);
  ConsoleCommand command;
  if (!ReadCompleteCommand(arguments, input, &command, &transport->targetHost)) return 0;
  ZEVP_ShowConsoleMessage(kInputAccepted, nullptr);
  if (command.code == ZEVP_VERB_VALIDATE) return ZEVP_ValidateMetaFile(command.parameter.c_str());
  if (command.code == ZEVP_VERB_UNPACK) return ZEVP_UnpackMetafileToText(command.parameter.c_str());

  if (!InitializeConsoleTransportInterface(transport)) {
    // The failure text is set only for a cause on this host; an unresolved target or a search
    // without answers leaves it empty and shows message 5.
    if (!transport->failure.empty()) return zev::RefuseStart("zevpcon", "%s", transport->failure.c_str());
    ZEVP_ShowConsoleMessage(kNotActive, TargetHostName(*transport).c_str());
    return 0;
  }
  // Past the last check that may refuse the start (an unheld end writes them all the same).
  TRC1_ReleaseStartLines();
  const bool shutdown = command.code == ZEVP_VERB_SHUTDOWN;
  if (shutdown && BeginsWith(command.parameter, 'I')) {
    transport->selected = 0;  // every data provider, unasked
  } else {
    // With a single data provider nothing is asked, since the initialization has already selected
    // number 1.
    if (transport->found.size() > 1 && !SetTargetDP(transport, command.code, input)) return 0;
    if (shutdown) {
      ZEVP_ShowConsoleMessage(kConfirmShutdown, nullptr);
      std::string answer;
      if (!RetrieveConsoleInput(input, &answer)) return 0;
      // Any answer not starting with y or Y cancels, even " yes" with a leading blank; an empty
      // line never gets here because it is read again.
      if (!BeginsWith(answer, 'Y')) {
        ZEVP_ShowConsoleMessage(kShutdownCancelled, nullptr);
        return 0;
      }
    }
  }
  RunExchangeLoop(transport, command, input);
  return 0;
}

}  // namespace zevpcon
