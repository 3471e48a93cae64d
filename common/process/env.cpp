/*
 * Answers settings by name, first from the process environment and then from a linked list inside
 * the process that ZEV0_PutEnv fills from NAME=value texts. Every lookup ends in lookUp;
 * ZEV0_GetEnv adds a default, and NumberSetting adds a strict conversion to int on top of that.
 * The list is shared by all threads under one lock, which both lookUp and ZEV0_PutEnv make through
 * pthread_once before they take it. Entries are appended or rewritten in place and never unlinked,
 * so a returned pointer stays valid, but a later put of the same name changes its text.
 */
#include "zev0/env.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bsv1.h"
#include "trc1.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr size_t kMaxEnvText = 255;

struct LocalEnvEntry {
  LocalEnvEntry* next;
  char name[kMaxEnvText + 1];
  char value[kMaxEnvText + 1];
};

LocalEnvEntry* LocalEnvArray = nullptr;
BSV1_Lock EnvArrayLock;
pthread_once_t EnvArrayLockInitialized = PTHREAD_ONCE_INIT;

void initializeLock() { BSV1_InitializeLock(&EnvArrayLock); }

// Call with EnvArrayLock held. The comparison is exact, while ZEV0_PutEnv stores names in upper
// case, so only an upper-case name is found here.
LocalEnvEntry* findLocal(const char* name) {
  for (LocalEnvEntry* entry = LocalEnvArray; entry != nullptr; entry = entry->next)
    if (std::strcmp(entry->name, name) == 0) return entry;
  return nullptr;
}

// The process environment's value, else the local list's; an empty one of either counts
// as none unless `flags` keep it (BSV1_GetEnv's flags).
const char* lookUp(const char* name, int flags) {
  pthread_once(&EnvArrayLockInitialized, initializeLock);
  // The process environment comes first, so a local entry cannot override a value that is found
  // there.
  const char* value = BSV1_GetEnv(name, flags);
  if (value != nullptr) {
    TRC(TRC_DETAIL, "BSV1_GetEnv <%s> returned EnvValue @%p <%s>", name, static_cast<const void*>(value), value);
    return value;
  }
  BSV1_GetLock(&EnvArrayLock);
  LocalEnvEntry* entry = findLocal(name);
  if (entry != nullptr && (entry->value[0] != '\0' || (flags & BSV1_ENV_KEEP_EMPTY) != 0)) {
    value = entry->value;
    TRC(TRC_DETAIL, "local GetEnv <%s> returned EnvValue @%p", name, static_cast<const void*>(value));
  }
  BSV1_ReleaseLock(&EnvArrayLock);
  return value;
}

}  // namespace

const char* ZEV0_GetEnv(const char* name, const char* defaultValue) {
  if (name == nullptr) return nullptr;
  const char* value = lookUp(name, 0);
  if (value == nullptr) value = defaultValue;
  if (value != nullptr)
    TRC(TRC_UNIT_DETAIL, "Env <%s> value <%s>", name, value);
  else
    TRC(TRC_UNIT_DETAIL, "Env <%s> not set", name);
  return value;
}

void ZEV0_PutEnv(const char* text) {
  pthread_once(&EnvArrayLockInitialized, initializeLock);
  const char* equals = text ? std::strchr(text, '=') : nullptr;
  if (equals == nullptr) {
    TRC(TRC_ERROR, "*****Error: Invalid environment syntax ignored. <%s>", text ? text : "");
    return;
  }
  size_t nameLength = static_cast<size_t>(equals - text);
  const char* value = equals + 1;
  // Each array has one byte more than the limit, so 255 characters still fit with their
  // terminator.
  if (nameLength > kMaxEnvText || std::strlen(value) > kMaxEnvText) {
    TRC(TRC_ERROR, "*****Error: Environment specification <%s> exceeds maximum size %d", text,
        static_cast<int>(kMaxEnvText));
    return;
  }
  auto* fresh = static_cast<LocalEnvEntry*>(ZEV0_GetStorage(sizeof(LocalEnvEntry)));
  if (fresh == nullptr) return;
  // The zeroed block also terminates the name, which the loop below copies without a final zero
  // byte.
  std::memset(fresh, 0, sizeof *fresh);
  TRC(TRC_STORAGE, "Allocated NewEnv @%p length %d for EnvString <%s>", static_cast<void*>(fresh),
      static_cast<int>(sizeof *fresh), text);
  for (size_t i = 0; i < nameLength; ++i)
    fresh->name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  std::strcpy(fresh->value, value);

  BSV1_GetLock(&EnvArrayLock);
  // A name already listed keeps its entry and takes the new value, so names stay unique and the
  // fresh block is given back.
  if (LocalEnvEntry* existing = findLocal(fresh->name)) {
    TRC(TRC_DETAIL, "Env <%s> value updated from <%s> to <%s>", existing->name, existing->value, fresh->value);
    std::strcpy(existing->value, fresh->value);
    TRC(TRC_STORAGE, "Freeing NewEnv @%p", static_cast<void*>(fresh));
    ZEV0_FreeStorage(&fresh);
  } else {
    LocalEnvEntry** tail = &LocalEnvArray;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = fresh;
    TRC(TRC_DETAIL, "New local Env <%s> value <%s> added to array", fresh->name, fresh->value);
  }
  BSV1_ReleaseLock(&EnvArrayLock);
}

namespace zev0 {

const char* SettingKeepingEmpty(const char* name) {
  return name != nullptr ? lookUp(name, BSV1_ENV_KEEP_EMPTY) : nullptr;
}

int NumberSetting(const char* name, int defaultValue) {
  const char* text = ZEV0_GetEnv(name, nullptr);
  if (text == nullptr) return defaultValue;
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  while (end != nullptr && *end == ' ') ++end;
  // Trailing blanks are accepted, other trailing text is not: "12 " gives 12, "12x" the default.
  if (end == text || end == nullptr || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    TRC(TRC_ERROR, "*** %s <%s> is not a number, its default %d taken", name, text, defaultValue);
    return defaultValue;
  }
  return static_cast<int>(value);
}

}  // namespace zev0
