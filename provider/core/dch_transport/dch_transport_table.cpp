/*
 * Turns the transport setting into a letter and the letter into an operation table, with TCP/IP as
 * the fallback for whatever is not R. Whether the setting is acceptable is answered separately, as
 * text.
 */
#include "dch_transport_table.h"

#include "dch_tcp_transport.h"
#include "zev/setting_word.h"
#include "zev0/env.h"

const DCHtransportTable TCPIP_DSFT = {ZEVP_TCPIP_WaitDCHcomeOnline, ZEVP_TCPIP_HandleDCHdisconnect,
                                      ZEVP_TCPIP_DCHreceive, ZEVP_TCPIP_DCHsend};
const DCHtransportTable RPC_DSFT = {nullptr, nullptr, nullptr, nullptr};

char ZEVP_ValidateTransportType(const char* value) { return zev::SettingWordLetter(value) == 'R' ? 'R' : 'I'; }

const DCHtransportTable* ZEVP_TransportTableOf(char transportLetter) {
  return transportLetter == 'R' ? &RPC_DSFT : &TCPIP_DSFT;
}

// An empty result means no objection. Another letter, which ZEVP_ValidateTransportType() turns
// into 'I', is refused here, and so is R although it has a table.
std::string zevp::TransportSettingRefusal() {
  const char* value = ZEV0_GetEnv("ZEVP_DP_TRANSPORT", nullptr);
  const char letter = zev::SettingWordLetter(value);
  if (letter == '\0' || letter == 'I') return std::string();
  constexpr char kRemedy[] = "leave it unset, or set I (TCP/IP)";
  if (letter == 'R')
    return "ZEVP_DP_TRANSPORT=" + zev::ShownSetting(value) + " asks for the RPC transport, which is not supported: " +
           kRemedy;
  return zev::NoWordReason("ZEVP_DP_TRANSPORT", value, "DCH transport", kRemedy);
}
