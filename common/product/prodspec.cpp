// The product specification: read once per process from its scrambled file into
// a table of items that every part of the system queries by number.
#include "zev0/prodspec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zev0/affinity_table.h"
#include "prodspec_reading.h"
#include "trc1.h"
#include "zev/dp_types.h"
#include "zev0/env.h"
#include "zev0/scrambler.h"
#include "zev0/storage.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

constexpr int kSlotCount = 256;
constexpr int kRecordSize = 512;  // 511 characters a record
// Includes the terminator, so a list holds at most 79 characters.
constexpr int kDPlistSize = 80;
constexpr size_t AFF_FEATURE_BYTES = 11;
constexpr const char* kDefaultProductCode = "EV";
constexpr const char* kDefaultFileName = "ZEVPSF";

// The flag markers. Every other value in the table is a storage block of its own.
char selectedText[] = "Y";
// Both markers are recognized by address, not by text, so these two arrays must remain the only
// source of marker pointers.
char notSelectedText[] = "N";
char* const ProductSpecSelected = selectedText;
char* const ProductSpecNotSelected = notSelectedText;

// A slot is null when the item is not given, one of the two markers, or a block the table owns.
// Replace a slot's pointer through setItem, which frees the old block.
char* ProductSpecValueArray[kSlotCount];
// Stays 0 until a reading succeeds. After a failed one the table may be partly filled, and
// ZEV0_QueryProductSpec refuses to answer from it.
int ProductSpecInitialized = 0;

// Items 0, 5 and 7 have a blank keyword, which no record can match: the reader fills them.
const char* const ProductSpecNameArray[ZEV2_PRODSPEC_ITEM_COUNT] = {
    " ",
    "PRODUCT_CODE",
    "NODE_TYPE",
    "PRODUCT_NAME",
    "AGENT_AFF_NAME",
    " ",
    "SUBNODE_AFF_NAME",
    " ",
    "SUBNODE_AFF_FEAT",
    "REGISTER_DVAGENT",
    "ENABLE_SNMP_TRAP",
    "ENABLE_SNMP_DISCOVERY",
    "ENABLE_SNMP_MIBSTATUS",
    "ENABLE_PLOVENAGENT_DISCOVERY",
    "ENABLE_DISCOVERY_DATA_UPDATE",
    "ENABLE_DPLOG",
    "ENABLE_METAFILE_COMMANDS",
    "MANAGED_NETWORK_MS",
    "DP_TO_START",
    "METAFILES_TO_LOAD",
    "SNMP_HOTLIST_TO_LOAD",
    "SNMP_HOTLIST_TABLENAME",
    "DCH_PORT_NUMBER",
    "DP_PORT_OFFSET",
    "INITCNFG_FILE_NAME",
    "TRAPCNFG_FILE_NAME",
    "SNMPCOMM_FILE_NAME",
    "SNMPLIST_FILE_NAME",
    "SNMPNAME_FILE_NAME",
    "SNMPNETS_FILE_NAME",
    "SNMPROUT_FILE_NAME",
    "SNMPMIBI_FILE_NAME",
    "ZEVATBLS_FILE_NAME",
    "ZEVPURLS_FILE_NAME",
};

struct DefaultValue {
  int item;
  const char* text;  // the "Y" marker stands for itself
};

// What the default product takes for the items its file does not give.
const DefaultValue defaultProductValues[] = {
    {ZEV2_NODE_TYPE, "DV"},
    {ZEV2_PRODUCT_NAME, "Dorvane_Agent"},
    {ZEV2_AGENT_AFF_NAME, "AFF_DORVANE"},
    {ZEV2_SUBNODE_AFF_NAME, "AFF_DORVANE_DATA"},
    {ZEV2_SUBNODE_AFF_FEAT, "00000000071"},
    {ZEV2_REGISTER_DVAGENT, ProductSpecSelected},
    {ZEV2_ENABLE_SNMP_TRAP, ProductSpecSelected},
    {ZEV2_ENABLE_SNMP_DISCOVERY, ProductSpecSelected},
    {ZEV2_ENABLE_SNMP_MIBSTATUS, ProductSpecSelected},
    {ZEV2_ENABLE_DISCOVERY_DATA_UPDATE, ProductSpecSelected},
    {ZEV2_ENABLE_DPLOG, ProductSpecSelected},
    {ZEV2_ENABLE_METAFILE_COMMANDS, ProductSpecSelected},
    {ZEV2_MANAGED_NETWORK_MS, ProductSpecSelected},
    {ZEV2_DCH_PORT_NUMBER, "1919"},
    {ZEV2_DP_PORT_OFFSET, "0"},
    {ZEV2_INITCNFG_FILENAME, "ZEVPCNFG"},
    {ZEV2_TRAPCNFG_FILENAME, "TRAPCNFG"},
    {ZEV2_SNMPCOMM_FILENAME, "ZEVSCOMM"},
    {ZEV2_SNMPLIST_FILENAME, "ZEVSLIST"},
    {ZEV2_SNMPNAME_FILENAME, "ZEVSNAME"},
    {ZEV2_SNMPNETS_FILENAME, "ZEVSNETS"},
    {ZEV2_SNMPROUT_FILENAME, "ZEVSROUT"},
    {ZEV2_SNMPMIBI_FILENAME, "ZEVSMIBI"},
    {ZEV2_ZEVATBLS_FILENAME, "ZEVATBLS"},
    {ZEV2_ZEVPURLS_FILENAME, "ZEVPURLS"},
};

