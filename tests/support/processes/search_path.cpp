/*
 * Builds a PATH value that puts one directory ahead of the rest.
 */
#include "search_path.h"

#include <cstdlib>

std::string PathWith(const std::string& directory) {
  const char* inherited = std::getenv("PATH");
  return directory + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
}
