#include "orv/data/yaml/ReadYaml.h"

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <exception>
#include <vector>

namespace orv {
namespace yaml {
namespace {

namespace pb = google::protobuf;

const std::string START = "---\ntype: ";

// Bytes fields are written as base64 under this tag; untagged text is taken as it is.
const std::string BINARY_TAG = "tag:yaml.org,2002:binary";

// A node as an error message shows it.
std::string describe(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      return "\"" + node.Scalar() + "\"";
    case YAML::NodeType::Sequence:
      return "a sequence";
    case YAML::NodeType::Map:
      return "a map";
    default:
      return "an empty value";
  }
}

template <typename T>
bool decode(const YAML::Node& node, const pb::FieldDescriptor* field, T* value) {
  if (YAML::convert<T>::decode(node, *value))
    return true;
  LOG(ERROR) << "Couldn't convert " << describe(node) << " for field " << field->full_name();
  return false;
}

bool readRecord(const YAML::Node& node, pb::Message* record);

// Converts `node` by the type of `field` and sets the field, or appends it when the field is
// repeated. An enumeration name that the field's enumeration lacks is skipped.
bool readValue(const YAML::Node& node, pb::Message* m, const pb::FieldDescriptor* f) {
  const auto* r = m->GetReflection();
  const bool add = f->is_repeated();
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: {
      double v;
      if (!decode(node, f, &v))
        return false;
      add ? r->AddDouble(m, f, v) : r->SetDouble(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_FLOAT: {
      float v;
      if (!decode(node, f, &v))
        return false;
      add ? r->AddFloat(m, f, v) : r->SetFloat(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_INT64: {
      std::int64_t v;
      if (!decode(node, f, &v))
        return false;
      add ? r->AddInt64(m, f, v) : r->SetInt64(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_UINT64: {
      std::uint64_t v;
      if (!decode(node, f, &v))
        return false;
      add ? r->AddUInt64(m, f, v) : r->SetUInt64(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_INT32: {
      std::int32_t v;
      if (!decode(node, f, &v))
        return false;
      add ? r->AddInt32(m, f, v) : r->SetInt32(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_UINT32: {
      std::uint32_t v;
      if (!decode(node, f, &v))
        return false;
      add ? r->AddUInt32(m, f, v) : r->SetUInt32(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_BOOL: {
      bool v;
      if (!decode(node, f, &v))
        return false;
      add ? r->AddBool(m, f, v) : r->SetBool(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_STRING: {
      std::string v;
      if (f->type() == pb::FieldDescriptor::TYPE_BYTES && node.Tag() == BINARY_TAG) {
        YAML::Binary binary;
        if (!decode(node, f, &binary))
          return false;
        v.assign(reinterpret_cast<const char*>(binary.data()), binary.size());
      } else if (!decode(node, f, &v)) {
        return false;
      }
      add ? r->AddString(m, f, v) : r->SetString(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_ENUM: {
      std::string name;
      if (!decode(node, f, &name))
        return false;
      if (const auto* value = f->enum_type()->FindValueByName(name))
        add ? r->AddEnum(m, f, value) : r->SetEnum(m, f, value);
      else
        LOG(ERROR) << "Couldn't understand value " << name << " of field " << f->full_name();
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      return readRecord(node, add ? r->AddMessage(m, f) : r->MutableMessage(m, f));
  }
  return false;
}

// Reads the entries of a map into `record`; an empty value leaves it as it is.
bool readRecord(const YAML::Node& node, pb::Message* record) {
  if (node.IsNull())
    return true;
  if (!node.IsMap()) {
    LOG(ERROR) << "Couldn't read " << describe(node) << " as a " << record->GetTypeName();
    return false;
  }
  const auto* descriptor = record->GetDescriptor();
  for (const auto& entry : node) {
    if (!entry.first.IsScalar()) {
      LOG(ERROR) << "Couldn't read a key of " << record->GetTypeName() << ": found "
                 << describe(entry.first);
      return false;
    }
    const auto& key = entry.first.Scalar();
    const auto* field = descriptor->FindFieldByName(key);
    if (!field) {
      LOG(ERROR) << "Couldn't understand field named " << key;
      continue;
    }
    const auto& value = entry.second;
    if (!field->is_repeated()) {
      if (!readValue(value, record, field))
        return false;
    } else if (value.IsSequence()) {
      for (const auto& element : value)
        if (!readValue(element, record, field))
          return false;
    } else if (!value.IsNull()) {
      LOG(ERROR) << "Couldn't read " << describe(value) << " as the list " << field->full_name();
      return false;
    }
  }
  return true;
}

bool readDocument(const std::string& text, pb::Message* record) {
  const auto& type = record->GetDescriptor()->full_name();

  // Every document at once; when that fails, the first alone tells whether the error lies in
  // the first document or after it.
  std::vector<YAML::Node> documents;
  bool brokenAfterFirst = false;
  try {
    documents = YAML::LoadAll(text);
  } catch (const std::exception&) {
    try {
      documents.push_back(YAML::Load(text));
      brokenAfterFirst = true;
    } catch (const std::exception& first) {
      LOG(ERROR) << "Unknown error";
      LOG(INFO) << "The YAML parser says: " << first.what();
      return false;
    }
  }
  if (documents.empty() || documents.front().IsNull())
    return false;

  // The whole document is checked before the record is touched.
  const auto& document = documents.front();
  if (!document.IsMap()) {
    LOG(ERROR) << "Couldn't read " << describe(document) << " as a record";
    return false;
  }
  YAML::Node value;  // an absent value reads as the empty record
  for (const auto& entry : document) {
    const auto key = entry.first.IsScalar() ? entry.first.Scalar() : describe(entry.first);
    if (key == "type") {
      const auto& found = entry.second;
      if (!found.IsScalar() || found.Scalar() != type) {
        LOG(ERROR) << "Tried to unserialize " << type << " but found "
                   << (found.IsScalar() ? found.Scalar() : describe(found));
        return false;
      }
    } else if (key == "value") {
      value.reset(entry.second);
    } else {
      LOG(ERROR) << "Unexpected field " << key;
      return false;
    }
  }
  if (brokenAfterFirst) {
    LOG(ERROR) << "Unknown error 2";
    return false;
  }
  if (documents.size() > 1) {
    LOG(ERROR) << "More than one document in file";
    return false;
  }
  return readRecord(value, record);
}

}  // namespace

bool read(const std::string& text, google::protobuf::Message* record) {
  if (text.compare(0, START.size(), START) != 0)
    return false;
  try {
    return readDocument(text, record);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Couldn't read YAML for " << record->GetTypeName() << ": " << e.what();
  } catch (...) {
    LOG(ERROR) << "Couldn't read YAML for " << record->GetTypeName();
  }
  return false;
}

}  // namespace yaml
}  // namespace orv
