#pragma once

// The model's named boolean properties as the layers below the model see them. The model
// registers itself here when it is made; the undo stack, the current-file switch and whatever
// else below it reports a property go through setModelProperty(), which does nothing while no
// model is registered.

#include <string>

namespace orv {
namespace util {

// The names of the model properties in use. A menu item or component listed with one of them
// is disabled while it is set.
namespace property {

inline constexpr char EMPTY[] = "empty";
inline constexpr char RECENT_EMPTY[] = "recent_empty";
inline constexpr char CANT_UNDO[] = "cant_undo";
inline constexpr char CANT_REDO[] = "cant_redo";
inline constexpr char CANT_COPY[] = "cant_copy";
inline constexpr char CANT_CUT[] = "cant_cut";
inline constexpr char CANT_PASTE[] = "cant_paste";
inline constexpr char MUTED[] = "muted";
inline constexpr char SPEED_DISABLED[] = "speed_disabled";
inline constexpr char TIME_IS_CLOSE_TO_LOOP_POINT[] = "time_is_close_to_loop_point";
inline constexpr char ZOOMED_OUT[] = "zoomed_out";
inline constexpr char CANT_ZOOM_TO_SELECTION[] = "cant_zoom_to_selection";
inline constexpr char ONE_OR_FEWER_SEGMENTS[] = "one_or_fewer_segments";

}  // namespace property

// What the model offers the layers below it.
class ModelProperties {
 public:
  virtual ~ModelProperties() = default;

  // Sets the property; true when its value changed. Any thread.
  virtual bool setProperty(const std::string& name, bool value) = 0;

  // Each schedules one refresh on the message thread, of the menus and of the command states.
  // Any thread.
  virtual void updateMenusAsync() = 0;
  virtual void updateCommandStatesAsync() = 0;
};

// Registers the model (null: none). Set before the undo stack is enabled and before the first
// file switch, cleared before the model goes.
void setModelProperties(ModelProperties* model);

// Sets a property of the registered model, if any. Any thread.
void setModelProperty(const std::string& name, bool value);

// Schedules both refreshes of the registered model, if any. Any thread.
void updateModelAsync();

}  // namespace util
}  // namespace orv
