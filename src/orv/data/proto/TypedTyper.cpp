/*
 * Gives the fields of protobuf messages one accessor interface, whatever their type. An STyper
 * looks up the prototype for the field's type number in a table that is built once, and clones it
 * bound to its message and field. The clone tests for write access and index range, then leaves
 * the work to the traits of its tag, which use reflection on the message side and one slot of a
 * ValueProto on the other. Messages and fields are borrowed, so they must outlive the typer bound
 * to them.
 */
#include "orv/data/proto/TypedTyper.h"

#include <glog/logging.h>

#include <array>
#include <cstdint>
#include <type_traits>

#include "orv/data/Copy.h"
#include "orv/data/proto/FieldOps.h"
#include "orv/data/proto/Reflect.h"

namespace orv {
namespace data {
namespace typer {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// For each tag: its C++ value type, the name used in index errors, the reflection accessors of
// the field and the value slot. set, setRepeated and add return an error text, empty on
// success.
template <typename Tag>
struct Traits;

// TYPE picks the reflection accessors and SLOT the place in the value, so tags may share the first
// and differ in the second: int32_t, sint32 and sfixed32 all go through proto::Scalar<int32_t> but
// use int32_f, sint32_f and sfixed32_f. The reflection setters report nothing, hence the constant
// empty result, which gives these the same signature as the enumeration and record traits that can
// fail.
#define ORV_TYPER_TRAITS(TAG, TYPE, NAME, SLOT)                                                  \
  template <>                                                                                    \
  struct Traits<TAG> {                                                                           \
    using Type = TYPE;                                                                           \
    using Access = proto::Scalar<TYPE>;                                                          \
    static constexpr const char* NAME_TEXT = NAME;                                               \
    static Type get(const Message& m, const FieldDescriptor* f) { return Access::get(m, f); }    \
    static Type getRepeated(const Message& m, const FieldDescriptor* f, int i) {                 \
      return Access::getRepeated(m, f, i);                                                       \
    }                                                                                            \
    static std::string set(Message* m, const FieldDescriptor* f, const Type& v) {                \
      Access::set(m, f, v);                                                                      \
      return {};                                                                                 \
    }                                                                                            \
    static std::string setRepeated(Message* m, const FieldDescriptor* f, int i, const Type& v) { \
      Access::setRepeated(m, f, i, v);                                                           \
      return {};                                                                                 \
    }                                                                                            \
    static std::string add(Message* m, const FieldDescriptor* f, const Type& v) {                \
      Access::add(m, f, v);                                                                      \
      return {};                                                                                 \
    }                                                                                            \
    static Type read(const ValueProto& v) { return v.SLOT(); }                                   \
    static void write(const Type& x, ValueProto* v) { v->set_##SLOT(x); }                        \
    static bool equal(const Type& a, const Type& b, const Comparer& c) { return c(a, b); }       \
  }

ORV_TYPER_TRAITS(double, double, "double", double_f);
ORV_TYPER_TRAITS(float, float, "float", float_f);
ORV_TYPER_TRAITS(int64_t, int64_t, "int64", int64_f);
ORV_TYPER_TRAITS(uint64_t, uint64_t, "uint64", uint64_f);
ORV_TYPER_TRAITS(int32_t, int32_t, "int32", int32_f);
ORV_TYPER_TRAITS(fixed64, uint64_t, "fixed64", fixed64_f);
ORV_TYPER_TRAITS(fixed32, uint32_t, "fixed32", fixed32_f);
ORV_TYPER_TRAITS(bool, bool, "bool", bool_f);
ORV_TYPER_TRAITS(std::string, std::string, "string", string_f);
ORV_TYPER_TRAITS(bytes, std::string, "bytes", bytes_f);
ORV_TYPER_TRAITS(uint32_t, uint32_t, "uint32", uint32_f);
ORV_TYPER_TRAITS(sfixed32, int32_t, "sfixed32", sfixed32_f);
ORV_TYPER_TRAITS(sfixed64, int64_t, "sfixed64", sfixed64_f);
ORV_TYPER_TRAITS(sint32, int32_t, "sint32", sint32_f);
ORV_TYPER_TRAITS(sint64, int64_t, "sint64", sint64_f);

#undef ORV_TYPER_TRAITS

// An enumeration travels as its value number; a number the enumeration lacks is not written.
template <>
struct Traits<penum> {
  using Type = int32_t;
  static constexpr const char* NAME_TEXT = "enum";
  static Type get(const Message& m, const FieldDescriptor* f) {
    // An unset field yields the number of its default value.
    return m.GetReflection()->GetEnum(m, f)->number();
  }
  static Type getRepeated(const Message& m, const FieldDescriptor* f, int i) {
    return m.GetReflection()->GetRepeatedEnum(m, f, i)->number();
  }
  static std::string set(Message* m, const FieldDescriptor* f, Type v) {
    // SetEnum takes a value descriptor, so the number is looked up first. With values 0 to 2
    // defined, writing 7 finds nothing and returns the error text before the message is touched.
    if (const auto* e = find(f, v)) {
      m->GetReflection()->SetEnum(m, f, e);
      return {};
    }
    return missing(f, v);
  }
  static std::string setRepeated(Message* m, const FieldDescriptor* f, int i, Type v) {
    if (const auto* e = find(f, v)) {
      m->GetReflection()->SetRepeatedEnum(m, f, i, e);
      return {};
    }
    return missing(f, v);
  }
  static std::string add(Message* m, const FieldDescriptor* f, Type v) {
    // The lookup comes before AddEnum, so an unknown number does not lengthen the list.
    if (const auto* e = find(f, v)) {
      m->GetReflection()->AddEnum(m, f, e);
      return {};
    }
    return missing(f, v);
  }
  static Type read(const ValueProto& v) { return v.enum_f(); }
  static void write(Type x, ValueProto* v) { v->set_enum_f(x); }
  // Value numbers must match exactly; the comparer has no say here.
  static bool equal(Type a, Type b, const Comparer&) { return a == b; }