// What a packaged solution's file must give.
const int requiredItems[] = {ZEV2_NODE_TYPE,        ZEV2_PRODUCT_NAME,      ZEV2_AGENT_AFF_NAME,
                             ZEV2_SUBNODE_AFF_NAME, ZEV2_DP_TO_START,       ZEV2_DCH_PORT_NUMBER,
                             ZEV2_DP_PORT_OFFSET,   ZEV2_INITCNFG_FILENAME, ZEV2_ZEVATBLS_FILENAME};

bool isMarker(const char* value) { return value == ProductSpecSelected || value == ProductSpecNotSelected; }

// Gives setItem something it may own: a marker is passed through as it is, other text gets its own
// block with room for the terminator, 5 bytes for "1919". The result is null when no storage is
// left.
char* copyText(const char* text) {
  if (isMarker(text)) return const_cast<char*>(text);
  size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(size)));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// Takes ownership of the value, which must be null, a marker or a block from ZEV0_GetStorage.
// Never pass the pointer the slot already holds, since it would be freed before being stored
// again.
void setItem(int item, char* value) {
  char*& slot = ProductSpecValueArray[item];
  if (!isMarker(slot)) ZEV0_FreeStorage(&slot);
  slot = value;
}

void clearItems() {
  for (int item = 0; item < kSlotCount; ++item) setItem(item, nullptr);
}

// Needs a product code in the table and compares it exactly, so zev0::ReadProductSpec first checks
// that the code is there and turns it to upper case.
bool isDefaultProduct() { return std::strcmp(ProductSpecValueArray[ZEV2_PRODUCT_CODE], kDefaultProductCode) == 0; }

int findKeyword(const char* keyword) {
  for (int item = 0; item < ZEV2_PRODSPEC_ITEM_COUNT; ++item)
    if (std::strcmp(ProductSpecNameArray[item], keyword) == 0) return item;
  return -1;
}

const char* skipBlanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

// A value whose first word is NO or N, in any case, is the "N" marker.
bool saysNo(const char* value) {
  // Only the first word counts: "No traps" has a word of length 2 and says no, while "NONE" has
  // length 4 and stays ordinary text.
  size_t wordLength = std::strcspn(value, " ");
  return (wordLength == 1 && (value[0] == 'N' || value[0] == 'n')) ||
         (wordLength == 2 && (value[0] == 'N' || value[0] == 'n') && (value[1] == 'O' || value[1] == 'o'));
}

// One unscrambled record, KEYWORD=value.
void storeRecord(const char* record) {
  const char* text = skipBlanks(record);
  // The first equals sign separates, so a value may contain more of them: A=B=C gives keyword A
  // and value B=C.
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) {
    TRC(TRC_PRODSPEC, "*****Product Specification syntax error. Ignored");
    return;
  }
  char keyword[kRecordSize];
  // A record has at most 511 characters and the equals sign is one of them, so the keyword and its
  // terminator fit the array.
  size_t keywordLength = static_cast<size_t>(equals - text);
  std::memcpy(keyword, text, keywordLength);
  keyword[keywordLength] = '\0';
  ZEV0_ConvertStringToUpper(keyword, 0);
  int item = findKeyword(keyword);
  if (item < 0) {
    TRC(TRC_PRODSPEC, "*****Unrecognized product spec keyword %s. Ignored", keyword);
    return;
  }
  const char* value = skipBlanks(equals + 1);
  // KEYWORD= with nothing after it leaves the slot alone: an earlier record's value stands, or the
  // item stays open for a default.
  if (*value == '\0') return;
  // A repeated keyword replaces the earlier value, so the last record that gives one wins.
  setItem(item, saysNo(value) ? ProductSpecNotSelected : copyText(value));
}

