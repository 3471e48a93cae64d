// The batch program's command line: options of a dash and one letter, either case,
// a value being the next argument unless that begins with '-'.
#pragma once

#include <string>
#include <vector>

namespace zevb350 {

struct BatchOptions {
  std::string environmentFile = "ZEVENV";  // -E
  std::string outputFile;                  // -F, empty when not given
  std::string metafile;                    // -M, empty when not given
  std::string unknownArgument;             // the first it does not take, empty when none
};

// The options of the arguments (the program's name left out), traced. -S and -A
// set their switches at once; an option given twice takes its last value. The first
// other letter, or word that is no option's value, is kept as the unknown argument.
BatchOptions ParseBatchOptions(const std::vector<std::string>& arguments);

}  // namespace zevb350
