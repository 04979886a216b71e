#pragma once

namespace orv {
namespace data {

// How record equality compares numbers and strings: exactly, with no tolerance, so NaN differs
// from itself and two floats one step apart differ.
class Comparer {
 public:
  virtual ~Comparer() {}

  virtual bool operator()(double a, double b) const { return a == b; }
  virtual bool operator()(float a, float b) const { return a == b; }

  // Strings, byte for byte.
  template <typename String>
  bool operator()(const String& a, const String& b) const {
    return a == b;
  }
};

}  // namespace data
}  // namespace orv