// Line 1 is the plain identifier; record n after it is unscrambled with the key
// (its length as read, line end included) x n.
void readRecords(std::FILE* file) {
  char record[kRecordSize];
  // Records that storeRecord ignores are counted too, so adding or removing a line in the file
  // changes the key of every record after it.
  for (int64_t n = 1; std::fgets(record, sizeof record, file) != nullptr; ++n) {
    // The length must be measured before the line end is removed: the third record, read as 20
    // characters, has key 20 x 3 = 60, and a trimmed length would give a different key.
    ZEV0_DecipherMetaRecord(record, static_cast<int32_t>(static_cast<int64_t>(std::strlen(record)) * n));
    ZEV0_RemoveCRandLF(record, 'B');
    TRC(TRC_PRODSPEC, "Rec %.2d %s", static_cast<int>(n), record);
    storeRecord(record);
  }
}

bool readIdentifier(std::FILE* file, const char* path) {
  char line[kRecordSize];
  bool read = std::fgets(line, sizeof line, file) != nullptr;
  // Only the first five characters are compared; the rest of the line is free.
  if (!read || std::strncmp(line, "//PSF", 5) != 0) {
    if (read) ZEV0_RemoveCRandLF(line, 'B');
    TRC(TRC_PRODSPEC, "*****ERROR: Invalid product specification file ID <%s>", read ? line : "(null)");
    return false;
  }
  TRC(TRC_PRODSPEC, "-----Product Specification File being used is %s-----", path);
  return true;
}

// The default product passes at once because fillProductValues supplies what its file lacks. For
// others an item given as NO is present, since its slot holds a marker and not null.
bool hasRequiredItems() {
  if (isDefaultProduct()) return true;
  for (int item : requiredItems) {
    if (ProductSpecValueArray[item] == nullptr) {
      TRC(TRC_PRODSPEC, "*****Required product specifications not defined for non-DV product.");
      return false;
    }
  }
  return true;
}

// A packaged solution gets no defaults, only its own marker item; what its file leaves out stays
// null.
void fillProductValues() {
  if (!isDefaultProduct()) {
    setItem(ZEV2_PACKAGED_PRODUCT, ProductSpecSelected);
    return;
  }
  // Only null slots are filled, so an item the file gives as NO keeps the "N" marker against a
  // default of "Y".
  for (const DefaultValue& value : defaultProductValues)
    if (ProductSpecValueArray[value.item] == nullptr) setItem(value.item, copyText(value.text));
}

// Appends "index," to the list; a piece that does not fit is dropped.
void appendDPindex(char* list, int index, const char* piece) {
  char entry[16];
  std::snprintf(entry, sizeof entry, "%d,", index);
  // Reaching 80 would leave no room for the terminator: with 78 characters in the list, another
  // "5," makes 80 and is dropped.
  if (std::strlen(list) + std::strlen(entry) >= kDPlistSize) {
    TRC1_Printf(&trcUnit_, __LINE__, "*****Error: DP %s does not fit the list of DPs to start, ignored", piece);
    return;
  }
  std::strcat(list, entry);
}

// Of the type codes, APIS to HTTP can be started.
int findStartableDP(const char* code) {
  for (int type = ZEV_DP_APIS; type <= ZEV_DP_HTTP; ++type)
    if (std::strcmp(DPtypeString[type], code) == 0) return type;
  return -1;
}

