#pragma once

// The widget tree of the main window: the panel built from the layout "MainPanel", the
// navigator, the waveform and the loop-point table found in it, and the window title and the
// "muted" and "speed_disabled" properties that follow the current track and the language.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/app/LanguageListener.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/DataListener.h"
#include "orv/music/Metadata.pb.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace app {
class Window;
}  // namespace app

namespace gui {
class FocusRing;
namespace audio {
class Loops;
}  // namespace audio
}  // namespace gui

namespace widget {
namespace tree {
class TreeView;
}  // namespace tree
namespace waveform {
class Waveform;
}  // namespace waveform
}  // namespace widget

namespace drav {

class Components : public data::DataListener<audio::stretch::Stretch>,
                   public data::DataListener<audio::Gain>,
                   public data::DataListener<music::Metadata>,
                   public app::LanguageListener {
 public:
  // Builds the main panel and adds it to `window` (when there is one) without showing it.
  explicit Components(app::Window* window);
  ~Components() override;

  // Finds the navigator, the waveform and the loop-point table and sets them up; a missing
  // one is logged and stays null.
  void init();

  void operator()(const audio::stretch::Stretch& stretch) override;
  void operator()(const audio::Gain& gain) override;
  // Sets the window title from the track's tags, else its file name; "(no file loaded)"
  // without a track.
  void operator()(const music::Metadata& metadata) override;
  // The title again, in the new language, and the window painted anew: what it paints itself
  // (the navigator's hint, the waveform's labels) converts its texts as it paints.
  void languageChanged() override;

  // The title for `metadata` of the current track.
  static juce::String titleFor(const music::Metadata& metadata);

  std::unique_ptr<juce::Component> topComponent_;
  // The keyboard focus drawn over the panel, and Tab's moves in it; made by init.
  std::unique_ptr<gui::FocusRing> focusRing_;
  // Found in the panel; not owned. Null until their widgets exist.
  widget::tree::TreeView* treeView_ = nullptr;
  widget::waveform::Waveform* waveform_ = nullptr;
  gui::audio::Loops* loops_ = nullptr;
  app::Window* const window_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::DataListener<audio::stretch::Stretch>, data::DataListener<audio::Gain>,
                     data::DataListener<music::Metadata>>
      subscription_{this};
};

}  // namespace drav
}  // namespace orv
