// How every program reads a setting whose value is one of a few words (a transport, a
// type's name, a code): the blanks around the word are no part of it and its case does
// not count, so that "i", " I" and "I " are one word; a setting of blanks only is as
// though it were unset, as an empty one is (setting_text.h). A value that is none of
// the setting's words is refused, naming the setting (NoWordReason), never taken for
// the default.
// Header only, like setting_text.h: the daemons and the client library that link
// nothing but the system's libraries share it.
#pragma once

#include <cctype>
#include <string>

#include "zev/shown_text.h"

namespace zev {

// The blanks that may stand around a word: spaces, tabs and line ends (a value written
// on Windows, or with a newline from a file).
constexpr char kWordBlanks[] = " \t\n\v\f\r";

// The word of a setting's text, without the blanks around it and upper-cased; empty
// when the text is null, empty or blanks only.
inline std::string SettingWord(const char* text) {
  if (text == nullptr) return std::string();
  std::string word(text);
  const size_t first = word.find_first_not_of(kWordBlanks);
  if (first == std::string::npos) return std::string();
  word = word.substr(first, word.find_last_not_of(kWordBlanks) - first + 1);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

// The first letter of a setting's word, by which a transport setting is told ('I',
// 'R'); '\0' when the setting has no word.
inline char SettingWordLetter(const char* text) {
  const std::string word = SettingWord(text);
  return word.empty() ? '\0' : word[0];
}

// Why a setting's value is none of its words: the setting, its value as given (cut,
// and with its control bytes shown), what it names, and what to do.
inline std::string NoWordReason(const std::string& setting, const char* text, const std::string& names,
                                const std::string& remedy) {
  return setting + " <" + ShownSetting(text) + "> names no " + names + ": " + remedy;
}

}  // namespace zev
