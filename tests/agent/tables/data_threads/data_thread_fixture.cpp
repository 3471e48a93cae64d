/*
 * Carries a row from a raw provider through the DCH server and a table's data thread into a
 * registry that the test owns. Build starts the receiving threads, Online and Record give a source
 * its handle and its registry entry, and Send delivers a record. Filing happens on another thread,
 * so Filed and ListOf poll with a time limit before a test reads the rows through Emitted.
 */
#include "data_thread_fixture.h"

#include "raf_driver.h"
#include "user_data_info.h"
#include "user_data_list.h"
#include "user_data_list_entry.h"

namespace {

// The table the collecting request is opened on: not one of the applications'.
constexpr char kCollectorApplication[] = "COLLECT";
constexpr char kCollectorTable[] = "COLLECT00";

}  // namespace

void DataThreadTest::SetUp() {
  DefinitionRoadTest::SetUp();
  // A fatal failure in the base class returns only from its own SetUp, so it has to be checked
  // here before the port is used.
  if (HasFatalFailure()) return;
  registry_ = std::make_unique<samplesList>();
  setDataSamples(registry_.get());
  provider_ = std::make_unique<rawdch::TcpPeer>(port());
  ASSERT_TRUE(provider_->connected());
  collectorManager_ = std::make_unique<CollectorManager>(kCollectorApplication, kCollectorTable);
  collector_ = std::make_unique<OpenedRequest>(kCollectorApplication, kCollectorTable);
}

void DataThreadTest::TearDown() {
  collector_.reset();
  collectorManager_.reset();
  // The registry is unhooked before it is freed, so the global pointer is not left on a deleted
  // list.
  setDataSamples(nullptr);
  registry_.reset();
  raf::Reset();
  DefinitionRoadTest::TearDown();
  // Only once the host has ended: a source of DVAGENT/DPLOG going offline starts a thread
  // of the host's action log that the host's end does not wait for.
  provider_.reset();
}

std::unique_ptr<userDataList> DataThreadTest::Build(const std::string& applName) {
  auto definition = std::make_unique<userDataList>(applName.c_str());
  EXPECT_EQ(definition->errors(), 0);
  userDataListIterator walk(definition->entries());
  while (userDataListEntry* entry = walk.Next()) {
    std::string parked = std::string("waitOnDP thread parked for applName<") + applName + "> attrGroup<" +
                         entry->attrGroup() + ">";
    EXPECT_TRUE(Eventually([&] { return trace().contains(parked); }, kStateWaitMs)) << parked;
  }
  syncWithServer();
  return definition;
}

std::string DataThreadTest::TableOf(const userDataList& definition, const std::string& attrGroup) {
  userDataListIterator walk(definition.entries());
  while (userDataListEntry* entry = walk.Next())
    if (attrGroup == entry->attrGroup()) return entry->udi()->tableNameRR();
  // The failure is recorded but does not stop the test: the caller goes on with an empty table
  // name.
  ADD_FAILURE() << "no group " << attrGroup;
  return "";
}

uint32_t DataThreadTest::Online(const userDataList& definition, const std::string& attrGroup,
                                const std::string& sourceName, bool record) {
  uint32_t handle = online(*provider_, definition.applName(), attrGroup, sourceName);
  if (record) Record(definition, attrGroup, sourceName);
  return handle;
}

void DataThreadTest::Record(const userDataList& definition, const std::string& attrGroup,
                            const std::string& sourceName) {
  samplesList::SubnodeName subnode;
  ASSERT_NE(registry_->onlineEntry(definition.applName(), TableOf(definition, attrGroup).c_str(), attrGroup.c_str(),
                                   definition.RR(), sourceName.c_str(), subnode),
            nullptr);
}

int32_t DataThreadTest::Send(uint32_t handle, uint16_t controlField, const std::vector<Value>& values) {
  rawdch::Message request = rawdch::DataRequest(handle, controlField);
  for (const Value& value : values) {
    request.text(rawdch::kAttrName, value.attrName);
    // The null text picks the number: {"CNT", nullptr, 1} goes out as the 32-bit value 1.
    if (value.text != nullptr)
      request.text(rawdch::kAttrValue, value.text);
    else
      request.u32(rawdch::kAttrValue, value.counter);
  }
  rawdch::StatusReply reply = provider_->exchange(request.bytes(), kAnswerWaitMs);
  EXPECT_TRUE(reply.valid);
  // INT32_MIN keeps a missing reply apart from status 0, so a caller that expects 0 fails as well.
  return reply.valid ? reply.status : INT32_MIN;
}

std::shared_ptr<dataList> DataThreadTest::ListOf(const userDataList& definition, const std::string& attrGroup,
                                                 const std::string& sourceName) {
  // Row lists are looked up by the first three characters of the application name: "ROWS" gives
  // "ROW".
  std::string key = std::string(definition.applName()).substr(0, 3);
  std::string table = TableOf(definition, attrGroup);
  std::shared_ptr<dataList> list;
  // The lambda assigns each lookup to the outer pointer, so after a timeout it still holds the
  // last, null result.
  Eventually([&] { return (list = registry_->dataListPtr(key.c_str(), table.c_str(), sourceName.c_str())) != nullptr; },
             kStateWaitMs);
  return list;
}

bool DataThreadTest::Filed(const userDataList& definition, const std::string& attrGroup,
                           const std::string& sourceName, int count) {
  // The text stops before the outcome, so filed and refused records both count. Counts run over
  // the whole trace: after two records, the next one is awaited with 3. The second comparison
  // fails the call if more records than expected have been traced.
  std::string line = "Record for table <" + TableOf(definition, attrGroup) + "> of source <" + sourceName + ">";
  return Eventually([&] { return trace().count(line) >= count; }, kStateWaitMs) && trace().count(line) == count;
}

std::vector<std::string> DataThreadTest::Emitted(dataList& list, const char* originNode) {
  return collector_->sample([&](RowCollector& request) { list.emitToRAF(request, originNode, 0); });
}
