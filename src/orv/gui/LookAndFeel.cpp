#include "orv/gui/LookAndFeel.h"

#include <string>

#include "orv/gui/LabelEditor.h"
#include "orv/util/Resources.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names above.
#include <X11/Xlib.h>

namespace orv {
namespace gui {
namespace {

std::unique_ptr<juce::Drawable> makeImage(const char* name) {
  const std::string svg = util::getNamedResource(name);
  if (svg.empty())
    return nullptr;
  return juce::Drawable::createFromImageData(svg.data(), svg.size());
}

}  // namespace

LookAndFeel::LookAndFeel()
    : open_(makeImage("TreeViewOpen_svg")), closed_(makeImage("TreeViewClosed_svg")) {}

LookAndFeel::~LookAndFeel() {
  if (display_)
    XCloseDisplay(display_);
}

void LookAndFeel::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                           juce::Colour, bool isOpen, bool) {
  if (const auto* image = isOpen ? open_.get() : closed_.get())
    image->drawWithin(g, area.reduced(5.0f), juce::RectanglePlacement::stretchToFit, 1.0f);
}

juce::Label* LookAndFeel::createSliderTextBox(juce::Slider& slider) {
  juce::Label* box = juce::LookAndFeel_V3::createSliderTextBox(slider);
  // The box and its editor have the slider's name; the slider owns the box.
  box->setTitle(slider.getTitle());
  box->onEditorShow = [box, &slider] {
    juce::TextEditor* editor = box->getCurrentTextEditor();
    endEditingAtOnce(editor);
    if (editor)
      editor->setTitle(slider.getTitle());
  };
  return box;
}

void LookAndFeel::playAlertSound() {
  ++alerts_;
  const juce::ScopedLock lock(bellLock_);
  if (!displayTried_) {
    displayTried_ = true;
    display_ = XOpenDisplay(nullptr);
  }
  if (!display_) {
    juce::LookAndFeel_V3::playAlertSound();
    return;
  }
  XBell(display_, 0);
  XFlush(display_);
}

}  // namespace gui
}  // namespace orv
