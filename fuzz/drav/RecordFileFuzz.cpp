// Any bytes as a ".drav" record file the user opens: the reader takes the first line for the
// record's type (any type of the program's schemas, as the registrar makes them), parses the
// rest into it, and the record is printed again as the program stores it. A track's loop
// points (a Viewport or a loop-point list) have their names cut as a stored track's are when
// it opens, and no name may then be longer than a name may be. Whatever the writer would
// store must read back: a record within the reader's limits prints to a text that parses to
// the same record and is within them too. With the first byte 0x01, the rest is a loop point's
// name (repeated as often as the second byte says, up to 30 times) in a stored Viewport: long
// names, of any bytes, without long inputs.

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "orv/data/Copy.h"
#include "orv/data/RecordFile.h"
#include "orv/util/LoopPointLimits.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace {

namespace pb = google::protobuf;

std::unique_ptr<pb::Message> makeRecord(const std::string& typeName) {
  const auto* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
  if (!descriptor)
    return nullptr;
  return std::unique_ptr<pb::Message>(
      pb::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text)
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The loop points of a record that holds a track's, or null.
orv::util::LoopPointList* loopPointsOf(pb::Message* record) {
  if (record->GetDescriptor() == orv::util::LoopPointList::descriptor())
    return static_cast<orv::util::LoopPointList*>(record);
  if (record->GetDescriptor() == orv::widget::waveform::Viewport::descriptor())
    return static_cast<orv::widget::waveform::Viewport*>(record)->mutable_loop_points();
  return nullptr;
}

// The text-format escape of every byte: any bytes inside a quoted string.
std::string escaped(const std::string& bytes) {
  static const char digits[] = "01234567";
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += '\\';
    text += digits[b >> 6];
    text += digits[(b >> 3) & 7];
    text += digits[b & 7];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 2 && data[0] == 0x01) {
    const std::string piece = escaped(bytes.substr(2));
    bytes = "orv.widget.waveform.Viewport\nloop_points { loop_point { time: 5 name: \"";
    for (int i = 0; i <= data[1] % 30; ++i)
      bytes += piece;
    bytes += "\" } length: 100 }\n";
  }
  const auto record = orv::data::parseRecordFile(bytes, &makeRecord);
  if (!record)
    return 0;
  if (auto* points = loopPointsOf(record.get())) {
    orv::util::boundNames(points);
    for (const auto& point : points->loop_point())
      if (characters(point.name()) >
          static_cast<std::size_t>(orv::util::MAX_LOOP_POINT_NAME_LENGTH))
        std::abort();
  }
  std::string text;
  if (!orv::copy::copy(*record, &text))
    return 0;
  std::string why;
  if (!orv::copy::withinLimits(*record, &why) ||
      static_cast<juce::int64>(text.size()) > orv::copy::MAX_FILE_BYTES)
    return 0;  // the writer refuses it
  const auto reread = makeRecord(record->GetTypeName());
  if (!orv::copy::copy(text, reread.get()) || !orv::copy::withinLimits(*reread, &why))
    std::abort();
  pb::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  pb::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  if (!differencer.Compare(*record, *reread))
    std::abort();
  return 0;
}
