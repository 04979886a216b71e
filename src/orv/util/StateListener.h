#pragma once

#include "orv/util/Broadcaster.h"
#include "orv/util/StateBroadcaster.h"

namespace orv {
namespace util {

// A listener that can subscribe itself to the state broadcaster's channel for T when it is
// built. ~Listener detaches it from the channel like from any other broadcaster.
//
// Subscribing here happens before the derived class's members exist. A derived class whose
// channel is broadcast from another thread (position, levels, filled ranges) passes false and
// subscribes at the end of its own constructor with StateBroadcaster::instance().addListener.
template <typename T>
class StateListener : public Listener<T> {
 public:
  explicit StateListener(bool listen) {
    if (listen)
      StateBroadcaster::instance().addListener<T>(this);
  }
};

}  // namespace util
}  // namespace orv
