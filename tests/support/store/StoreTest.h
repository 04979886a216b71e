#pragma once

// What the record store's tests share: a fresh store in a clean application directory, the two
// record threads, and a listener that keeps every value delivered to it.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/app/Directories.h"
#include "orv/data/Copy.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/data/proto/TestData.pb.h"
#include "orv/drav/Hooks.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/Looper.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace test {
namespace store {

using proto::test::TestData1;
using proto::test::TestData2;

inline bool equal(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

inline TestData1 value(unsigned number, const std::string& text = "") {
  TestData1 v;
  v.add_test(number);
  if (!text.empty())
    v.set_test_string(text);
  return v;
}

// A track in the user's music folder.
inline util::file::VirtualFile track(const std::string& name) {
  util::file::VirtualFile file;
  file.set_type(util::file::VirtualFile::MUSIC);
  file.add_path("store");
  file.add_path(name);
  return file;
}

inline juce::File recordFile(const google::protobuf::Message& type,
                             const util::file::VirtualFile& file) {
  return util::file::getShadowDirectory(file).getChildFile(type.GetTypeName());
}

// The record in the file, or nothing when the file is missing or does not parse.
template <typename T>
std::unique_ptr<T> readFile(const juce::File& file) {
  auto record = std::make_unique<T>();
  if (!file.existsAsFile() || !copy::copy(file.loadFileAsString().toStdString(), record.get()))
    return nullptr;
  return record;
}

using RecordThread = util::thread::Looper;

// Keeps a copy of every value delivered to it by a record.
class Recorder : public util::Listener<const google::protobuf::Message&> {
 public:
  explicit Recorder(data::Data* data) { data->addListener(this); }
  ~Recorder() override { detach(); }

  void operator()(const google::protobuf::Message& m) override {
    std::shared_ptr<google::protobuf::Message> copy(m.New());
    copy->CopyFrom(m);
    const std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(std::move(copy));
  }

  // The values of a TestData1 record.
  std::vector<TestData1> values() const {
    std::vector<TestData1> result;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& v : values_) {
      result.emplace_back();
      result.back().CopyFrom(*v);
    }
    return result;
  }
  size_t count() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return values_.size();
  }
  bool lastIs(const google::protobuf::Message& v) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !values_.empty() && equal(*values_.back(), v);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<google::protobuf::Message>> values_;
};

// Every test starts with a new, empty store (TestData1 per file, TestData2 program-wide) and no
// application directory, and ends with the record threads stopped and the store torn down.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    orv::test::freshStore();
    registerTypes();
  }

  void TearDown() override {
    stopThreads();
    data::deleteDC();
  }

  static void registerTypes() {
    auto* registrar = data::getDC()->registrar();
    registrar->registerInstance(TestData1::default_instance(), false,
                                data::AddressProto::FILE_SCOPE);
    registrar->registerInstance(TestData2::default_instance(), false,
                                data::AddressProto::GLOBAL_SCOPE);
  }

  static data::DataUpdater* updater() { return data::getDC()->updater(); }

  void startThreads(int writePeriod) {
    updateThread_ = std::make_unique<RecordThread>("updateData", &drav::updateData, 51);
    writeThread_ = std::make_unique<RecordThread>("writeData", &drav::writeData, writePeriod);
    updateThread_->startThread();
    writeThread_->startThread();
  }

  void startUpdateThread() {
    updateThread_ = std::make_unique<RecordThread>("updateData", &drav::updateData, 51);
    updateThread_->startThread();
  }

  void stopThreads() {
    updateThread_.reset();
    writeThread_.reset();
  }

  std::unique_ptr<RecordThread> updateThread_;
  std::unique_ptr<RecordThread> writeThread_;
};

}  // namespace store
}  // namespace test
}  // namespace orv
