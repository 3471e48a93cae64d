/*
 * Works out port numbers from environment variables, the product specification and built-in
 * standards, and explains in words why a setting yields none. PortSettingOf is the common step:
 * port 0 in its result means no usable port, and refusal is filled when a given text was the
 * cause. The product specification has to be initialized first, otherwise its items read as
 * absent.
 */
#include "zev0/port_settings.h"

#include <cstdlib>

#include "trc1.h"
#include "zev/port_number.h"
#include "zev0/env.h"
#include "zev0/prodspec.h"

TRC_UNIT();

namespace zev0 {

namespace {

constexpr int kDefaultDCHport = 1919;

bool IsPort(long port) { return port >= 1 && port <= 65535; }

}  // namespace

// An absent item counts as offset 0, and so does text that does not start with a number.
int ProductPortOffset() {
  const char* offset = ZEV0_QueryProductSpec(ZEV2_DP_PORT_OFFSET);
  return offset != nullptr ? std::atoi(offset) : 0;
}

PortSetting PortSettingOf(const char* name, const char* text, int standard) {
  PortSetting setting;
  setting.port = static_cast<uint16_t>(zev::PortSettingFrom(text, IsPort(standard) ? standard : 0));
  if (setting.port == 0 && zev::SettingGiven(text)) setting.refusal = zev::NoPortReason(name, text);
  return setting;
}

PortSetting ReadPortSetting(const char* variable, int standard) {
  return PortSettingOf(variable, ZEV0_GetEnv(variable, nullptr), standard);
}

PortSetting ReadOffsetPortSetting(const char* variable, int base) {
  // A base of 1919 with offset 10 makes 1929 the standard, while 65530 with offset 10 gives 65540,
  // which is passed on as 0, meaning no standard.
  const int offset = ProductPortOffset();
  // Beyond the port numbers the standard port would wrap to another, or to any.
  const long standard = static_cast<long>(base) + offset;
  PortSetting setting = ReadPortSetting(variable, IsPort(standard) ? static_cast<int>(standard) : 0);
  // An empty refusal here means the variable was not given, so the offset is to blame; a bad given
  // text already has its own reason.
  if (setting.port == 0 && setting.refusal.empty())
    setting.refusal = std::string(variable) + " is unset, and " + std::to_string(base) +
                      " plus the product specification's DP_PORT_OFFSET " + std::to_string(offset) +
                      " names no port (1 to 65535): set it, or mend the offset";
  return setting;
}

// A given text decides alone: if it is refused, the result is the refusal and not the
// specification's port.
PortSetting DCHportSetting(const char* text) {
  if (zev::SettingGiven(text)) return PortSettingOf("ZEVA_DCH_PORT", text, 0);
  const char* item = ZEV0_QueryProductSpec(ZEV2_DCH_PORT_NUMBER);
  PortSetting setting = PortSettingOf("the product specification's DCH_PORT_NUMBER", item, kDefaultDCHport);
  if (!setting.refusal.empty()) setting.refusal += "; ZEVA_DCH_PORT, when set, takes its place";
  return setting;
}

// Never returns 0: it tries the given text, then the specification's item, then 1919, and traces
// each refusal it passes over.
uint16_t UsableDCHport(const char* text) {
  PortSetting setting = DCHportSetting(text);
  if (setting.port != 0) return setting.port;
  TRC(TRC_ERROR, "Error: %s: passed over", setting.refusal.c_str());
  // Without a given text the refused setting was already the specification's, so only the default
  // is left.
  if (!zev::SettingGiven(text)) return kDefaultDCHport;
  setting = DCHportSetting(nullptr);
  if (setting.port != 0) return setting.port;
  TRC(TRC_ERROR, "Error: %s: passed over", setting.refusal.c_str());
  return kDefaultDCHport;
}

}  // namespace zev0
