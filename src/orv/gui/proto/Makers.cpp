#include "orv/gui/proto/Makers.h"

#include <glog/logging.h>

#include <algorithm>
#include <vector>

#include "orv/app/LanguageListener.h"
#include "orv/data/AddressListener.h"
#include "orv/data/Undoable.h"
#include "orv/gui/AccessibleName.h"
#include "orv/gui/DataSlider.h"
#include "orv/gui/LanguageButton.h"
#include "orv/gui/Panel.h"
#include "orv/gui/SetterResizer.h"
#include "orv/gui/SetterText.h"
#include "orv/gui/SetterToggle.h"
#include "orv/gui/SimpleLabel.h"
#include "orv/gui/TextFit.h"
#include "orv/gui/Translated.h"
#include "orv/gui/audio/LevelMeter.h"
#include "orv/gui/proto/Constants.h"
#include "orv/program/JuceModel.h"
#include "orv/program/Program.h"
#include "orv/util/Disableable.h"
#include "orv/util/Resources.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"
#include "orv/util/thread/MessageLock.h"
#include "orv/widget/status/time/DialComponent.h"
#include "orv/widget/status/time/TextComponent.h"

namespace orv {
namespace gui {

namespace {

// The text width of every text field's caption.
constexpr int TEXT_CAPTION_SIZE = 65;

int getInt(const Constants& constants, const std::string& text) {
  return static_cast<int>(constants.getDouble(text));
}

// One of the waveform's mode buttons: on while the mode field holds its mode, and a click
// selects its mode, undoably. The mode buttons of one field so act as radio buttons.
class ModalButton : public LanguageButton,
                    public data::AddressListener,
                    public juce::Button::Listener {
 public:
  ModalButton(const juce::String& name, const juce::String& tooltip,
              juce::DrawableButton::ButtonStyle style, const data::Address& address, uint32_t mode)
      : LanguageButton(name, tooltip, style), data::AddressListener(address), mode_(mode) {
    value_->set_enum_f(static_cast<int>(mode));
    addListener(this);
  }
  ~ModalButton() override {
    subscription_.detach();
    removeListener(this);
  }

  void operator()(const data::Value& value) override {
    setToggleState(value->enum_f() == static_cast<int>(mode_), juce::dontSendNotification);
  }

  void buttonClicked(juce::Button*) override { setValue(value_, data::UNDOABLE); }

 private:
  const uint32_t mode_;
  data::Value value_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};
};

// A combo box whose item i stands for the value i of an enumeration field.
// A combo box as JUCE's accessibility sees it, named by its title; its value the item shown.
class NamedComboHandler : public juce::AccessibilityHandler {
 public:
  explicit NamedComboHandler(juce::ComboBox& combo)
      : juce::AccessibilityHandler(combo, juce::AccessibilityRole::comboBox, actions(combo),
                                   {std::make_unique<ShownItem>(combo)}),
        combo_(combo) {}

  juce::AccessibleState getCurrentState() const override {
    const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
    return combo_.isPopupActive() ? state.withExpanded() : state.withCollapsed();
  }
  juce::String getTitle() const override { return combo_.getTitle(); }
  juce::String getHelp() const override { return combo_.getTooltip(); }

 private:
  class ShownItem : public juce::AccessibilityTextValueInterface {
   public:
    explicit ShownItem(juce::ComboBox& combo) : combo_(combo) {}
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return combo_.getText(); }
    void setValueAsString(const juce::String&) override {}

   private:
    juce::ComboBox& combo_;
  };

  static juce::AccessibilityActions actions(juce::ComboBox& combo) {
    return juce::AccessibilityActions()
        .addAction(juce::AccessibilityActionType::press, [&combo] { combo.showPopup(); })
        .addAction(juce::AccessibilityActionType::showMenu, [&combo] { combo.showPopup(); });
  }