 private:
  static const google::protobuf::EnumValueDescriptor* find(const FieldDescriptor* f, Type v) {
    return f->enum_type()->FindValueByNumber(v);
  }
  static std::string missing(const FieldDescriptor* f, Type v) {
    return "Couldn't find value " + std::to_string(v) + " in enum " + f->enum_type()->full_name();
  }
};

// A sub-record travels as its protobuf text. With a null field the sub-record is the whole
// message. A text that does not parse leaves the sub-record as it was.
template <typename Tag>
struct RecordTraits {
  using Type = std::string;
  static Type print(const Message& m) {
    std::string text;
    copy::copy(m, &text);
    return text;
  }
  static Type get(const Message& m, const FieldDescriptor* f) {
    // Reading an unset sub-record gives the text of its default instance and does not create it in
    // the message.
    return print(f ? m.GetReflection()->GetMessage(m, f) : m);
  }
  static Type getRepeated(const Message& m, const FieldDescriptor* f, int i) {
    return print(m.GetReflection()->GetRepeatedMessage(m, f, i));
  }
  static std::string set(Message* m, const FieldDescriptor* f, const Type& text) {
    // GetMessage, not MutableMessage, supplies the type: the latter would mark an unset sub-record
    // as present even if the text then failed to parse.
    const Message& prototype = f ? m->GetReflection()->GetMessage(*m, f) : *m;
    std::unique_ptr<Message> parsed(prototype.New());
    // Parsing goes into a fresh message, and only a complete result is copied over. CopyFrom
    // replaces the old content, so fields that the text does not mention end up unset, not merged.
    if (!copy::copy(text, parsed.get()))
      return "Couldn't parse message";
    (f ? m->GetReflection()->MutableMessage(m, f) : m)->CopyFrom(*parsed);
    return {};
  }
  static std::string setRepeated(Message* m, const FieldDescriptor* f, int i, const Type& text) {
    // The index must already be checked, as TypedTyper::copyFrom does. The element exists, so
    // taking a mutable pointer to it changes nothing before the parse.
    Message* element = m->GetReflection()->MutableRepeatedMessage(m, f, i);
    std::unique_ptr<Message> parsed(element->New());
    if (!copy::copy(text, parsed.get()))
      return "Couldn't parse message";
    element->CopyFrom(*parsed);
    return {};
  }
  static std::string add(Message* m, const FieldDescriptor* f, const Type& text) {
    // There may be no element yet to make a new message from, so the prototype comes from the
    // message factory by the field's type.
    std::unique_ptr<Message> parsed(
        m->GetReflection()->GetMessageFactory()->GetPrototype(f->message_type())->New());
    if (!copy::copy(text, parsed.get()))
      return "Couldn't parse message";
    // The element is appended only after the parse succeeded; otherwise bad text would leave an
    // empty element at the end of the list.
    m->GetReflection()->AddMessage(m, f)->CopyFrom(*parsed);
    return {};
  }
};

// Deriving from RecordTraits also makes TypedTyper treat the tag as a record, through IS_RECORD.
template <>
struct Traits<pmessage> : RecordTraits<pmessage> {
  static constexpr const char* NAME_TEXT = "pmessage";
  static Type read(const ValueProto& v) { return v.message_f(); }
  static void write(const Type& x, ValueProto* v) { v->set_message_f(x); }
};

template <>
struct Traits<pgroup> : RecordTraits<pgroup> {
  static constexpr const char* NAME_TEXT = "group";
  static Type read(const ValueProto& v) { return v.group_f(); }
  static void write(const Type& x, ValueProto* v) { v->set_group_f(x); }
};

// Reads go through message_ and writes through mutableMessage_, which is null for a read-only
// typer. When both are set they must be the same message, since an indexed write checks its range
// on message_.
template <typename Tag>
class TypedTyper : public Typer {
 public:
  using Type = typename Traits<Tag>::Type;

