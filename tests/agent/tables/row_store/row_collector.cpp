/*
 * Records what the row store asks of a request and runs test code inside its samples. A manager
 * creates a RowCollector for each request it is asked for, and OpenedRequest opens one through the
 * driver and keeps a plain pointer to it. sample() stores the test's function first and then has
 * the driver sample. The function and the recorded redrives share one mutex.
 */
#include "row_collector.h"

#include <gtest/gtest.h>

#include "raf_driver.h"

void RowCollector::onSample(std::function<void(RowCollector&)> sample) {
  std::lock_guard<std::mutex> guard(mutex_);
  sample_ = std::move(sample);
}

void RowCollector::TakeSample() {
  std::function<void(RowCollector&)> sample;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Copied under the lock and run after its release: the function may call redrives() or
    // onSample(), which take the same non-recursive mutex.
    sample = sample_;
  }
  if (sample) sample(*this);
}

int RowCollector::AddData(void* row, int size) {
  SetRowSize(size);
  return InsertRow(static_cast<char*>(row));
}

int RowCollector::redriveRequest(const char* subnodeName, const char* tableName, int requestKind) {
  std::lock_guard<std::mutex> guard(mutex_);
  redrives_.push_back({subnodeName, tableName, requestKind});
  return redriveAnswer;
}

std::vector<RowCollector::Redrive> RowCollector::redrives() {
  std::lock_guard<std::mutex> guard(mutex_);
  return redrives_;
}

CollectorManager::CollectorManager(const char* application, const char* table) : TableManager(application, table) {
  EXPECT_EQ(RegisterWithManager(), 0);
}

CollectorManager::~CollectorManager() { Shutdown(0); }

Pxraf* CollectorManager::CreatePxraf(RequestDetail* detail, ContextInfo* context) {
  return new RowCollector(detail, context, this);
}

OpenedRequest::OpenedRequest(const char* application, const char* table) {
  raf::RequestSpec spec;
  spec.application = application;
  spec.table = table;
  handle_ = raf::OpenRequest(spec);
  EXPECT_NE(handle_, 0u) << "no manager serves " << application << "/" << table;
  // The pin covers only the cast. Without a request of this type collector_ stays null, so
  // collector() and sample() need an open that succeeded.
  if (Pxraf* pinned = Pxraf::UseHandle(handle_)) {
    collector_ = dynamic_cast<RowCollector*>(pinned);
    pinned->Drop();
  }
}

OpenedRequest::~OpenedRequest() { close(); }

bool OpenedRequest::close() {
  if (closed_) return false;
  // Set before the request is closed, so the destructor after an explicit close() does nothing.
  closed_ = true;
  return raf::CloseRequest(handle_);
}

std::vector<std::string> OpenedRequest::sample(std::function<void(RowCollector&)> sample) {
  collector_->onSample(std::move(sample));
  std::vector<std::string> rows;
  EXPECT_TRUE(raf::Sample(handle_, &rows));
  return rows;
}
