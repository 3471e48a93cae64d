// Waiting in a test for something other threads or processes bring about.
#pragma once

#include <functional>

// Polls the condition every 10 ms until it holds or waitMs have passed; its last result.
bool Eventually(const std::function<bool()>& condition, int waitMs);

// The guard of a wait for a state that a quiet run reaches within a second or two:
// far above what a busy machine takes under the sanitizers, since it only ends a hang.
constexpr int kStateWaitMs = 30000;
// The same, for the settings and calls that take whole seconds.
constexpr int kStateWaitSeconds = kStateWaitMs / 1000;
