// The port settings of the system's programs, each read the same way (zev/port_number.h):
// a setting that is unset or empty gives the standard port, one that names no port
// gives none and the reason, which a program that reads it at its start gives for not
// starting.
#pragma once

#include <cstdint>
#include <string>

namespace zev0 {

// A port setting as read: the port, or 0 and why the setting names none. The port is
// 0 without a reason too where a setting has no standard port and is not given.
struct PortSetting {
  uint16_t port = 0;
  std::string refusal;
};

// The product's port offset: the product specification's DP_PORT_OFFSET as a decimal
// number (as atoi reads it), 0 when the item is not set.
int ProductPortOffset();

// The port of the setting `name` whose text the caller read (null: not set), else
// `standard`.
PortSetting PortSettingOf(const char* name, const char* text, int standard);

// The port of the variable (ZEV0_GetEnv), else `standard`.
PortSetting ReadPortSetting(const char* variable, int standard);

// The port of the variable, else `base` plus the product's port offset.
PortSetting ReadOffsetPortSetting(const char* variable, int base);

// The DCH port, from the text of ZEVA_DCH_PORT as the caller read it: that, else the
// product specification's DCH_PORT_NUMBER, else 1919.
PortSetting DCHportSetting(const char* text);

// The DCH port for a transport made all the same where a start would have been refused:
// a setting that names no port is passed over (traced), for the next one of the order.
uint16_t UsableDCHport(const char* text);

}  // namespace zev0
