// The command search path of the programs a test runs.
#pragma once

#include <string>

// The directory first, then the path the test inherited (or /usr/bin:/bin when it has
// none): the test's own commands are found before the system's.
std::string PathWith(const std::string& directory);