  // Takes nothing from this object but its tag, so one unbound prototype can serve any number of
  // callers. The prototype itself has null pointers and is good for nothing but cloning.
  std::unique_ptr<Typer> clone(const Message* message, Message* mutableMessage,
                               const FieldDescriptor* field) const override {
    auto typer = std::make_unique<TypedTyper>();
    typer->message_ = message;
    typer->mutableMessage_ = mutableMessage;
    typer->field_ = field;
    return typer;
  }

  // The field must not be repeated, as reflection treats that as a fatal usage error. A null field
  // works for the record tags alone.
  Type Get() const { return Traits<Tag>::get(*message_, field_); }

  Type GetRepeated(unsigned index) const { return getRepeated(*message_, index); }

  void copyTo(ValueProto* value) const override { Traits<Tag>::write(Get(), value); }

  // An index out of range still writes the slot: index 5 of a three-element int32 list logs an
  // error and stores 0.
  void copyTo(unsigned index, ValueProto* value) const override {
    Traits<Tag>::write(GetRepeated(index), value);
  }

  std::string copyFrom(const Value& value) override {
    if (!mutableMessage_)
      return readOnly();
    return Traits<Tag>::set(mutableMessage_, field_, Traits<Tag>::read(value));
  }

  std::string copyFrom(unsigned index, const Value& value) override {
    if (!mutableMessage_)
      return readOnly();
    // In a list of three, 0 to 2 pass and 3 returns the index error. A whole-message typer has no
    // elements, so it gets the index error for every index.
    if (!inRange(*message_, index))
      return indexError(index);
    return Traits<Tag>::setRepeated(mutableMessage_, field_, static_cast<int>(index),
                                    Traits<Tag>::read(value));
  }

  // Appends, so there is no index to check; the field must be a repeated one.
  std::string add(const Value& value) override {
    if (!mutableMessage_)
      return readOnly();
    return Traits<Tag>::add(mutableMessage_, field_, Traits<Tag>::read(value));
  }

  // Empties a repeated field altogether. There is no error text to return, so a read-only or
  // whole-message typer simply does nothing.
  void clear() override {
    if (mutableMessage_ && field_)
      mutableMessage_->GetReflection()->ClearField(mutableMessage_, field_);
  }

  // Sub-records are compared field by field, so that presence does not count inside them
  // either.
  bool Equals(const Message& other, const Comparer& comparer) const override {
    // The choice must be made at compile time, because RecordTraits has no `equal` for the other
    // branch to call.
    if constexpr (IS_RECORD) {
      if (!field_)
        return equals(*message_, other, comparer);
      // An unset sub-record is read as its default instance on either side, so it is compared like
      // one that is present but empty.
      return equals(message_->GetReflection()->GetMessage(*message_, field_),
                    other.GetReflection()->GetMessage(other, field_), comparer);
    } else {
      return Traits<Tag>::equal(Get(), Traits<Tag>::get(other, field_), comparer);
    }
  }

  bool Equals(const Message& other, unsigned index, const Comparer& comparer) const override {
    if constexpr (IS_RECORD) {
      // Both lists are checked because their lengths may differ, and a missing element has no
      // message to compare, so the answer is false.
      if (!inRange(*message_, index) || !inRange(other, index)) {
        LOG(ERROR) << indexError(index);
        return false;
      }
      const int i = static_cast<int>(index);
      return equals(message_->GetReflection()->GetRepeatedMessage(*message_, field_, i),
                    other.GetReflection()->GetRepeatedMessage(other, field_, i), comparer);
    } else {
      return Traits<Tag>::equal(GetRepeated(index), getRepeated(other, index), comparer);
    }
  }

 private:
  static constexpr bool IS_RECORD = std::is_base_of_v<RecordTraits<Tag>, Traits<Tag>>;

  // The null test comes first because FieldSize needs a field. Since `index` is unsigned, a
  // caller's -1 arrives as a huge number and fails the comparison.
  bool inRange(const Message& m, unsigned index) const {
    return field_ && index < static_cast<unsigned>(m.GetReflection()->FieldSize(m, field_));
  }

