// The files that a data provider reads as its own settings: a peer elsewhere on the
// network may not have one of them loaded as a managed node list, which would resolve,
// poll and log every name in it (the community file's communities among them).
#pragma once

#include <string>

namespace zevp {

// True when a file name of the work directory is one of the data provider's settings
// files, named as its settings name it or by the default that applies when they do
// not, or such a file's copy in the making (the name followed by ".new").
bool NamesOwnSettingsFile(const std::string& name);

}  // namespace zevp
