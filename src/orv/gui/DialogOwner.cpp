/*
 * Ties a dialog to the window it came from by making its peer transient for the owner's.
 * createDialog() does so before the window is shown, while the focus listener catches windows that
 * JUCE opens by itself; both go through ownDialog(), which asks dialogOwner() for the owner.
 * runDialog() adds the modal loop and registers the window with setModal(), so that endModal() can
 * reach it.
 */
#include "orv/gui/DialogOwner.h"

#include "orv/gui/DialogLocker.h"
#include "orv/gui/PersistentWindow.h"
#include "orv/gui/WindowManager.h"

namespace orv {
namespace gui {
namespace {

bool isTemporary(juce::ComponentPeer* peer) {
  return (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0;
}

}  // namespace

juce::Component* dialogOwner(const juce::Component& dialog) {
  auto* modals = juce::ModalComponentManager::getInstance();
  // Index 0 is the topmost modal component, so a dialog opened from a dialog gets the nearest one.
  // `dialog` is skipped because it may be modal already.
  for (int i = 0; i < modals->getNumModalComponents(); ++i) {
    juce::Component* top = modals->getModalComponent(i)->getTopLevelComponent();
    if (top != &dialog && top->getPeer() && !isTemporary(top->getPeer()))
      return top;
  }
  auto& desktop = juce::Desktop::getInstance();
  for (int i = 0; i < desktop.getNumComponents(); ++i) {
    juce::Component* window = desktop.getComponent(i);
    if (window != &dialog && dynamic_cast<PersistentWindow*>(window) && window->getPeer())
      return window;
  }
  return nullptr;
}

void ownDialog(juce::Component& window) {
  juce::ComponentPeer* peer = window.getPeer();
  if (!peer || isTemporary(peer) || dynamic_cast<PersistentWindow*>(&window) ||
      window_manager::getTransientFor(peer) != 0)
    return;
  if (juce::Component* owner = dialogOwner(window))
    window_manager::setTransientFor(peer, owner->getPeer());
}

DialogOwner::DialogOwner() { juce::Desktop::getInstance().addFocusChangeListener(this); }

DialogOwner::~DialogOwner() { juce::Desktop::getInstance().removeFocusChangeListener(this); }

void DialogOwner::globalFocusChanged(juce::Component* focused) {
  if (focused)
    ownDialog(*focused->getTopLevelComponent());
}

std::unique_ptr<juce::DialogWindow> createDialog(juce::DialogWindow::LaunchOptions& options) {
  // Set before create(), so that the peer ownDialog() ties is the one the window is shown with.
  // The caller's options keep the change.
  options.useNativeTitleBar = true;
  std::unique_ptr<juce::DialogWindow> window(options.create());
  ownDialog(*window);
  return window;
}

int runDialog(juce::DialogWindow::LaunchOptions& options) {
  const std::unique_ptr<juce::DialogWindow> window = createDialog(options);
  // The window, not its content, is what ends the modal state at shutdown.
  setModal(window.get());
  const int result = window->runModalLoop();
  // Cleared before `window` is destroyed on return, so that getModal() doesn't hand out a deleted
  // window.
  setModal(nullptr);
  return result;
}

}  // namespace gui
}  // namespace orv