// DP_TO_START names types (FILE,SNMP,HTTP); the table keeps their indexes (1,5,8).
void convertDPsToStart() {
  char* value = ProductSpecValueArray[ZEV2_DP_TO_START];
  if (value == nullptr) return;
  // Works on a copy, because upper-casing and splitting change the text and the slot may hold a
  // shared marker.
  char names[kRecordSize];
  std::snprintf(names, sizeof names, "%s", value);
  ZEV0_ConvertStringToUpper(names, 0);
  auto* list = static_cast<char*>(ZEV0_GetStorage(kDPlistSize));
  if (list == nullptr) return;
  // An empty string must stand here before the first piece is appended with strcat.
  std::memset(list, 0, kDPlistSize);
  for (char* piece = ZEV0_strtok(names, ","); piece != nullptr; piece = ZEV0_strtok(nullptr, ",")) {
    int type = findStartableDP(piece);
    if (type < 0)
      TRC1_Printf(&trcUnit_, __LINE__, "*****Error: Invalid DP %s, ignored", piece);
    else
      appendDPindex(list, type, piece);
  }
  size_t length = std::strlen(list);
  // When no name could be used, freeing also nulls the pointer, so the slot ends up null as if the
  // item had not been given.
  if (length == 0) {
    ZEV0_FreeStorage(&list);
  } else {
    // Drops the comma after the last index: "1,5,8," becomes "1,5,8".
    list[length - 1] = '\0';
  }
  setItem(ZEV2_DP_TO_START, list);
}

// The item is not among the required ones, so a packaged solution may omit it and gets eleven
// zeros. Any other length than eleven fails, including the length 0 that a failed copy gives.
bool checkAffinityFeature() {
  if (ProductSpecValueArray[ZEV2_SUBNODE_AFF_FEAT] == nullptr) setItem(ZEV2_SUBNODE_AFF_FEAT, copyText("00000000000"));
  const char* feature = ProductSpecValueArray[ZEV2_SUBNODE_AFF_FEAT];
  size_t length = feature ? std::strlen(feature) : 0;
  if (length == AFF_FEATURE_BYTES) return true;
  TRC(TRC_PRODSPEC, "*****Error: Affinity feature specification length %d error. Must be AFF_FEATURE_BYTES",
      static_cast<int>(length));
  return false;
}

// The error format must take exactly one string, the name. A missing name fails like an unknown
// one, because ZEV0_FindAffinity returns null for both.
bool setAffinityCode(int nameItem, int codeItem, const char* errorFormat) {
  const char* name = ProductSpecValueArray[nameItem];
  const AffinityEntry* entry = ZEV0_FindAffinity(name);
  if (entry == nullptr) {
    TRC(TRC_PRODSPEC, errorFormat, name ? name : "(null)");
    return false;
  }
  // The table gets its own copy, because setItem will later free it and the affinity entry must
  // not be touched.
  setItem(codeItem, copyText(entry->code));
  return true;
}

// Both lookups run before the results are joined, so a bad agent name does not hide a bad subnode
// name.
bool setAffinityCodes() {
  bool agent =
      setAffinityCode(ZEV2_AGENT_AFF_NAME, ZEV2_AGENT_AFF_STRING, "*****Error: Agent affinity name invalid %s");
  bool subnode =
      setAffinityCode(ZEV2_SUBNODE_AFF_NAME, ZEV2_SUBNODE_AFF_STRING, "*****Error: Subnode affinity name invalid %s");
  return agent && subnode;
}

// The default product's file name cannot carry a packaged solution.
bool checkFileOverride(const char* fileName) {
  // A null name means ZEV_PRODSPEC_NAME is not set, and passes. The check fails only when the
  // variable itself spells ZEVPSF and the file's product code is not EV.
  if (fileName == nullptr || std::strcmp(fileName, kDefaultFileName) != 0 || isDefaultProduct()) return true;
  TRC(TRC_PRODSPEC, "*****Error: Override DV product specification file with packaged solution not allowed");
  return false;
}

void reportItems() {
  TRC(TRC_PRODSPEC, "The following Product Specification Parameters are in effect:");
  for (int item = 1; item < ZEV2_PRODSPEC_ITEM_COUNT; ++item) {
    const char* name = ProductSpecNameArray[item];
    const char* value = ProductSpecValueArray[item];
    // The order matters: null is ruled out first, then the markers by address, then the two
    // affinity strings, which need their names written out because their keywords are blank.
    if (value == nullptr)
      TRC(TRC_PRODSPEC, "%s=Not Specified, default to No", name);
    else if (value == ProductSpecSelected)
      TRC(TRC_PRODSPEC, "%s=Y", name);
    else if (value == ProductSpecNotSelected)
      TRC(TRC_PRODSPEC, "%s=N", name);
    else if (item == ZEV2_AGENT_AFF_STRING)
      TRC(TRC_PRODSPEC, "AGENT_AFF_STRING=%s", value);
    else if (item == ZEV2_SUBNODE_AFF_STRING)
      TRC(TRC_PRODSPEC, "SUBNODE_AFF_STRING=%s", value);
    else
      TRC(TRC_PRODSPEC, "%s=%s", name, value);
  }
}

