// The transport letter of ZEVP_DP_TRANSPORT, which both the DCH link and the
// console program go by.
#pragma once

#include <string>

// The transport letter of a ZEVP_DP_TRANSPORT value: the first letter of its word
// (zev/setting_word.h: blanks around it dropped, upper-cased) when that is 'I' or 'R',
// else 'I' (also for a missing, empty or blank value).
char ZEVP_ValidateTransportType(const char* value);

namespace zevp {

// Why ZEVP_DP_TRANSPORT (ZEV0_GetEnv) cannot be used, which a program that reads it
// at its start gives for not starting: RPC, which is not supported, or a word that
// is no transport's (taken for TCP/IP, it would hide a mistyped setting); empty when
// it is unset or names TCP/IP.
std::string TransportSettingRefusal();

}  // namespace zevp
