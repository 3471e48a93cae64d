/*
 * Joins the two codes into one text, choosing the feature code by whether the product is a
 * packaged one.
 */
#include "subnode_affinity.h"

#include <cstdio>

bool buildSubnodeAffinity(const char* affinityCode, const char* packagedProduct, const char* feature,
                          char (&affinity)[kSubnodeAffinitySize]) {
  if (affinityCode == nullptr) return false;
  const char* featureCode = "00000000071";
  if (packagedProduct != nullptr) featureCode = feature != nullptr ? feature : "00000000000";
  // The precisions cut but do not pad; 32 + 11 characters and the terminator fill the 44 bytes
  // exactly.
  std::snprintf(affinity, sizeof affinity, "%.32s%.11s", affinityCode, featureCode);
  return true;
}
