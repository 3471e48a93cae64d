// The catalogue (CAT) file: the physical layout of the application's tables, one group's
// records per call (catalogue_records.h).
#include <cstring>

#include "catalogue_records.h"
#include "definition_file.h"
#include "field_walk.h"
#include "trc1.h"
#include "user_data_info.h"
#include "user_data_list.h"

TRC_UNIT();

namespace {

// Picks the locator for the table record: P, S and K share one, E has its own, and other sample
// types get an empty text.
const char* LocatorOf(char sampleType) {
  switch (sampleType) {
    case 'P':
    case 'S':
    case 'K':
      return "TZOCXLOC";
    case 'E':
      return "TZOCXEVT";
    default:
      return "";
  }
}

}  // namespace

// Writes a group's records in the order columns, new domains, table. It relies on keyRR_ and
// currTableName_, which generateFiles sets before the call. The first failure returns 1; the
// file's destructor then closes it, and records already written are not taken back.
int userDataList::generateCATfile(userDataListEntry* entry, int firstGroup) {
  DefinitionFile file;
  if (!file.open(applKey_, "CAT", RR_, firstGroup != 0 ? "w" : "a")) return 1;
  if (firstGroup != 0 && (!file.writeLine(CatalogueHeaderRecord(keyRR_, timeStamp_, cvrm_, priorVRM_)) ||
                          !file.writeLine(CatalogueTitleRecord(keyRR_))))
    return 1;
  const userDataInfo* table = entry->udi();
  for (int i = 0; i < table->noOfColumns(); ++i) {
    const attrInfo_t* column = table->attrInfo(i);
    if (column == nullptr) {
      TRC(TRC_ERROR, "Error: invalid attrInfo");
      return 1;
    }
    // The counter is a member and is not reset here, so the ids run on across tables: if one table
    // ends with ZEV12, the next starts with ZEV13.
    std::string columnId = "ZEV" + std::to_string(++columnCounter_);
    std::string domainName = std::string("D_") + column->typeImage;
    // Gathers the name in domainSet_, which the loop after the columns walks to write the domain
    // records.
    if (!addDomain(domainName)) return 1;
    CatalogueDomain domain;
    if (!CatalogueDomainOf(domainName, &domain)) {
      TRC(TRC_ERROR, "Error: invalid domain. <%s>", domainName.c_str());
      return 1;
    }
    // A number cut to its field would place the column wrongly.
    if (domain.length > kMaxCatalogueNumber || column->offset > kMaxCatalogueNumber) {
      TRC(TRC_ERROR, "Error: column <%s> of table <%s>: length %ld or offset %d beyond %ld", column->attrName,
          currTableName_, domain.length, column->offset, kMaxCatalogueNumber);
      return 1;
    }
    if (!file.writeLine(CatalogueColumnRecord(keyRR_, currTableName_, column->colName, domainName, columnId)) ||
        !file.writeLine(CataloguePositionRecord(keyRR_, columnId, domain.length, column->offset)))
      return 1;
    // The origin node column also gets an index record. It carries the column's position counted
    // from 1, so the first column (i = 0) is given as 1.
    if (std::strcmp(column->colName, kOriginNodeColumn) == 0 &&
        !file.writeLine(CatalogueIndexRecord(keyRR_, currTableName_, column->colName, i + 1)))
      return 1;
  }
  // Each domain once, in the section of the first group that uses it.
  FieldWalk domains(domainSet_);
  std::string_view domainName;
  while (domains.next(';', &domainName)) {
    CatalogueDomain domain;
    // findDomain records the name as it looks it up, so 0 comes back just once per domain. Calling
    // it anywhere earlier would suppress the domain's record here.
    if (findDomain(domainName) != 0 || !CatalogueDomainOf(domainName, &domain)) continue;
    if (!file.writeLine(CatalogueDomainRecord(keyRR_, domainName, domain))) return 1;
  }
  if (!file.writeLine(CatalogueTableRecord(keyRR_, currTableName_, LocatorOf(entry->sampleType())))) return 1;
  // Text may still be buffered until the close, so a failed close makes the whole call fail.
  return file.close() ? 0 : 1;
}
