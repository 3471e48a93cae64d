/*
 * Wraps regular expression matching and literal searches that resume after each hit.
 */
#include "text_patterns.h"

#include <regex>

bool MatchesPattern(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

bool ContainsPattern(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

std::string ReplacedEverywhere(std::string text, const std::string& marker, const std::string& replacement) {
  // An empty marker is found at every position, so the loop would never end.
  if (marker.empty()) return text;
  // Resuming behind the replacement keeps "a" to "aa" from matching its own result.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + replacement.size()))
    text.replace(at, marker.size(), replacement);
  return text;
}

size_t OccurrencesOf(const std::string& text, const std::string& part) {
  if (part.empty()) return 0;
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}
