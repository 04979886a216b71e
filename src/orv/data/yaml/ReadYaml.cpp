#include "orv/data/yaml/ReadYaml.h"

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orv/base/Text.h"
#include "orv/data/proto/Reflect.h"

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
    case YAML::NodeType::Scalar: return "\"" + node.Scalar() + "\"";
    case YAML::NodeType::Sequence: return "a sequence";
    case YAML::NodeType::Map: return "a map";
    default: return "an empty value";
  }
}

bool cantConvert(const YAML::Node& node, const pb::FieldDescriptor* field) {
  LOG(ERROR) << "Couldn't convert " << describe(node) << " for field " << field->full_name();
  return false;
}

template <typename T>
bool decode(const YAML::Node& node, const pb::FieldDescriptor* field, T* value) {
  return YAML::convert<T>::decode(node, *value) || cantConvert(node, field);
}

// Base64 with white space anywhere and "=" padding only at the end; yaml-cpp's decoder, which
// does not check its input, is handed nothing else.
bool decodeBase64(const std::string& text, std::string* bytes) {
  std::string digits;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
      digits += c;
  const auto end = std::min(digits.find('='), digits.size());
  if (digits.size() % 4 != 0 || digits.size() - end > 2)
    return false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/';
    if (i < end ? !digit : c != '=')
      return false;
  }
  const auto decoded = YAML::DecodeBase64(digits);
  bytes->assign(decoded.begin(), decoded.end());
  return true;
}

// The bytes that a !!binary scalar holds; an empty scalar holds none.
bool decodeBinary(const YAML::Node& node, const pb::FieldDescriptor* field, std::string* bytes) {
  return (node.IsScalar() && decodeBase64(node.Scalar(), bytes)) || cantConvert(node, field);
}

// What one read may still do: its limits, the unknown keys met and the lines logged.
class Budget {
 public:
  explicit Budget(const Limits& limits) : limits_(limits) {}
  ~Budget() {
    if (dropped_ > 0)
      LOG(ERROR) << dropped_ << " more lines about the text were not logged";
  }
  // Whether one more line may be logged.
  bool log() {
    if (lines_ < limits_.logLines) {
      ++lines_;
      return true;
    }
    ++dropped_;
    return false;
  }
  // Counts an unknown key or value; false, having said so, once there are too many.
  bool unknown() {
    if (++unknown_ <= limits_.unknownKeys)
      return true;
    LOG(ERROR) << "The text has more than " << limits_.unknownKeys << " unknown names";
    return false;
  }

 private:
  const Limits& limits_;
  int lines_ = 0;
  int dropped_ = 0;
  int unknown_ = 0;
};

bool readRecord(const YAML::Node& node, pb::Message* record, Budget* budget);

// Converts `node` by the type of `field` and sets the field, or appends it when the field is
// repeated. An enumeration name that the field's enumeration lacks is skipped.
bool readValue(const YAML::Node& node, pb::Message* m, const pb::FieldDescriptor* f,
               Budget* budget) {
  const auto* r = m->GetReflection();
  const bool add = f->is_repeated();
  if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE)
    return readRecord(node, add ? r->AddMessage(m, f) : r->MutableMessage(m, f), budget);
  if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_ENUM) {
    std::string name;
    if (!decode(node, f, &name))
      return false;
    if (const auto* value = f->enum_type()->FindValueByName(name))
      add ? r->AddEnum(m, f, value) : r->SetEnum(m, f, value);
    else if (!budget->unknown())
      return false;
    else if (budget->log())
      LOG(ERROR) << "Couldn't understand value " << name << " of field " << f->full_name();
    return true;
  }
  if (f->type() == pb::FieldDescriptor::TYPE_BYTES && node.Tag() == BINARY_TAG) {
    std::string v;
    if (!decodeBinary(node, f, &v))
      return false;
    data::proto::storeScalar(m, f, v);
    return true;
  }
  return data::proto::visitScalar(
      f->cpp_type(),
      [&](auto v) {
        if (!decode(node, f, &v))
          return false;
        data::proto::storeScalar(m, f, v);
        return true;
      },
      false);
}

// Reads the entries of a map into `record`; an empty value leaves it as it is.
bool readRecord(const YAML::Node& node, pb::Message* record, Budget* budget) {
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
      if (!budget->unknown())
        return false;
      if (budget->log())
        LOG(ERROR) << "Couldn't understand field named " << key;
      continue;
    }
    const auto& value = entry.second;
    if (!field->is_repeated()) {
      if (!readValue(value, record, field, budget))
        return false;
    } else if (value.IsSequence()) {
      for (const auto& element : value)
        if (!readValue(element, record, field, budget))
          return false;
    } else if (!value.IsNull()) {
      LOG(ERROR) << "Couldn't read " << describe(value) << " as the list " << field->full_name();
      return false;
    }
  }
  return true;
}