  juce::ComboBox& combo_;
};

class ComboBoxSetter : public data::AddressListener,
                       public juce::ComboBox,
                       public juce::ComboBox::Listener,
                       public util::Disableable,
                       public app::LanguageListener {
 public:
  ComboBoxSetter(const data::Address& address, const ComboBoxProto& desc)
      : data::AddressListener(address),
        juce::ComboBox(juce::String()),
        items_(desc.item().begin(), desc.item().end()) {
    setEditableText(false);
    setJustificationType(juce::Justification::centredLeft);
    for (size_t i = 0; i < items_.size(); ++i)
      addItem(translated(items_[i]), static_cast<int>(i) + 1);
    showFirstItemAsDefault();
    addListener(this);
  }
  ~ComboBoxSetter() override {
    subscription_.detach();
    removeListener(this);
  }

  void operator()(const data::Value& value) override {
    setSelectedId(value->enum_f() + 1, juce::dontSendNotification);
  }

  void comboBoxChanged(juce::ComboBox*) override {
    const int id = getSelectedId();
    if (id == 0)
      return;
    data::Value value;
    value->set_enum_f(id - 1);
    setValue(value, data::UNDOABLE);
    // A list that closed may leave the keyboard nowhere (the focus went to its window as it
    // opened): the window takes it back, and its keys work again.
    if (juce::ComponentPeer* peer = getPeer(); peer && !peer->isFocused())
      peer->grabFocus();
  }

  // The list is a window of its own, which takes the keyboard as it opens; when it closes the
  // keyboard comes back to what had the focus before. That is the window, not the box: after a
  // choice the window's keys work again, as after a Return in a text box. (The arrow keys
  // choose on the box itself, which keeps the focus then.)
  void showPopup() override {
    if (juce::Component* window = getTopLevelComponent(); window && window != this)
      window->grabKeyboardFocus();
    juce::ComboBox::showPopup();
  }

  void setTooltip(const juce::String& text) override {
    tooltip_ = text.toStdString();
    juce::ComboBox::setTooltip(translated(tooltip_));
    setTitle(tooltipTitle(translated(tooltip_)));
  }

  // JUCE's own handler names a combo box by the item it shows: this one is named by its
  // title, and the item shown is its value.
  std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override {
    return std::make_unique<NamedComboHandler>(*this);
  }

  void languageChanged() override {
    // The selection is known by its text: take it before the texts change.
    const int selected = getSelectedId();
    for (size_t i = 0; i < items_.size(); ++i)
      changeItemText(static_cast<int>(i) + 1, translated(items_[i]));
    if (selected > 0)
      setSelectedId(selected, juce::dontSendNotification);
    showFirstItemAsDefault();
    juce::ComboBox::setTooltip(translated(tooltip_));
    setTitle(tooltipTitle(translated(tooltip_)));
  }

 private:
  void showFirstItemAsDefault() {
    const juce::String first = items_.empty() ? juce::String() : translated(items_.front());
    setTextWhenNothingSelected(first);
    setTextWhenNoChoicesAvailable(first);
  }

  const std::vector<std::string> items_;
  std::string tooltip_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};
};

// Shows one of its children, the one the field's boolean (false 0, true 1) or enumeration
// value names, over its whole area; all of them until the first value arrives.
class Switcher : public Panel, public data::AddressListener {
 public:
  Switcher(const juce::String& name, const data::Address& address)
      : Panel(name, OrientationProto::HORIZONTAL, true, false), data::AddressListener(address) {}
  void layout() override {
    for (auto* child : panelChildren()) {
      if (child)
        child->setBounds(getLocalBounds());
    }
    repaint();
  }

  void operator()(const data::Value& value) override {
    int index = 0;
    if (value->has_bool_f())
      index = value->bool_f() ? 1 : 0;
    else if (value->has_enum_f())
      index = value->enum_f();
    else
      return;
    if (index == shown_)
      return;
    shown_ = index;
    const util::thread::MessageLock mml;
    const auto& children = panelChildren();
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i])
        children[i]->setVisible(static_cast<int>(i) == index);
    }
  }

 private:
  int shown_ = -1;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};
};