  std::string indexError(unsigned index) const {
    return "Index " + std::to_string(index) + " out of bounds for type " + Traits<Tag>::NAME_TEXT;
  }

  std::string readOnly() const {
    return "Tried to write through a read-only accessor: " +
           (field_ ? field_->full_name() : message_->GetTypeName());
  }

  // Takes the message as a parameter so that Equals can read both sides with the same check. A
  // missing element is logged and read as a value-initialised Type, such as 0 or an empty string.
  Type getRepeated(const Message& m, unsigned index) const {
    if (!inRange(m, index)) {
      LOG(ERROR) << indexError(index);
      return Type();
    }
    return Traits<Tag>::getRepeated(m, field_, static_cast<int>(index));
  }
};

// One prototype per protobuf field type number, 1 to 18; entry 0 is empty.
using TypeList = std::array<std::unique_ptr<Typer>, FieldDescriptor::MAX_TYPE + 1>;

// Entries are placed by type number, so the order of these lines does not matter. A type left out
// would keep a null entry, and STyper would then have no typer for it.
TypeList makeTypeList() {
  TypeList list;
  list[FieldDescriptor::TYPE_DOUBLE] = std::make_unique<TypedTyper<double>>();
  list[FieldDescriptor::TYPE_FLOAT] = std::make_unique<TypedTyper<float>>();
  list[FieldDescriptor::TYPE_INT64] = std::make_unique<TypedTyper<int64_t>>();
  list[FieldDescriptor::TYPE_UINT64] = std::make_unique<TypedTyper<uint64_t>>();
  list[FieldDescriptor::TYPE_INT32] = std::make_unique<TypedTyper<int32_t>>();
  list[FieldDescriptor::TYPE_FIXED64] = std::make_unique<TypedTyper<fixed64>>();
  list[FieldDescriptor::TYPE_FIXED32] = std::make_unique<TypedTyper<fixed32>>();
  list[FieldDescriptor::TYPE_BOOL] = std::make_unique<TypedTyper<bool>>();
  list[FieldDescriptor::TYPE_STRING] = std::make_unique<TypedTyper<std::string>>();
  list[FieldDescriptor::TYPE_GROUP] = std::make_unique<TypedTyper<pgroup>>();
  list[FieldDescriptor::TYPE_MESSAGE] = std::make_unique<TypedTyper<pmessage>>();
  list[FieldDescriptor::TYPE_BYTES] = std::make_unique<TypedTyper<bytes>>();
  list[FieldDescriptor::TYPE_UINT32] = std::make_unique<TypedTyper<uint32_t>>();
  list[FieldDescriptor::TYPE_ENUM] = std::make_unique<TypedTyper<penum>>();
  list[FieldDescriptor::TYPE_SFIXED32] = std::make_unique<TypedTyper<sfixed32>>();
  list[FieldDescriptor::TYPE_SFIXED64] = std::make_unique<TypedTyper<sfixed64>>();
  list[FieldDescriptor::TYPE_SINT32] = std::make_unique<TypedTyper<sint32>>();
  list[FieldDescriptor::TYPE_SINT64] = std::make_unique<TypedTyper<sint64>>();
  return list;
}

}  // namespace

const Typer* typeList(int type) {
  // Built on first use, so that static initialisers elsewhere may already reach it.
  static const TypeList TYPE_LIST = makeTypeList();
  // The array has 19 entries: 18 is the last number found, -1 and 19 fail the bounds test, and 0
  // passes but gives its null entry. The table keeps ownership of the result.
  return type >= 0 && type < static_cast<int>(TYPE_LIST.size()) ? TYPE_LIST[type].get() : nullptr;
}

namespace {
const Typer* prototypeFor(const FieldDescriptor* field) {
  return typeList(field ? field->type() : FieldDescriptor::TYPE_MESSAGE);
}
}  // namespace

// The null mutable pointer is what makes this typer read-only.
STyper::STyper(const Message& message, const FieldDescriptor* field) : field_(field) {
  if (const Typer* prototype = prototypeFor(field))
    typer_ = prototype->clone(&message, nullptr, field);
}

// The same message serves for reading and writing, so reads see earlier writes.
STyper::STyper(Message* message, const FieldDescriptor* field) : field_(field) {
  if (const Typer* prototype = prototypeFor(field))
    typer_ = prototype->clone(message, message, field);
}

// A null field is reported as "NO FIELD" with type 0, which is no field type number.
std::string STyper::unsupported() const {
  return "Can't access field " + (field_ ? field_->full_name() : std::string("NO FIELD")) +
         " of type " + std::to_string(field_ ? static_cast<int>(field_->type()) : 0);
}

}  // namespace typer
}  // namespace data
}  // namespace orv
