// What the agent needs of its limit of open files, counted before it opens anything: a
// start that cannot have it is refused at once, where one that ran out half-way would
// end in whatever its last open failed for, or serve with no descriptor left.
#pragma once

#include <string>

// Empty when the hard limit of open files, which the agent takes, leaves it room for its
// start, its DCH pool and its work; else why its start is refused.
std::string agentDescriptorShortage();
