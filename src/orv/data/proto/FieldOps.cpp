/*
 * Reads, writes and compares fields of protobuf messages, the first two through an address made of
 * name and index parts. One walk resolves the parts in order, carrying its state from step to
 * step, and a typer then converts the value at the spot reached. Writing walks twice, first over
 * the const record and then over a mutable copy. Errors travel as text, where the empty string
 * means success, and the first one ends the walk.
 */
#include "orv/data/proto/FieldOps.h"

#include <memory>
#include <type_traits>

#include "orv/data/Copy.h"
#include "orv/data/proto/TypedTyper.h"

namespace orv {
namespace data {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// A walk over a const record (reading) or a mutable one (writing, which creates absent
// sub-records on the way).
template <typename M>
struct Walk {
  M* message = nullptr;
  const FieldDescriptor* field = nullptr;
  // Minus one except while type is INDEXED, when it names the chosen element.
  int index = -1;
  MessageField::Type type = MessageField::SINGLE;
  int repeatCount = 1;
  std::string error;
};

// A const walk through an absent sub-record gets protobuf's default instance, so reading past it
// yields defaults rather than an error. A negative index selects the singular accessor, because
// protobuf treats the wrong kind of accessor as fatal.
template <typename M>
M* subRecord(M* message, const FieldDescriptor* field, int index) {
  const auto* reflection = message->GetReflection();
  if constexpr (std::is_const_v<M>)
    return index < 0 ? &reflection->GetMessage(*message, field)
                     : &reflection->GetRepeatedMessage(*message, field, index);
  else
    return index < 0 ? reflection->MutableMessage(message, field)
                     : reflection->MutableRepeatedMessage(message, field, index);
}

// Finds the field but doesn't enter it: the message stays the field's parent, which the typers and
// the next step need.
template <typename M>
std::string nameStep(const AddressProto::Part& part, Walk<M>* w) {
  if (!part.has_name())
    return "Expected a name at this point";
  if (!w->message)
    return "Empty message";
  w->field = w->message->GetDescriptor()->FindFieldByName(part.name());
  if (!w->field) {
    return "Could not find field named " + part.name() + " in class named " +
           w->message->GetTypeName();
  }
  if (w->field->is_repeated()) {
    w->type = MessageField::REPEATED;
    w->repeatCount = w->message->GetReflection()->FieldSize(*w->message, w->field);
  } else {
    w->type = MessageField::SINGLE;
    w->repeatCount = 1;
  }
  return {};
}

std::string nonTerminal(const FieldDescriptor* field) {
  return "Non-terminal field had type " + std::to_string(static_cast<int>(field->type()));
}

// A name lands on a field, an index narrows a repeated field to one element, and the next name
// enters that element. For the parts a, 2, b with three elements in a: a gives REPEATED, 2 gives
// INDEXED with index 2, and b is then looked up inside a[2].
template <typename M>
std::string step(const AddressProto::Part& part, Walk<M>* w) {
  if (!w->field)
    return nameStep(part, w);

  if (w->type == MessageField::REPEATED) {
    if (!part.has_index())
      return "Repeated has no index ";
    // With three elements only 0 to 2 pass, which also keeps the later cast to int in range.
    if (part.index() >= static_cast<uint32_t>(w->repeatCount)) {
      return "Index " + std::to_string(part.index()) + " out of bounds " +
             std::to_string(w->repeatCount) + ": " + w->message->ShortDebugString();
    }
    w->type = MessageField::INDEXED;
    w->index = static_cast<int>(part.index());
    return {};
  }

  if (w->field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
    return nonTerminal(w->field);

  if (w->type == MessageField::SINGLE) {
    w->message = subRecord(w->message, w->field, -1);
  } else {
    const int size = w->message->GetReflection()->FieldSize(*w->message, w->field);
    if (w->index >= size) {
      return " Index " + std::to_string(w->index) + " not in range " + std::to_string(size) + ": " +
             w->message->ShortDebugString();
    }
    w->message = subRecord(w->message, w->field, w->index);
  }
  // The old index belonged to the parent's list and would otherwise be reported with the new
  // field.
  w->index = -1;
  return nameStep(part, w);
}

template <typename M>
Walk<M> walk(const AddressProto& address, M* record) {
  Walk<M> w;
  w.message = record;
  for (const auto& part : address.part()) {
    w.error = step(part, &w);
    if (!w.error.empty()) {
      w.error += ": " + address.ShortDebugString() + "\nMessage:\n" + record->ShortDebugString();
      break;
    }
  }
  return w;
}

std::string noIndex(const char* operation, const Message* message) {
  return std::string(operation) +
         " failed with no index: " + (message ? message->GetTypeName() : std::string("NO MESSAGE"));
}

}  // namespace

MessageField createMessageField(const AddressProto& address, const Message& message) {
  // After an error the other members show where the walk stopped; field is null for an unknown
  // name.
  const auto w = walk<const Message>(address, &message);
  MessageField result;
  result.message = w.message;
  result.field = w.field;
  result.index = w.index;
  result.type = w.type;
  result.repeatCount = w.repeatCount;
  result.error = w.error;
  return result;
}

std::string getMessageField(const AddressProto& address, const Message& message,
                            ValueProto* value) {
  const auto w = walk<const Message>(address, &message);
  if (!w.error.empty())
    return w.error;
  // An address without parts means the whole record, given as text.
  if (!w.field) {
    std::string text;
    copy::copy(*w.message, &text);
    value->set_message_f(text);
    return {};
  }
  if (w.type == MessageField::REPEATED)
    return noIndex("copyTo", w.message);
  const typer::STyper typer(*w.message, w.field);
  if (!typer.typer())
    return typer.unsupported();
  if (w.type == MessageField::SINGLE)
    typer->copyTo(value);
  else
    typer->copyTo(static_cast<unsigned>(w.index), value);
  return {};
}

std::string setMessageField(const AddressProto& address, Message* message,
                            const ValueProto& value) {
  // The read-only walk first, so that an address that does not resolve leaves no sub-records
  // behind.
  const auto check = walk<const Message>(address, message);
  if (!check.error.empty())
    return check.error;

  if (!check.field) {
    if (!value.has_message_f())
      return "The Value contained no message field.";
    // Parsed into a fresh message first, so text that fails to parse leaves the record as it was.
    std::unique_ptr<Message> parsed(message->New());
    if (!copy::copy(value.message_f(), parsed.get()))
      return "Couldn't parse message";
    message->CopyFrom(*parsed);
    return {};
  }
  if (check.type == MessageField::REPEATED)
    return noIndex("copyFrom", check.message);
  {
    const typer::STyper typer(*check.message, check.field);
    if (!typer.typer())
      return typer.unsupported();
  }

  // Written into a copy, which replaces the record only on success: the mutable walk creates
  // absent sub-records on the way, and a value the field refuses must leave no trace.
  std::unique_ptr<Message> scratch(message->New());
  scratch->CopyFrom(*message);
  // The copy has the same fields and list sizes as the record just checked, so this walk succeeds
  // where the first did.
  const auto w = walk<Message>(address, scratch.get());
  const typer::STyper typer(w.message, w.field);
  const Value v(value);
  const std::string error = w.type == MessageField::SINGLE
                                ? typer->copyFrom(v)
                                : typer->copyFrom(static_cast<unsigned>(w.index), v);
  // The old value goes away with scratch, so pointers into the record's former sub-records must
  // not be used afterwards.
  if (error.empty())
    message->GetReflection()->Swap(message, scratch.get());
  return error;
}

bool equals(const Message& a, const Message& b, const Comparer& comparer) {
  if (a.GetDescriptor() != b.GetDescriptor())
    return false;
  const auto* descriptor = a.GetDescriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    const typer::STyper typer(a, field);
    if (!typer.typer())
      return false;
    if (field->is_repeated()) {
      const int size = a.GetReflection()->FieldSize(a, field);
      // Sizes are settled first, so each index j below is valid in both lists.
      if (size != b.GetReflection()->FieldSize(b, field))
        return false;
      for (int j = 0; j < size; ++j) {
        if (!typer->Equals(b, static_cast<unsigned>(j), comparer))
          return false;
      }
    } else if (!typer->Equals(b, comparer)) {
      return false;
    }
  }
  return true;
}

}  // namespace data
}  // namespace orv