// The help pane: the caption and the text of the help that the GUI broadcasts for whatever the
// mouse is over.
class HelpPanel : public Panel,
                  public util::StateListener<const std::pair<juce::String, juce::String>&>,
                  public app::LanguageListener {
 public:
  HelpPanel(const Constants& constants, const Size& captionSize, const Size& bodySize)
      : Panel("HelpPanel", OrientationProto::VERTICAL, true, false),
        util::StateListener<const std::pair<juce::String, juce::String>&>(false),
        caption_(std::make_unique<SimpleLabel>(juce::String(), juce::String())),
        body_(std::make_unique<SimpleLabel>(juce::String(), juce::String())) {
    addToPanel(caption_.get(), constants, captionSize);
    addToPanel(body_.get(), constants, bodySize);
    for (auto* label : {caption_.get(), body_.get()})
      label->setColour(juce::Label::textColourId, juce::Colours::darkgreen);
    caption_->setJustificationType(juce::Justification::centred);
    body_->setJustificationType(juce::Justification::topLeft);
    juce::Font font = caption_->getFont();
    font.setBold(true);
    body_->setFont(font.withHeight(font.getHeight() + 2));
    caption_->setFont(font.withHeight(font.getHeight() + 5));
    captionFont_ = caption_->getFont();
    bodyFont_ = body_->getFont();
    util::StateBroadcaster::instance().addListener<const std::pair<juce::String, juce::String>&>(
        this);
  }
  void operator()(const std::pair<juce::String, juce::String>& help) override {
    caption_->setTextIfChanged(help.first, juce::dontSendNotification);
    body_->setTextIfChanged(help.second, juce::dontSendNotification);
    fitFonts();
  }

  void layout() override {
    Panel::layout();
    fitFonts();
  }

  void setTooltip(const juce::String& text) override {
    tooltip_ = text.toStdString();
    languageChanged();
  }

  void languageChanged() override {
    const juce::String tooltip = translated(tooltip_);
    Panel::setTooltip(tooltip);
    caption_->setTooltip(tooltip);
    body_->setTooltip(tooltip);
  }

 private:
  // The help of some parts is long, and longer in some languages: each label's text gets
  // the label's own font, made smaller as far as needed for the whole text to fit.
  void fitFonts() {
    fitFont(caption_.get(), captionFont_);
    fitFont(body_.get(), bodyFont_);
  }

  static void fitFont(SimpleLabel* label, const juce::Font& font) {
    const auto area = label->getBorderSize().subtractedFrom(label->getLocalBounds());
    juce::Font fitted = font;
    while (fitted.getHeight() > MIN_HELP_FONT && !fitsIn(label->getText(), fitted, area))
      fitted.setHeight(fitted.getHeight() - 1.0f);
    if (fitted != label->getFont())
      label->setFont(fitted);
  }

  // Whether `text`, wrapped at the area's width, takes no more lines than the area holds.
  static bool fitsIn(const juce::String& text, const juce::Font& font,
                     const juce::Rectangle<int>& area) {
    if (text.isEmpty() || area.isEmpty())
      return true;
    const int lines =
        std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight()));
    return wrappedLines(text, font, static_cast<float>(area.getWidth())) <= lines;
  }

  static constexpr float MIN_HELP_FONT = 8.0f;

  // Members: they leave the panel before its destructor deletes what children remain.
  std::unique_ptr<SimpleLabel> caption_;
  std::unique_ptr<SimpleLabel> body_;
  juce::Font captionFont_;
  juce::Font bodyFont_;
  std::string tooltip_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<util::StateListener<const std::pair<juce::String, juce::String>&>>
      subscription_{this};
};

std::unique_ptr<juce::Component> makeSetterResizer(const Context& context,
                                                   const data::Address& address, int minimum) {
  auto* panel = dynamic_cast<Panel*>(context.parent);
  if (!panel) {
    LOG(ERROR) << "A resizer outside a panel: " << context.component.ShortDebugString();
    return nullptr;
  }
  const int itemIndex = static_cast<int>(panel->panelChildren().size());
  return std::make_unique<SetterResizer>(address, panel, itemIndex, minimum);
}

}  // namespace

ButtonImages loadButtonImages(const std::string& name, const ButtonProto& button) {
  const ButtonProto::State& off = button.state();
  const ButtonProto::State& on = button.state_on();
  const bool click = button.behavior() == ButtonProto::CLICK;
  const bool toggle = button.behavior() == ButtonProto::TOGGLE;
  const std::pair<const char*, bool> slots[] = {
      {"", true},
      {"Over", off.over()},
      {"Pressed", click || off.pressed()},
      {"Disabled", off.disabled()},
      {"On", toggle || on.normal()},
      {"OnOver", on.over()},
      {"OnPressed", on.pressed()},
      {"OnDisabled", on.disabled()},
  };
  ButtonImages images;
  for (size_t i = 0; i < images.size(); ++i) {
    if (!slots[i].second)
      continue;
    const std::string data = util::getNamedResource(name + slots[i].first + "_svg");
    if (!data.empty())
      images[i] = juce::Drawable::createFromImageData(data.data(), data.size());
  }
  return images;
}

std::unique_ptr<juce::Component> makeButton(const Context& context) {
  const ComponentProto& record = context.component;
  const ButtonProto& desc = record.button();
  const juce::String name = record.name();
  const juce::String tooltip = record.tooltip();
  const auto style = toButtonStyle(desc.style());

  std::unique_ptr<LanguageButton> button;
  if (desc.behavior() == ButtonProto::MODE) {
    button = std::make_unique<ModalButton>(name, tooltip, style, data::Address(record.address()),
                                           desc.mode_index());
  } else {
    button = std::make_unique<LanguageButton>(name, tooltip, style);
  }
  button->setTooltip(tooltip);

  const ButtonImages images = loadButtonImages(record.name(), desc);
  button->setImages(images[0].get(), images[1].get(), images[2].get(), images[3].get(),
                    images[4].get(), images[5].get(), images[6].get(), images[7].get());

  if (desc.behavior() != ButtonProto::MODE) {
    if (program::MODEL && program::PROGRAM) {
      const int id =
          program::PROGRAM->nameToId(desc.command()) + static_cast<int>(desc.command_index());
      // The button follows the command's enabled and ticked state from now on.
      button->setCommandToTrigger(&program::MODEL->commandManager(), id, record.tooltip().empty());
    } else {
      LOG(ERROR) << "No program for the command of " << record.name();
    }
  }
  return button;
}

