#include "orv/gui/DialogLocker.h"

#include "orv/base/Text.h"
#include "orv/data/Proto.h"
#include "orv/gui/DialogFiles.pb.h"

namespace orv {
namespace gui {
namespace {

// Guards the fields below.
juce::CriticalSection& lock() {
  static juce::CriticalSection section;
  return section;
}

// Held by a locker from its change of the slot to the end of the broadcast that tells it; taken
// before the slot's lock.
juce::CriticalSection& broadcastOrder() {
  static juce::CriticalSection section;
  return section;
}

const DialogLocker* holder = nullptr;  // the locker that holds the slot
int granted = 0;                       // lockers alive that hold the slot or run under it
juce::Component* modal = nullptr;

class ModalKiller : public juce::DeletedAtShutdown {
 public:
  ~ModalKiller() override { endModal(); }
};

ModalKiller* killer = nullptr;  // deleted by JUCE at shutdown

}  // namespace

DialogLocker::DialogLocker(const DialogLocker* holderOfSlot) {
  // The slot changes and its broadcast go together, one locker at a time, so that the last
  // broadcast always tells the slot's state; the slot's lock is not held meanwhile, since a
  // listener may ask about the slot from another thread while the broadcast waits for it.
  const juce::ScopedLock order(broadcastOrder());
  bool first = false;
  {
    const juce::ScopedLock sl(lock());
    owner_ = holder == nullptr;
    granted_ = owner_ || (holderOfSlot && holderOfSlot == holder);
    if (!granted_)
      return;
    if (owner_)
      holder = this;
    if (!killer)
      killer = new ModalKiller;
    first = granted++ == 0;
  }
  if (first)
    getDisableBroadcaster()->broadcast(util::DISABLE);
}

DialogLocker::~DialogLocker() {
  if (!granted_)
    return;
  const juce::ScopedLock order(broadcastOrder());
  bool last = false;
  {
    const juce::ScopedLock sl(lock());
    if (owner_) {
      holder = nullptr;
      modal = nullptr;
    }
    last = --granted == 0;
  }
  if (last)
    getDisableBroadcaster()->broadcast(util::ENABLE);
}

util::Broadcaster<util::Enable>* DialogLocker::getDisableBroadcaster() {
  static util::Broadcaster<util::Enable> broadcaster;
  return &broadcaster;
}

bool DialogLocker::isSlotHeld() {
  const juce::ScopedLock sl(lock());
  return holder != nullptr;
}

void setModal(juce::Component* component) {
  const juce::ScopedLock sl(lock());
  modal = component;
}

juce::Component* getModal() {
  const juce::ScopedLock sl(lock());
  return modal;
}

void endModal() {
  juce::Component* component;
  {
    const juce::ScopedLock sl(lock());
    component = modal;
    modal = nullptr;
  }
  if (component && component->isCurrentlyModal(false))
    component->exitModalState(0);
}

juce::File getDirectoryForDialog(const std::string& name) {
  const DialogFiles files = data::getProto<DialogFiles>(data::global());
  for (const DialogFile& file : files.dialog_file()) {
    if (file.dialog_name() == name)
      return juce::File(toJuce(file.file_name()));
  }
  return {};
}

void setDirectoryForDialog(const std::string& name, const juce::File& directory) {
  data::Data* record = data::getData<DialogFiles>(data::global());
  if (!record)
    return;
  const data::Opener<DialogFiles> files(record, data::NOT_UNDOABLE);
  if (!files.get())
    return;
  const std::string path = directory.getFullPathName().toStdString();
  for (DialogFile& file : *files->mutable_dialog_file()) {
    if (file.dialog_name() == name) {
      file.set_file_name(path);
      return;
    }
  }
  DialogFile* file = files->add_dialog_file();
  file->set_dialog_name(name);
  file->set_file_name(path);
}

}  // namespace gui
}  // namespace orv
