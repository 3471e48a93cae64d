// What the status monitor does with a source that comes online or goes offline: a new
// application gets a probe that builds its definition; once the definition is there the
// source is recorded in the sample registry and its subnode registered with the
// framework. Offline runs the road backwards: the subnode is deregistered when the
// source's last attribute group goes, and the probe ends when the application's last
// source goes.
//
// Both run on the status monitor's thread only.
#pragma once

#include <cstdint>

// 0 done; a positive value on failure; -1 when the application limit refuses a new
// application. affinity: the 43-character subnode affinity.
int processOnline(const char* applName, const char* attrGroup, const char* sourceName, const char* affinity);
// 0 done (also when the application has no definition); a positive value on failure.
// offlineArrival: when the offline's notice reached the host (dc_lastArrival), which
// tells the source's rows of the ended online from those of its next.
int processOffline(const char* applName, const char* attrGroup, const char* sourceName, const char* affinity,
                   int64_t offlineArrival);

// Applications whose probe has been started and not yet removed.
int numberOfApplications();
