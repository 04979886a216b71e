// The audio set-up page over the real device manager on the tests' ALSA file outputs, shown
// in a real window.

#include "orv/gui/audio/SetupPage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Harness.h"
#include "support/audio/AlsaFileDevice.h"

namespace orv {
namespace test {
namespace {

// Every visible control under `parent` lies inside the page; the rows of a list box are its
// own and are clipped by it.
void expectInside(juce::Component& page, juce::Component& parent) {
  // Checks the direct children and recurses for the deeper ones, measuring against the same page
  // throughout, so a control that sticks out of a nested parent but still lies on the page passes.
  // A hidden child is skipped with everything in it.
  for (juce::Component* child : parent.getChildren()) {
    if (!child->isVisible())
      continue;
    // Turns the child's own rectangle into page coordinates, whatever the nesting depth.
    const auto bounds = page.getLocalArea(child, child->getLocalBounds());
    EXPECT_TRUE(page.getLocalBounds().contains(bounds))
        << child->getName() << " " << typeid(*child).name() << " at " << bounds.toString()
        << " outside " << page.getLocalBounds().toString();
    if (!dynamic_cast<juce::ListBox*>(child))
      expectInside(page, *child);
  }
}

// No two visible parts of the selector overlap.
void expectApart(juce::Component& selector) {
  const auto& parts = selector.getChildren();
  // The bounds share one parent's coordinates, so they compare directly. Starting j at i + 1 takes
  // each pair once and no part against itself.
  for (int i = 0; i < parts.size(); ++i)
    for (int j = i + 1; j < parts.size(); ++j)
      if (parts[i]->isVisible() && parts[j]->isVisible())
        EXPECT_FALSE(parts[i]->getBounds().intersects(parts[j]->getBounds()))
            << typeid(*parts[i]).name() << " at " << parts[i]->getBounds().toString() << " and "
            << typeid(*parts[j]).name() << " at " << parts[j]->getBounds().toString();
}

// Searches depth first: a child is tried before its own descendants, and those before its next
// sibling, so the first match in that order wins. The parent itself is not tried, and the result
// is null when nothing matches.
template <typename T, typename Predicate>
T* findChild(juce::Component& parent, Predicate matches) {
  for (juce::Component* child : parent.getChildren()) {
    if (auto* typed = dynamic_cast<T*>(child); typed && matches(*typed))
      return typed;
    if (T* found = findChild<T>(*child, matches))
      return found;
  }
  return nullptr;
}

TEST(SetupPage, ShowsEveryControlAndActsOnTheManagerAtOnce) {
  ASSERT_TRUE(prepareXDisplay()) << "no X display: run the tests under xvfb-run";
  // Declared before the device, so it is destroyed after it.
  const AlsaFileDevice alsa;
  audio::Device device([](juce::AudioDeviceManager& manager, audio::Device& owner) {
    return std::make_unique<gui::audio::SetupPage>(manager, owner);
  });
  auto* page = dynamic_cast<gui::audio::SetupPage*>(device.getSetupPage());
  ASSERT_NE(page, nullptr);
  EXPECT_GE(page->getWidth(), gui::audio::SetupPage::WIDTH);
  EXPECT_EQ(page->getHeight(), page->selector().getHeight() + 2 * gui::audio::SetupPage::MARGIN);

  juce::DocumentWindow window(gui::audio::SetupPage::title(), juce::Colours::lightgrey, 0);
  window.setUsingNativeTitleBar(true);
  // The window only borrows the page, and true makes it fit itself to the page's size.
  window.setContentNonOwned(page, true);
  window.setVisible(true);
  ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));
  expectInside(*page, *page);
  expectApart(page->selector());
  const int shortHeight = page->getHeight();

  auto* advanced = findChild<juce::TextButton>(
      *page, [](juce::TextButton& b) { return b.getButtonText() == "Show advanced settings..."; });
  ASSERT_NE(advanced, nullptr);
  // The click is posted as a message, so the toggle state changes only once the message loop runs.
  advanced->triggerClick();
  ASSERT_TRUE(pumpUntil([&] { return advanced->getToggleState(); }));

  auto* label = findChild<juce::Label>(
      *page, [](juce::Label& l) { return l.getText() == "Audio buffer size:"; });
  ASSERT_NE(label, nullptr);
  // The box is reached through the label attached to it, whose text identifies it.
  auto* sizes = dynamic_cast<juce::ComboBox*>(label->getAttachedComponent());
  ASSERT_NE(sizes, nullptr);
  ASSERT_TRUE(sizes->isShowing());
  expectInside(*page, *page);
  expectApart(page->selector());
  EXPECT_EQ(page->getHeight(), page->selector().getHeight() + 2 * gui::audio::SetupPage::MARGIN);
  EXPECT_GT(page->getHeight(), shortHeight);
  // The window grew with the page.
  EXPECT_EQ(window.getContentComponent()->getHeight(), page->getHeight());

  juce::AudioDeviceManager& manager = device.getDeviceManager();
  ASSERT_GT(sizes->getNumItems(), 1);
  const int current = manager.getAudioDeviceSetup().bufferSize;
  // Item ids are the buffer sizes in samples. With 512 current and listed first, the second item
  // is taken; otherwise the first already differs.
  int other = sizes->getItemId(0) == current ? sizes->getItemId(1) : sizes->getItemId(0);
  // Synchronous, so the manager has the new size before the next line reads it.
  sizes->setSelectedId(other, juce::sendNotificationSync);
  EXPECT_EQ(manager.getAudioDeviceSetup().bufferSize, other);
  ASSERT_NE(manager.getCurrentAudioDevice(), nullptr);
  EXPECT_EQ(manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), other);
  window.clearContentComponent();
}

}  // namespace
}  // namespace test
}  // namespace orv
