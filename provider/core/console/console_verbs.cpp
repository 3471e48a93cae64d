/*
 * Cuts a command's text into verb and argument, and finds the verb's number by its place in
 * ConCommandString.
 */
#include "console_verbs.h"

#include <cctype>
#include <cstring>

int32_t ZEVP_ValidateConsoleCommand(char* verb) {
  if (verb == nullptr) return ZEVP_VERB_UNKNOWN;
  for (char* letter = verb; *letter != '\0'; ++letter)
    *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*letter)));
  // The position found is the verb's number, so the table must keep the order of ZEVP_ConsoleVerb:
  // "show" becomes "SHOW", found at 5, ZEVP_VERB_SHOW.
  for (int32_t index = 0; index < ZEVP_CONSOLE_VERB_COUNT; ++index)
    if (std::strcmp(verb, ConCommandString[index]) == 0) return index;
  return ZEVP_VERB_UNKNOWN;
}

namespace zevp {

namespace {

// The word that begins at or after `from`, and where the text after it begins.
std::string NextWord(const std::string& text, size_t* from) {
  size_t start = text.find_first_not_of(' ', *from);
  if (start == std::string::npos) {
    *from = text.size();
    return std::string();
  }
  size_t end = text.find(' ', start);
  // In "show  abc" the first word ends at 4; the next call starts there, skips to 6 and ends at 9,
  // the text's size.
  if (end == std::string::npos) end = text.size();
  *from = end;
  return text.substr(start, end - start);
}

}  // namespace

ConsoleCommandText SplitConsoleCommand(const char* text) {
  std::string command = text != nullptr ? text : "";
  size_t at = 0;
  ConsoleCommandText split;
  split.verb = NextWord(command, &at);
  split.argument = NextWord(command, &at);
  return split;
}

int32_t ConsoleVerbIndex(const std::string& verb) {
  // The lookup upper-cases its text in place, so it gets a copy.
  std::string copy = verb;
  return ZEVP_ValidateConsoleCommand(copy.data());
}

bool ServedConsoleVerb(int32_t index) {
  // The upper bound, 14, also keeps out ZEVP_VERB_UNKNOWN, 17.
  return index >= ZEVP_VERB_GETPORT && index <= ZEVP_VERB_LOADLIST && index != ZEVP_VERB_SET;
}

}  // namespace zevp
