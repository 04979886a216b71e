#include "orv/drav/AboutWindow.h"

#include <algorithm>
#include <cmath>

#include "orv/app/Application.h"
#include "orv/base/Trans.h"
#include "orv/data/Address.h"
#include "orv/gui/SetterToggle.h"

namespace orv {
namespace drav {
namespace {

// Becomes the data::Address that the box's toggle is built on, so its spelling matters to the
// program and is not display text.
const char* const SHOW_ON_STARTUP = "orv.drav.GuiSettings:show_about_on_startup";
const char* const MAKER = "Fenmorrow Software";
const int FIRST_YEAR = 2012;
const int LAST_YEAR = 2026;

const Trans t_DISPLAY_ON_STARTUP("Display this window on startup", __FILE__, __LINE__);
const Trans t_DISPLAY_ON_STARTUP_TOOLTIP(
    "Turn this box on if you want About Dravonel to appear on startup.", __FILE__, __LINE__);
const Trans t_DRAG_AUDIO("Drag audio files onto the waveform.", __FILE__, __LINE__);
const Trans t_CD_AUTOMATIC("CDs will automatically appear at the top-left when you insert them.",
                           __FILE__, __LINE__);
const Trans t_PRESS_SPACE("Press the space bar to start and stop playback.", __FILE__, __LINE__);
const Trans t_DRAG_SPEED("Drag the Speed slider to slow down or speed up.", __FILE__, __LINE__);
const Trans t_CREATE_LOOPS("Create loop points by pressing the L key.", __FILE__, __LINE__);
const Trans t_DOWNLOAD_MANUAL("Download the manual from the Help menu for many more commands.",
                              __FILE__, __LINE__);
const Trans t_CLOSE_TEXT("Close", __FILE__, __LINE__);
// Six lines: under the name and the maker they fill the title block down to the close button.
const Trans t_COPYRIGHT(
    "Copyright %d-%d Fenmorrow Software.\nDravonel is free software under the GNU General "
    "Public\nLicense, version 3 or later, and comes with no warranty.\nBuilt with JUCE, the "
    "Rubber Band Library, libmpg123,\nlibcdio, Protocol Buffers, glog and yaml-cpp, each "
    "used\nunder its own licence.",
    __FILE__, __LINE__);

// "Ariel" as the original spells it: the default sans-serif font stands in.
juce::Font aboutFont() { return juce::Font("Ariel", 20.0f, juce::Font::plain); }

// Shown in this order. Pointers, so that each rebuild of the text converts the hints anew and
// picks up the current language.
const Trans* const HINTS[] = {&t_DRAG_AUDIO, &t_CD_AUTOMATIC, &t_PRESS_SPACE,
                              &t_DRAG_SPEED, &t_CREATE_LOOPS, &t_DOWNLOAD_MANUAL};

// The English layout's places, which longer texts push down.
const int MARGIN = 12;
// 700 - 2 * 12 = 676.
const int TEXT_WIDTH = AboutPane::WIDTH - 2 * MARGIN;
const int CLOSE_X = 392;
const int CLOSE_Y = 176;
const int CLOSE_WIDTH = 120;
const int CLOSE_HEIGHT = 24;
const int HINTS_Y = 217;
// 217 - 176 - 24 = 17 pixels, kept between button and hints when a long title pushes the button
// down.
const int HINTS_GAP = HINTS_Y - CLOSE_Y - CLOSE_HEIGHT;
const int BOX_GAP = 4;
// With the box's height and the margin this gives 348 + 20 + 12 = 380, just AboutPane::HEIGHT, so
// the pane grows only when the box is pushed down.
const int BOX_Y = 348;
const int BOX_WIDTH = 250;
const int BOX_HEIGHT = 20;

// The bottom of the last line of `text` that holds glyphs, laid out `width` wide.
float textHeight(const juce::AttributedString& text, float width) {
  // Title and hints both end in a line break, which can leave a last line without glyphs; skipping
  // such lines keeps it out of the height. Text without glyphs gives 0.
  juce::TextLayout layout;
  layout.createLayout(text, width);
  float bottom = 0.0f;
  for (const juce::TextLayout::Line& line : layout)
    if (!line.runs.isEmpty())
      bottom = line.getLineBoundsY().getEnd();
  return bottom;
}

// Rounds up, so that what is placed there never overlaps the text: 190.3 becomes 191.
int below(float y) { return static_cast<int>(std::ceil(y)); }

}  // namespace

// Sets up the controls at their English places with untranslated captions. Title and hints stay
// empty until visibilityChanged fills them, which also replaces the button's text and moves the
// controls to fit.
AboutPane::AboutPane(std::function<void()> close)
    : close_(std::move(close)),
      displayOnStartup_(std::make_unique<gui::SetterToggle>(
          "displayOnStartup", juce::String(t_DISPLAY_ON_STARTUP_TOOLTIP.record().original()),
          data::Address(SHOW_ON_STARTUP))) {
  setName("AboutPane");
  setSize(WIDTH, HEIGHT);
  // Holds because paint fills the whole of the bounds; a paint that left gaps would need this to
  // be false.
  setOpaque(true);
  setColour(juce::Label::backgroundColourId, juce::Colours::white);
  setColour(juce::Label::outlineColourId, juce::Colours::red);
  displayOnStartup_->setCaption(juce::String(t_DISPLAY_ON_STARTUP.record().original()));
  displayOnStartup_->setBounds(MARGIN, BOX_Y, BOX_WIDTH, BOX_HEIGHT);
  displayOnStartup_->initialiseLate();
  addAndMakeVisible(displayOnStartup_.get());
  closeButton_.setName("close");
  closeButton_.setBounds(CLOSE_X, CLOSE_Y, CLOSE_WIDTH, CLOSE_HEIGHT);
  closeButton_.addListener(this);
  addAndMakeVisible(closeButton_);
}

AboutPane::~AboutPane() { closeButton_.removeListener(this); }

// Also called by languageChanged, so it must be repeatable: it clears both texts before appending.
// Being hidden changes nothing, and the old texts stay.
void AboutPane::visibilityChanged() {
  if (!isVisible())
    return;
  title_.clear();
  title_.setJustification(juce::Justification::topRight);
  hints_.clear();
  hints_.setJustification(juce::Justification::topLeft);
  const juce::Font font = aboutFont();
  // Null when no JUCE application object exists; the fixed name and version then stand in.
  auto* application = juce::JUCEApplicationBase::getInstance();
  const juce::String name = application ? application->getApplicationName() : "Dravonel";
  const juce::String version =
      application ? application->getApplicationVersion() : juce::String("8.1.1");
  title_.append(name + " " + version + "\n" + MAKER + "\n" +
                    juce::String(t_COPYRIGHT)
                        .replaceFirstOccurrenceOf("%d", juce::String(FIRST_YEAR))
                        .replaceFirstOccurrenceOf("%d", juce::String(LAST_YEAR)) +
                    "\n",
                font);
  for (const Trans* hint : HINTS)
    hints_.append("* " + juce::String(*hint) + "\n", font);
  closeButton_.setButtonText(t_CLOSE_TEXT);
  // Must come before layOut, which fits the box's width to its caption.
  displayOnStartup_->languageChanged();
  layOut();
  repaint();
}

// Works from the top down, since each place depends on the one above. A title ending at 190.3 puts
// the button at 191 and its bottom at 215, so the hints start at max(217, 215 + 17) = 232. Hints
// ending at 360.5 put the box at 361 + 4 = 365, and the pane becomes 365 + 20 + 12 = 397 high.
// Shorter texts leave the English places as they are.
void AboutPane::layOut() {
  const auto width = static_cast<float>(TEXT_WIDTH);
  const float titleHeight = textHeight(title_, width);
  titleArea_ = {static_cast<float>(MARGIN), static_cast<float>(MARGIN), width, titleHeight};
  closeButton_.setTopLeftPosition(CLOSE_X, std::max(CLOSE_Y, below(titleArea_.getBottom())));
  const int hintsTop = std::max(HINTS_Y, closeButton_.getBottom() + HINTS_GAP);
  hintsArea_ = {static_cast<float>(MARGIN), static_cast<float>(hintsTop), width,
                textHeight(hints_, width)};
  displayOnStartup_->setBounds(MARGIN, std::max(BOX_Y, below(hintsArea_.getBottom()) + BOX_GAP),
                               BOX_WIDTH, BOX_HEIGHT);
  displayOnStartup_->changeWidthToFitText();
  // A short caption does not shrink the box below its usual width; a longer one may widen it.
  if (displayOnStartup_->getWidth() < BOX_WIDTH)
    displayOnStartup_->setSize(BOX_WIDTH, BOX_HEIGHT);
  // Last, as it needs the box's final place. A changed size notifies AboutWindow, which centres
  // the pane again.
  setSize(WIDTH, std::max(HEIGHT, displayOnStartup_->getBottom() + MARGIN));
}

void AboutPane::paint(juce::Graphics& g) {
  g.fillAll(juce::Colours::white);
  g.setColour(juce::Colours::red);
  g.drawRect(getLocalBounds(), 1);
  title_.draw(g, titleArea_);
  hints_.draw(g, hintsArea_);
}

// The callback may be empty; the click then does nothing.
void AboutPane::buttonClicked(juce::Button*) {
  if (close_)
    close_();
}

// `main` must not be null, whereas close() allows for a null `window`. Making the pane visible
// builds its texts before the listener is added, so that first layout goes unreported; the
// setBounds at the end centres the pane through resized().
AboutWindow::AboutWindow(app::Window* window, juce::Component* main)
    : window_(window), main_(main), pane_([this] { close(); }) {
  setName("AboutWindow");
  setOpaque(false);
  addAndMakeVisible(pane_);
  pane_.addComponentListener(this);
  setVisible(false);
  main->addChildComponent(this);
  // True asks for the events of nested children too, so a click on any widget inside the main
  // component arrives in mouseDown.
  main->addMouseListener(this, true);
  main->addComponentListener(this);
  setBounds(main->getLocalBounds());
}

AboutWindow::~AboutWindow() {
  pane_.removeComponentListener(this);
  // The main component may have been deleted first; the safe pointer is null then and there is
  // nothing left to unhook.
  if (juce::Component* main = main_.getComponent()) {
    main->removeMouseListener(this);
    main->removeComponentListener(this);
    main->removeChildComponent(this);
  }
}

void AboutWindow::mouseDown(const juce::MouseEvent& event) {
  // The toggle takes its own click; closing under it would hide it before the click is done.
  const juce::Component* toggle = pane_.displayOnStartup();
  if (event.originalComponent == toggle || toggle->isParentOf(event.originalComponent))
    return;
  close();
}

// Closes whatever value the modal state ended with.
void AboutWindow::modalStateFinished(int) { close(); }

// A 1000 by 600 window puts the default 700 by 380 pane at (150, 110); at a height of 300 the top
// would be -40 and is held at 0.
void AboutWindow::resized() {
  // Centred; a pane higher than the window keeps its top in view.
  pane_.setTopLeftPosition((getWidth() - pane_.getWidth()) / 2,
                           std::max(0, (getHeight() - pane_.getHeight()) / 2));
}

// Several events can ask for the same closing; once the window is hidden, further requests do
// nothing.
void AboutWindow::close() {
  if (isVisible() && window_)
    window_->stopAboutWindow();
}

// Moves are ignored: they change neither the main component's local bounds nor the centring, and
// resized() itself moves the pane. The parameter hides the method of the same name, hence
// `this->`.
void AboutWindow::componentMovedOrResized(juce::Component& component, bool, bool resized) {
  if (!resized)
    return;
  if (&component == &pane_)
    this->resized();
  else if (&component == main_.getComponent())
    setBounds(component.getLocalBounds());
}

}  // namespace drav
}  // namespace orv
