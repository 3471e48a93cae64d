// The DCH transport in use: 1 sockets, 2 local procedure call.
#include <atomic>
#include <cstdlib>
#include <string>

#include "bsv1.h"
#include "dch/channel_functions.h"
#include "zev/setting_word.h"

namespace {

// 0 until read; a value that reads as 0 is read again on the next call.
std::atomic<int> ipcType{0};

}  // namespace

int ZEVA_GetIPCtype() {
  if (ipcType.load() == 0) {
    // Blanks only are as unset, as the start's check of the setting takes them.
    const std::string word = zev::SettingWord(BSV1_GetEnv("ZEVA_DCH_IPCTYPE", 0));
    ipcType.store(!word.empty() ? std::atoi(word.c_str()) : 1);
  }
  return ipcType.load();
}
