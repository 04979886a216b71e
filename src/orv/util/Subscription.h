#pragma once

// The last member of a listener that is fed from another thread. Members are destroyed in the
// reverse order of their declaration, and all of them before the bases: declared last, the
// subscription is destroyed first, while the object's members and its final operator()s still
// exist, and it detaches the listener parts it names. When its destructor returns no broadcast
// is delivering to the object and none will, so the rest of the object can go.
//
//   class Meter : public util::StateListener<SampleTime>, public data::DataListener<Gain> {
//     ...
//     util::Subscription<util::StateListener<SampleTime>, data::DataListener<Gain>>
//         subscription_{this};
//   };
//
// A part is named by the base class the owner derives from (a record listener by its
// DataListener, which also leaves its record). A destructor that takes apart something the
// deliveries use before the members go calls detach() first.

#include <tuple>

#include "orv/util/Broadcaster.h"

namespace orv {
namespace util {

template <typename... Parts>
class Subscription {
 public:
  template <typename Owner>
  explicit Subscription(Owner* owner) : parts_(static_cast<Parts*>(owner)...) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { detach(); }

  // Detaches every part now, in the order named; detaching again does nothing.
  void detach() {
    std::apply([](auto*... parts) { (detachPart(parts), ...); }, parts_);
  }

 private:
  // A part's own detach(), whichever class overrides it.
  template <typename T>
  static void detachPart(Listener<T>* part) {
    part->detach();
  }

  const std::tuple<Parts*...> parts_;
};

}  // namespace util
}  // namespace orv
