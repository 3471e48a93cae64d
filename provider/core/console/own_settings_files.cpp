#include "own_settings_files.h"

#include <vector>

#include "zev/prodspec_items.h"
#include "zev0/env.h"
#include "zev0/prodspec.h"

namespace zevp {

namespace {

constexpr char kDefaultMIBinterestName[] = "ZEVSMIBI";

// Each file's default name. A setting may name another, and the SNMP work files
// have a second default for a product that leaves their items unset.
const char* const kDefaultNames[] = {
    "ZEVPSF",    // the product specification
    "ZEVPCNFG",  // the start-up configuration
    "TRAPCNFG",  // the trap configuration
    "ZEVSCOMM",  // the node community file
    "ZEVSLIST",  // the managed node list configuration
    "ZEVSNAME",  // the network symbolic names
    "ZEVSNETS", "ZEVSNTMP",  // the network work file
    "ZEVSROUT", "ZEVSRTMP",  // the router work file
    kDefaultMIBinterestName,  // the MIB interest file
    "ZEVATBLS",  // the agent's table file
    "ZEVPURLS",  // the URL configuration
    "ZEVSINIT",  // the network seed file
    "ZEVSEXIF",  // the excluded interface types
    "ZEVSAGNT",  // the discovered agents
    "ISP.ID",    // the ISP name of the URL samples
    "ZEVENV",    // the batch data provider's environment settings
    "ZEVPINIT",  // the API tools' command environment file
};

// The settings that name a file in place of its default.
const char* const kNamingVariables[] = {"ZEV_PRODSPEC_NAME", "ZEVP_SNMP_TRAPCNFG_FILE",
                                        "ZEVP_SNMP_NETCONFIG_SEEDFILE", "ZEVP_URL_ISP_FILE_NAME"};

// A setting's file as a name of its directory: the part after its last '/'.
std::string LastComponent(const char* name) {
  const std::string text = name != nullptr ? name : "";
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::vector<std::string> SettingsFileNames() {
  std::vector<std::string> names(std::begin(kDefaultNames), std::end(kDefaultNames));
  for (const char* variable : kNamingVariables) names.push_back(LastComponent(ZEV0_GetEnv(variable, nullptr)));
  for (int item = ZEV2_INITCNFG_FILENAME; item <= ZEV2_ZEVPURLS_FILENAME; ++item)
    names.push_back(LastComponent(ZEV0_QueryProductSpec(item)));
  // The MIB interest file is rewritten through two copies: its name with the last
  // letter X (the one before) and N (the new one).
  const std::string interest = LastComponent(ZEV0_QueryProductSpec(ZEV2_SNMPMIBI_FILENAME));
  for (const std::string& mib : {interest, std::string(kDefaultMIBinterestName)}) {
    if (mib.empty()) continue;
    for (char last : {'X', 'N'}) names.push_back(mib.substr(0, mib.size() - 1) + last);
  }
  return names;
}

}  // namespace

bool NamesOwnSettingsFile(const std::string& name) {
  constexpr size_t kCopySuffixSize = sizeof ".new" - 1;
  std::string file = name;
  if (file.size() > kCopySuffixSize && file.compare(file.size() - kCopySuffixSize, kCopySuffixSize, ".new") == 0)
    file.erase(file.size() - kCopySuffixSize);
  for (const std::string& settings : SettingsFileNames())
    if (!settings.empty() && settings == file) return true;
  return false;
}

}  // namespace zevp
