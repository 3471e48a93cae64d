// Why a data provider of a type, started in this process, ended before it served:
// noted where its start fails, read by the program that started it once its thread
// has ended (ZEVP_StartFailure), which then says so and ends with a failure status.
#pragma once

#include <cstdint>
#include <string>

struct DPAB;

namespace zevp {

// A new start of the type forgets the reason of the one before.
void ClearStartFailure(int32_t dpType);
// The first reason noted since the start began stays: it names the cause, the ones
// after it only the consequence.
void NoteStartFailure(int32_t dpType, const std::string& reason);

// The reason of a start whose failure its trace tells: for the paths that have no
// words of their own (a thread or storage that could not be had).
std::string TracedStartFailure(int32_t dpType);

// The start of the anchor's data provider failed: its reason, the traced one when
// none was noted, unless a shut-down request ended the start (no failure then).
void NoteFailedStart(const DPAB* anchor);

}  // namespace zevp
