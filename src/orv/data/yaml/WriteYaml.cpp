#include "orv/data/yaml/WriteYaml.h"

#include <glog/logging.h>
#include <yaml-cpp/yaml.h>

#include <exception>
#include <vector>

#include "orv/data/proto/Reflect.h"

namespace orv {
namespace yaml {
namespace {

namespace pb = google::protobuf;

// Significant digits of every float and double, as a stream writes them by default.
const std::size_t PRECISION = 6;

// A record whose flow form is shorter than this is written in flow style.
const std::size_t FLOW_LIMIT = 80;

void setPrecision(YAML::Emitter* out) {
  out->SetDoublePrecision(PRECISION);
  out->SetFloatPrecision(PRECISION);
}

bool isKnownType(const pb::FieldDescriptor* field) {
  return field->type() >= 1 && field->type() <= pb::FieldDescriptor::MAX_TYPE;
}

void writeRecord(YAML::Emitter& out, const pb::Message& record);

// The set fields of `record` as one map, in the style the emitter is set to.
void writeFields(YAML::Emitter& out, const pb::Message& record) {
  std::vector<const pb::FieldDescriptor*> fields;
  record.GetReflection()->ListFields(record, &fields);
  out << YAML::BeginMap;
  for (const auto* field : fields) {
    if (!isKnownType(field)) {
      LOG(ERROR) << "Didn't understand type " << field->type();
      continue;
    }
    out << YAML::Key << field->name() << YAML::Value << MessageField{&record, field};
  }
  out << YAML::EndMap;
}

// A record in flow style when its flow form is short, in block style otherwise. Measuring
// writes the record once more on a scratch emitter.
void writeRecord(YAML::Emitter& out, const pb::Message& record) {
  YAML::Emitter measure;
  setPrecision(&measure);
  measure << YAML::Flow;
  writeFields(measure, record);
  out << (measure.size() < FLOW_LIMIT ? YAML::Flow : YAML::Block);
  writeFields(out, record);
}

// Element `index` of a repeated field, or the single value when `index` is negative.
void writeValue(YAML::Emitter& out, const pb::Message& m, const pb::FieldDescriptor* f, int index) {
  const auto* r = m.GetReflection();
  const bool one = index < 0;
  if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
    writeRecord(out, one ? r->GetMessage(m, f) : r->GetRepeatedMessage(m, f, index));
  } else if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_ENUM) {
    out << (one ? r->GetEnum(m, f) : r->GetRepeatedEnum(m, f, index))->name();
  } else if (f->type() == pb::FieldDescriptor::TYPE_BYTES) {
    const auto text = data::proto::getScalar<std::string>(m, f, index);
    out << YAML::Binary(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  } else {
    data::proto::visitScalar(
        f->cpp_type(),
        [&](auto zero) {
          out << data::proto::getScalar<decltype(zero)>(m, f, index);
          return true;
        },
        false);
  }
}

}  // namespace

YAML::Emitter& operator<<(YAML::Emitter& out, const MessageField& messageField) {
  const auto& m = *messageField.message;
  const auto* f = messageField.field;
  if (f->is_repeated()) {
    out << YAML::BeginSeq;
    const int size = m.GetReflection()->FieldSize(m, f);
    for (int i = 0; i < size; ++i)
      writeValue(out, m, f, i);
    out << YAML::EndSeq;
  } else {
    writeValue(out, m, f, -1);
  }
  return out;
}

std::string write(const google::protobuf::Message& record) {
  const auto& type = record.GetDescriptor()->full_name();
  try {
    YAML::Emitter out;
    setPrecision(&out);
    out << YAML::BeginDoc << YAML::BeginMap;
    out << YAML::Key << "type" << YAML::Value << type;
    out << YAML::Key << "value" << YAML::Value;
    writeRecord(out, record);
    out << YAML::EndMap;
    if (out.good())
      return out.c_str();
    LOG(ERROR) << "Couldn't write " << type << " as YAML: " << out.GetLastError();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Couldn't write " << type << " as YAML: " << e.what();
  } catch (...) {
    LOG(ERROR) << "Couldn't write " << type << " as YAML";
  }
  return {};
}

}  // namespace yaml
}  // namespace orv
