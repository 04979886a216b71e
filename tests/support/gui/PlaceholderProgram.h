#pragma once

// A probe program whose custom components ("Waveform", "TreeView", "Loops") are placeholders
// and whose resizer bars keep their positions in the AppLayout record: what the main window's
// layout needs of a program, for its tests and its benchmark.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "orv/data/Address.h"
#include "orv/drav/AppLayout.pb.h"
#include "orv/gui/proto/Constants.h"
#include "orv/util/Disableable.h"
#include "support/program/ProbeProgram.h"

namespace orv {
namespace gui {
namespace test {

// Stands in for the waveform, the navigator tree and the loop table; the waveform's owns the
// mode selector and the command bar.
class Placeholder : public juce::Component,
                    public util::Disableable,
                    public juce::SettableTooltipClient {
 public:
  ~Placeholder() override { deleteAllChildren(); }
};

class PlaceholderProgram : public orv::test::ProbeProgram {
 public:
  PlaceholderProgram() {
    resizer_->set_type_name(drav::AppLayout::default_instance().GetTypeName());
    resizer_->set_scope(data::AddressProto::GLOBAL_SCOPE);
  }

  void registerCustomComponents(Constants* constants) const override {
    for (const char* name : {"Waveform", "TreeView", "Loops"})
      constants->addMaker(name, [](const std::string&) -> std::unique_ptr<juce::Component> {
        return std::make_unique<Placeholder>();
      });
  }
  const data::Address& resizerAddress() const override { return resizer_; }

 private:
  data::Address resizer_;
};

}  // namespace test
}  // namespace gui
}  // namespace orv
