#pragma once

// Reflection access to scalar fields by their C++ value type, and the one switch from a field's
// C++ type to that value type.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <string>

namespace orv {
namespace data {
namespace proto {

template <typename T>
struct Scalar;

#define ORV_SCALAR_ACCESS(TYPE, ACCESSOR)                                                      \
  template <>                                                                                  \
  struct Scalar<TYPE> {                                                                        \
    using M = google::protobuf::Message;                                                       \
    using F = google::protobuf::FieldDescriptor;                                               \
    static TYPE get(const M& m, const F* f) { return m.GetReflection()->Get##ACCESSOR(m, f); } \
    static TYPE getRepeated(const M& m, const F* f, int i) {                                   \
      return m.GetReflection()->GetRepeated##ACCESSOR(m, f, i);                                \
    }                                                                                          \
    static void set(M* m, const F* f, const TYPE& v) {                                         \
      m->GetReflection()->Set##ACCESSOR(m, f, v);                                              \
    }                                                                                          \
    static void setRepeated(M* m, const F* f, int i, const TYPE& v) {                          \
      m->GetReflection()->SetRepeated##ACCESSOR(m, f, i, v);                                   \
    }                                                                                          \
    static void add(M* m, const F* f, const TYPE& v) {                                         \
      m->GetReflection()->Add##ACCESSOR(m, f, v);                                              \
    }                                                                                          \
  }

ORV_SCALAR_ACCESS(double, Double);
ORV_SCALAR_ACCESS(float, Float);
ORV_SCALAR_ACCESS(std::int64_t, Int64);
ORV_SCALAR_ACCESS(std::uint64_t, UInt64);
ORV_SCALAR_ACCESS(std::int32_t, Int32);
ORV_SCALAR_ACCESS(std::uint32_t, UInt32);
ORV_SCALAR_ACCESS(bool, Bool);
ORV_SCALAR_ACCESS(std::string, String);

#undef ORV_SCALAR_ACCESS

// Element `index` of a repeated field, or the single value when `index` is negative.
template <typename T>
T getScalar(const google::protobuf::Message& m, const google::protobuf::FieldDescriptor* f,
            int index) {
  return index < 0 ? Scalar<T>::get(m, f) : Scalar<T>::getRepeated(m, f, index);
}

// Sets a single field, or appends to a repeated one.
template <typename T>
void storeScalar(google::protobuf::Message* m, const google::protobuf::FieldDescriptor* f,
                 const T& value) {
  f->is_repeated() ? Scalar<T>::add(m, f, value) : Scalar<T>::set(m, f, value);
}

// Whether `visitScalar` handles fields of this C++ type: all but enumerations and messages.
inline bool isScalar(google::protobuf::FieldDescriptor::CppType type) {
  return type != google::protobuf::FieldDescriptor::CPPTYPE_ENUM &&
         type != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE;
}

// Calls `visit` with a value-initialised value of the C++ type of a scalar field, and returns
// what it returns; for an enumeration or a message it returns `otherwise`.
template <typename R, typename Visit>
R visitScalar(google::protobuf::FieldDescriptor::CppType type, Visit&& visit, R otherwise) {
  using FD = google::protobuf::FieldDescriptor;
  switch (type) {
    case FD::CPPTYPE_DOUBLE: return visit(double{});
    case FD::CPPTYPE_FLOAT: return visit(float{});
    case FD::CPPTYPE_INT64: return visit(std::int64_t{});
    case FD::CPPTYPE_UINT64: return visit(std::uint64_t{});
    case FD::CPPTYPE_INT32: return visit(std::int32_t{});
    case FD::CPPTYPE_UINT32: return visit(std::uint32_t{});
    case FD::CPPTYPE_BOOL: return visit(bool{});
    case FD::CPPTYPE_STRING: return visit(std::string{});
    case FD::CPPTYPE_ENUM:
    case FD::CPPTYPE_MESSAGE: break;
  }
  return otherwise;
}

}  // namespace proto
}  // namespace data
}  // namespace orv
