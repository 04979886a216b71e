/*
 * Answers the drawing, layout and alert calls JUCE makes on its look-and-feel, mostly by running
 * the version-3 behaviour and adjusting its arguments beforehand or its result afterwards. The
 * tree images are loaded once at construction and reused by each drawing. The bell's display
 * connection is opened by the first alert, shared by later ones under a lock and closed by the
 * destructor.
 */
#include "orv/gui/LookAndFeel.h"

#include <cstring>
#include <string>

#include "orv/gui/DialogOwner.h"
#include "orv/gui/LabelEditor.h"
#include "orv/util/Resources.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names above.
#include <X11/Xlib.h>

namespace orv {
namespace gui {
namespace {

// Null both when the resource is empty and when JUCE can't make a drawable from its data; drawing
// checks for that.
std::unique_ptr<juce::Drawable> makeImage(const char* name) {
  const std::string svg = util::getNamedResource(name);
  if (svg.empty())
    return nullptr;
  return juce::Drawable::createFromImageData(svg.data(), svg.size());
}

// JUCE's "%d %b '%y %H:%M", the month's name through JUCE's translations.
juce::String fileTime(const juce::Time& time) {
  // Built in three pieces so that only the month passes through the translations: 5 March 2024,
  // 14:07 gives "05 Mar '24 14:07" in English.
  return juce::String::formatted("%02d ", time.getDayOfMonth()) +
         juce::Time::getMonthName(time.getMonth(), true) +
         juce::String::formatted(" '%02d %02d:%02d", time.getYear() % 100, time.getHours(),
                                 time.getMinutes());
}

// JUCE's "n bytes", "1 byte" (kilo-, mega- and gigabytes are the same everywhere).
juce::String fileSize(const juce::String& size) {
  // The space before the unit is matched but kept: "512 bytes" loses five characters, leaving "512
  // " for the translated word. Text with another ending, such as "3 KB", passes through unchanged.
  for (const char* unit : {"bytes", "byte"})
    if (size.endsWith(juce::String(" ") + unit))
      return size.dropLastCharacters(static_cast<int>(std::strlen(unit))) + TRANS(unit);
  return size;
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
  // onEditorShow holds a single function, so both steps share this one; the Label overload of
  // endEditingAtOnce would replace it. The slider's title is read at each opening, so the editor
  // gets the current one.
  box->onEditorShow = [box, &slider] {
    juce::TextEditor* editor = box->getCurrentTextEditor();
    endEditingAtOnce(editor);
    if (editor)
      editor->setTitle(slider.getTitle());
  };
  return box;
}

juce::AlertWindow* LookAndFeel::createAlertWindow(
    const juce::String& title, const juce::String& message, const juce::String& button1,
    const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
    int numButtons, juce::Component* associatedComponent) {
  juce::AlertWindow* window = juce::LookAndFeel_V3::createAlertWindow(
      title, message, button1, button2, button3, iconType, numButtons, associatedComponent);
  if (window)
    ownDialog(*window);
  return window;
}

void LookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height,
                                     const juce::File& file, const juce::String& filename,
                                     juce::Image* icon, const juce::String& fileSizeDescription,
                                     const juce::String& fileTimeDescription, bool isDirectory,
                                     bool isItemSelected, int itemIndex,
                                     juce::DirectoryContentsDisplayComponent& component) {
  // The size is reworded from JUCE's text, but the date is made anew from the file's own time. An
  // empty date stays empty.
  juce::LookAndFeel_V3::drawFileBrowserRow(
      g, width, height, file, filename, icon, fileSize(fileSizeDescription),
      fileTimeDescription.isEmpty() ? fileTimeDescription
                                    : fileTime(file.getLastModificationTime()),
      isDirectory, isItemSelected, itemIndex, component);
}

void LookAndFeel::layoutFileBrowserComponent(juce::FileBrowserComponent& browser,
                                             juce::DirectoryContentsDisplayComponent* list,
                                             juce::FilePreviewComponent* preview,
                                             juce::ComboBox* pathBox, juce::TextEditor* filenameBox,
                                             juce::Button* goUpButton) {
  juce::LookAndFeel_V3::layoutFileBrowserComponent(browser, list, preview, pathBox, filenameBox,
                                                   goUpButton);
  if (!filenameBox)
    return;
  // JUCE leaves 50 pixels left of the box for its caption, a label attached to it (JUCE's
  // label font and borders).
  const int left = pathBox ? pathBox->getX() : 8;
  // With a path box at 8 and a caption 40 pixels wide, the file name box may start no further left
  // than 8 + 40 + 12 = 60.
  const int caption =
      left + juce::roundToInt(juce::Font(15.0f).getStringWidthFloat(TRANS("file:"))) + 12;
  const auto box = filenameBox->getBounds();
  // withLeft keeps the right edge, so a box moved from 50 to 60 becomes 10 pixels narrower. A
  // short caption leaves JUCE's layout as it is.
  if (box.getX() < caption)
    filenameBox->setBounds(box.withLeft(caption));
}

int LookAndFeel::getAlertBoxWindowFlags() {
  return juce::LookAndFeel_V3::getAlertBoxWindowFlags() | juce::ComponentPeer::windowHasTitleBar;
}

void LookAndFeel::playAlertSound() {
  // Counted before the lock and whichever way the alert is sounded; the counter is atomic, so it
  // can be read without the lock.
  ++alerts_;
  const juce::ScopedLock lock(bellLock_);
  // The attempt is recorded apart from its result, so a failed opening isn't repeated at each
  // alert.
  if (!displayTried_) {
    displayTried_ = true;
    display_ = XOpenDisplay(nullptr);
  }
  if (!display_) {
    juce::LookAndFeel_V3::playAlertSound();
    return;
  }
  XBell(display_, 0);
  // Xlib buffers requests, and no event loop here serves this connection: without the flush the
  // bell could stay in the buffer.
  XFlush(display_);
}

}  // namespace gui
}  // namespace orv