// Reads the file into the table; 1 when the items stand.
int readProductSpec(const char* path, const char* fileName) {
  // The "e" in the mode closes the file on exec, so a program started meanwhile does not inherit
  // it.
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) {
    TRC(TRC_PRODSPEC, "*****ERROR: Product Specification File %s open failed, ErrorText <%s>", path,
        std::strerror(errno));
    return 0;
  }
  int usable = zev0::ReadProductSpec(file, path, fileName);
  ZEV0_CloseFile(&file);
  return usable;
}

}  // namespace

// Fills the table from an open file in a fixed order: identifier, records, product code, required
// items, defaults, conversions, checks. It neither closes the file nor sets
// ProductSpecInitialized; both are left to the callers.
int zev0::ReadProductSpec(std::FILE* file, const char* path, const char* fileName) {
  if (!readIdentifier(file, path)) return 0;
  // Comes after the identifier check, so a file of the wrong kind leaves the earlier items
  // untouched.
  clearItems();
  readRecords(file);

  if (ProductSpecValueArray[ZEV2_PRODUCT_CODE] == nullptr) {
    TRC(TRC_PRODSPEC, "*****Product Code not specified");
    return 0;
  }
  ZEV0_ConvertStringToUpper(ProductSpecValueArray[ZEV2_PRODUCT_CODE], 0);
  if (!hasRequiredItems()) return 0;

  // Defaults go in before the checks, which read the affinity names and the feature text that may
  // come from them.
  fillProductValues();
  convertDPsToStart();
  // Every check runs, so that one reading reports every fault of the file.
  bool usable = checkAffinityFeature();
  // The call stands to the left of && on purpose: the other way round it would be skipped once an
  // earlier check had failed.
  usable = setAffinityCodes() && usable;
  usable = checkFileOverride(fileName) && usable;
  if (usable) reportItems();
  return usable ? 1 : 0;
}

// The result is a storage block the caller must free with ZEV0_FreeStorage;
// ZEV0_InitializeProductSpec also allows for null.
char* ZEV0_ProductSpecFileName() {
  const char* fileName = ZEV0_GetEnv("ZEV_PRODSPEC_NAME", nullptr);
  return ZEV0_ConstructFullyQualifiedName(ZEV0_GetEnv("ZEV_PRODSPEC_PATH", nullptr),
                                          fileName ? fileName : kDefaultFileName);
}

// Must succeed before items can be queried. After a success further calls return 1 without reading
// again; after a failure the next call tries the file anew.
int ZEV0_InitializeProductSpec() {
  if (ProductSpecInitialized) {
    TRC(TRC_UNIT_DETAIL, "Product specification already initialized");
    return 1;
  }
  // Kept apart from the path so that checkFileOverride can tell a name set in the environment from
  // the default one.
  const char* fileName = ZEV0_GetEnv("ZEV_PRODSPEC_NAME", nullptr);
  char* path = ZEV0_ProductSpecFileName();
  ProductSpecInitialized = path != nullptr ? readProductSpec(path, fileName) : 0;
  ZEV0_FreeStorage(&path);
  if (ProductSpecInitialized)
    TRC(TRC_PRODSPEC, "Product specification initialization successful");
  else
    TRC(TRC_PRODSPEC, "*****Product specification initialization failed");
  return ProductSpecInitialized;
}

// The pointer belongs to the table and must not be freed or kept across another reading, which
// releases the block. Null stands for an item not given as well as for a refused query.
const char* ZEV0_QueryProductSpec(int32_t item) {
  if (item < 0 || item > ZEV2_PRODSPEC_ITEM_COUNT) {
    TRC(TRC_ERROR, "*****Input Product Spec %d is invalid", item);
    return nullptr;
  }
  if (!ProductSpecInitialized) {
    TRC(TRC_ERROR, "*****Logic error. Product Spec %d not yet initialized", item);
    return nullptr;
  }
  return ProductSpecValueArray[item];
}

// Looks at the first character only, so the "Y" marker and a text such as "yes" are on; the "N"
// marker and an item not given are off.
int ZEV0_ProductSpecItemOn(int32_t item) {
  const char* value = ZEV0_QueryProductSpec(item);
  return value != nullptr && (value[0] == 'Y' || value[0] == 'y') ? 1 : 0;
}