// Builds the nodes of one document from the parser's events, as YAML::Load does, so that the
// same parser can then go on to the next document. Every node joins one memory as it is made,
// which keeps adding a node to its parent cheap however deep the document.
class DocumentBuilder : public YAML::EventHandler {
 public:
  const YAML::Node& root() const { return root_; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
    add(kept(YAML::Node(YAML::NodeType::Null), anchor));
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override { add(anchors_.at(anchor)); }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    YAML::Node node(value);
    node.SetTag(tag);
    add(kept(node, anchor));
  }
  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value style) override {
    open(YAML::NodeType::Sequence, tag, anchor, style);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    open(YAML::NodeType::Map, tag, anchor, style);
  }
  void OnMapEnd() override { close(); }

 private:
  // A collection not yet complete, with the key whose value comes next when it is a map.
  struct Open {
    YAML::Node node;
    YAML::Node key;
    bool hasKey = false;
  };

  // A new node, moved into the one memory and found again by its anchor.
  YAML::Node kept(const YAML::Node& node, YAML::anchor_t anchor) {
    all_.push_back(node);
    if (anchor != YAML::NullAnchor)
      anchors_.emplace(anchor, node);
    return node;
  }

  void open(YAML::NodeType::value type, const std::string& tag, YAML::anchor_t anchor,
            YAML::EmitterStyle::value style) {
    YAML::Node node(type);
    node.SetTag(tag);
    node.SetStyle(style);
    open_.push_back({kept(node, anchor), YAML::Node(), false});
  }

  void close() {
    const auto node = open_.back().node;
    open_.pop_back();
    add(node);
  }

  void add(const YAML::Node& node) {
    if (open_.empty()) {
      root_.reset(node);
      return;
    }
    auto& parent = open_.back();
    if (parent.node.IsSequence()) {
      parent.node.push_back(node);
    } else if (!parent.hasKey) {
      parent.key.reset(node);
      parent.hasKey = true;
    } else {
      parent.node.force_insert(parent.key, node);
      parent.hasKey = false;
    }
  }

  YAML::Node all_{YAML::NodeType::Sequence};  // holds the one memory
  std::map<YAML::anchor_t, YAML::Node> anchors_;
  std::vector<Open> open_;
  YAML::Node root_;
};

// Takes the events of a document and drops them.
class Skipper : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

bool readDocument(const std::string& text, pb::Message* record, const Limits& limits) {
  const auto& type = record->GetDescriptor()->full_name();
  if (text.size() > limits.bytes || !isUtf8(text)) {
    LOG(ERROR) << "Unknown error";
    if (text.size() > limits.bytes)
      LOG(INFO) << "The text is longer than " << limits.bytes << " bytes";
    else
      LOG(INFO) << "The text is not UTF-8";
    return false;
  }

  // One pass: the first document is built, then the parser goes through the next one, if any,
  // without building it, to tell whether it is there and whether it parses. (yaml-cpp's
  // LoadAll can run for ever on text after the first document that no node consumes.)
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentBuilder builder;
  try {
    if (!parser.HandleNextDocument(builder))
      return false;
  } catch (const std::exception& first) {
    LOG(ERROR) << "Unknown error";
    LOG(INFO) << "The YAML parser says: " << first.what();
    return false;
  }
  bool second = false;
  std::string brokenAfterFirst;  // what the parser says of the text after the first document
  try {
    Skipper skipper;
    second = parser.HandleNextDocument(skipper);
  } catch (const std::exception& after) {
    brokenAfterFirst = after.what();
  }
  const auto& document = builder.root();
  if (document.IsNull())
    return false;

  // The whole document is checked before the record is touched.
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
  if (!brokenAfterFirst.empty()) {
    LOG(ERROR) << "Unknown error 2";
    LOG(INFO) << "The YAML parser says: " << brokenAfterFirst;
    return false;
  }
  if (second) {
    LOG(ERROR) << "More than one document in file";
    return false;
  }
  Budget budget(limits);
  return readRecord(value, record, &budget);
}

}  // namespace

bool startsAsRecord(const std::string& text, const std::string& typeName) {
  if (text.compare(0, START.size(), START) != 0 ||
      text.compare(START.size(), typeName.size(), typeName) != 0)
    return false;
  const std::size_t end = START.size() + typeName.size();
  return end == text.size() || text[end] == '\n' || text.compare(end, 2, "\r\n") == 0;
}

bool read(const std::string& text, google::protobuf::Message* record, const Limits& limits) {
  if (text.compare(0, START.size(), START) != 0)
    return false;
  try {
    return readDocument(text, record, limits);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Couldn't read YAML for " << record->GetTypeName() << ": " << e.what();
  } catch (...) {
    LOG(ERROR) << "Couldn't read YAML for " << record->GetTypeName();
  }
  return false;
}

}  // namespace yaml
}  // namespace orv
