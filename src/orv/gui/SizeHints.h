#pragma once

// Size hints of the children of a panel: each hint is either a length in pixels (0 or more)
// or, written as a negative number -p, the proportion p of the panel's length.

#include <array>

#include "orv/gui/Orientation.pb.h"

namespace orv {
namespace gui {

using Orientation = OrientationProto::Orientation;

// A component that can state its own size hints along the direction it stacks in.
class HasSizeHints {
 public:
  enum Hint { MINIMUM = 0, MAXIMUM = 1, PREFERRED = 2 };

  virtual ~HasSizeHints() = default;

  virtual Orientation orientation() const = 0;
  virtual int size(Hint hint) const = 0;
  virtual Orientation getOrientation() const { return orientation(); }
};

// Sums the hints of a panel's children: pixels and proportions separately for each hint.
class SizeHintAccumulator : public HasSizeHints {
 public:
  explicit SizeHintAccumulator(Orientation orientation) : orientation_(orientation) {}

  Orientation orientation() const override { return orientation_; }

  // The pixels when the proportions reach the whole length; else enough length that the
  // pixels still fit once the proportional children have taken their share: x / (1 - p).
  int size(Hint hint) const override;

 protected:
  // Adds one child's hint: a value of 0 or more adds its integer part to the pixels, a
  // negative one its magnitude to the proportion.
  void accumulate(Hint hint, double value);

 private:
  struct Sum {
    int pixels = 0;
    double proportion = 0;
  };

  const Orientation orientation_;
  std::array<Sum, 3> sums_;
};

}  // namespace gui
}  // namespace orv