std::unique_ptr<juce::Component> makeComboBox(const Context& context) {
  auto combo = std::make_unique<ComboBoxSetter>(data::Address(context.component.address()),
                                                context.component.combo_box());
  combo->setTooltip(context.component.tooltip());
  return combo;
}

std::unique_ptr<juce::Component> makeHelp(const Context& context) {
  const ComponentProto& record = context.component;
  const HelpProto& help = record.help();
  return std::make_unique<HelpPanel>(context.constants,
                                     help.has_caption_size() ? help.caption_size() : record.size(),
                                     help.has_body_size() ? help.body_size() : record.size());
}

std::unique_ptr<juce::Component> makeLabel(const Context& context) {
  return std::make_unique<SimpleLabel>(juce::String(), context.component.label().text());
}

std::unique_ptr<juce::Component> makeLevelMeter(const Context& context) {
  return std::make_unique<audio::LevelMeter>("(name)", context.component.level_meter());
}

std::unique_ptr<juce::Component> makeSimpleResizer(const Context& context) {
  data::Address address = context.resizerAddress;
  address->add_part()->set_name(context.component.resizer());
  return makeSetterResizer(context, address,
                           getInt(context.constants, context.component.min_resizer()));
}

std::unique_ptr<juce::Component> makeResizer(const Context& context) {
  return makeSetterResizer(context, data::Address(context.component.address()),
                           getInt(context.constants, context.component.full_resizer().min_value()));
}

std::unique_ptr<juce::Component> makeSlider(const Context& context) {
  const ComponentProto& record = context.component;
  const SliderProto& desc = record.slider();
  const Constants& constants = context.constants;
  const juce::String name = record.name();
  auto slider = std::make_unique<DataSlider>(
      name, desc.caption(), record.tooltip(), data::Address(record.address()),
      getInt(constants, desc.caption_size()), getInt(constants, desc.text_entry_box_width()),
      getInt(constants, desc.text_entry_box_height()));
  DetentSlider* bar = slider->slider();
  if (desc.has_detent())
    bar->setDetent(static_cast<float>(constants.getDouble(desc.detent())));
  if (desc.has_detent_radius())
    bar->setDetentRadius(static_cast<float>(constants.getDouble(desc.detent_radius())));

  const double minimum = constants.getDouble(desc.minimum());
  const double maximum = constants.getDouble(desc.maximum());
  const double interval = constants.getDouble(desc.interval());
  // JUCE cannot make a slider of an empty range: keep the slider's own.
  if (minimum < maximum && interval >= 0)
    bar->setRange(minimum, maximum, interval);
  else
    LOG(ERROR) << "The slider " << record.name() << " has no range: " << minimum << " to "
               << maximum << " by " << interval;

  slider->setSuffix(desc.suffix_spacing(), desc.text_suffix());
  return slider;
}

std::unique_ptr<juce::Component> makeSwitcher(const Context& context) {
  return std::make_unique<Switcher>(context.component.name(),
                                    data::Address(context.component.address()));
}

std::unique_ptr<juce::Component> makeText(const Context& context) {
  const ComponentProto& record = context.component;
  return std::make_unique<SetterText>(record.name(), record.tooltip(), record.text().caption(),
                                      TEXT_CAPTION_SIZE, data::Address(record.address()));
}

std::unique_ptr<juce::Component> makeTime(const Context& context) {
  return std::make_unique<widget::status::time::TextComponent>(context.component.time());
}

std::unique_ptr<juce::Component> makeTimeDial(const Context& context) {
  return std::make_unique<widget::status::time::DialComponent>(context.component.time_dial());
}

std::unique_ptr<juce::Component> makeToggleButton(const Context& context) {
  const ComponentProto& record = context.component;
  auto toggle = std::make_unique<SetterToggle>(record.name(), record.tooltip(),
                                               data::Address(record.address()));
  toggle->setCaption(record.toggle_button().caption());
  return toggle;
}

}  // namespace gui
}  // namespace orv
