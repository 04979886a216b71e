/*
 * Packs a support archive onto the user's desktop under a random name and opens a mail to send it
 * with. requestSupport() picks a free name and starts the one shared zip thread. Its completion
 * callback shows the failure alert, or else announces the archive, opens the mail and then reveals
 * the file. A request made while the thread is busy is logged and dropped.
 */
#include "orv/support/RequestSupport.h"

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/app/Site.h"
#include "orv/base/Trans.h"
#include "orv/data/ZipData.h"
#include "orv/drav/callbacks/Launch.h"
#include "orv/gui/Dialog.h"

namespace orv {
namespace support {
namespace {

const char* const LETTERS[] = {"aeiouy", "bdfgjlmnprsvwxz"};
// The letter count of each string in LETTERS, in the same order. The two must change together, or
// makeName() would miss letters or index past the end.
const int LENGTHS[] = {6, 15};
const int NAME_LENGTH = 10;

const Trans t_CANT_SUPPORT("Couldn't Create A Support Request", __FILE__, __LINE__);
const Trans t_CANT_SUPPORT_FULL("Sorry, we were unable to create a support request.", __FILE__,
                                __LINE__);
const Trans t_MAIL_ATTACH(
    "Please attach the file on your desktop named %s to this email and send it to us!", __FILE__,
    __LINE__);
const Trans t_MAIL_CREATED("A Support Request file named \"%s\" was created on your desktop.",
                           __FILE__, __LINE__);
const Trans t_MAIL_DISCARD("You can throw the file away once your email is sent.", __FILE__,
                           __LINE__);
const Trans t_MAIL_SUBJECT("Support Request: %s", __FILE__, __LINE__);
const Trans t_PLEASE_CONTACT("Please contact Fenmorrow support at", __FILE__, __LINE__);
const Trans t_PLEASE_MAIL("Please mail the file to %s and then you can throw it away.", __FILE__,
                          __LINE__);
const Trans t_SUPPORTED("A Support Request Was Created On Your Desktop", __FILE__, __LINE__);
const Trans t_CLICK_TO_CONTINUE("Click to continue.", __FILE__, __LINE__);

// A translation has to keep its %s, or the value doesn't appear in the text.
juce::String format(const Trans& text, const juce::String& value) {
  return juce::String(text).replace("%s", value);
}

void alert(const juce::String& title, const juce::String& message) {
  // Set on the default look and feel, so the choice outlasts this alert.
  juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows(true);
  gui::dialog::dialogs().showAlert(
      {juce::MessageBoxIconType::WarningIcon, title, message, t_CLICK_TO_CONTINUE});
}

// The one request that may run at a time, deleted with the other objects that live until
// shutdown.
class Request : public juce::DeletedAtShutdown {
 public:
  static data::ZipDataThread& thread() {
    // JUCE deletes the instance at shutdown but the static pointer isn't reset, so this must not
    // be called after that.
    static Request* instance = new Request;
    return instance->thread_;
  }

 private:
  data::ZipDataThread thread_;
};

// The desktop opener may take its time: nothing waits for it, the folder is shown once the mail
// has had its turn, and neither failure is reported (the archive has been announced).
void openMailAndReveal(const juce::String& mail, const juce::File& archive) {
  // The lambda holds its own copy of `archive`, as it may run after the caller's file is gone.
  drav::callbacks::openWithDesktop(
      mail, [archive](bool) { drav::callbacks::revealWithDesktop(archive); });
}

void failed() {
  alert(t_CANT_SUPPORT, juce::String(t_CANT_SUPPORT_FULL) + "\n" + juce::String(t_PLEASE_CONTACT) +
                            "\n" + app::SUPPORT_ADDRESS);
}

void reportArchive(const juce::String& name, const juce::File& archive) {
  // An empty File is taken to mean that packing failed.
  if (archive == juce::File()) {
    failed();
    return;
  }
  alert(t_SUPPORTED, format(t_MAIL_CREATED, archive.getFileName()) + "\n\n" +
                         format(t_PLEASE_MAIL, app::SUPPORT_ADDRESS));
  openMailAndReveal(mailAddress(name, archive), archive);
}

}  // namespace

juce::String makeName(juce::Random& random) {
  juce::String name;
  // Picks which set starts; the sets then alternate, five letters from each. That gives 2 * 6^5 *
  // 15^5, about 11.8 billion names.
  int set = random.nextInt(2);
  for (int i = 0; i < NAME_LENGTH; ++i) {
    name += juce::String::charToString(LETTERS[set][random.nextInt(LENGTHS[set])]);
    set = 1 - set;
  }
  return name;
}

juce::String mailAddress(const juce::String& name, const juce::File& archive) {
  const juce::String file = archive.getFileName();
  // The address is escaped by hand because it is part of the URL itself; withParameter() takes
  // plain text and toString(true) writes it out escaped.
  return juce::URL("mailto:" + juce::URL::addEscapeChars(app::SUPPORT_ADDRESS, false))
      .withParameter("subject", format(t_MAIL_SUBJECT, name))
      .withParameter("body", format(t_MAIL_ATTACH, file) + "\n\n" + juce::String(t_MAIL_DISCARD))
      .toString(true);
}

void requestSupport() {
  juce::Random random;
  random.setSeedRandomly();
  requestSupport(random);
}

// The generator is a copy, so the caller's doesn't advance. Two calls with the same seed try the
// same names in the same order, and the second passes over those whose archive exists.
void requestSupport(juce::Random random) {
  auto& thread = Request::thread();
  if (thread.isBusy()) {
    LOG(WARNING) << "A support request is still being packed";
    return;
  }
  const juce::File desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
  // Succeeds too when the folder is already there.
  if (!desktop.createDirectory()) {
    LOG(ERROR) << "Couldn't create the desktop folder " << desktop.getFullPathName();
    failed();
    return;
  }
  // A name whose archive is not there yet: an earlier request's archive stays as it is.
  juce::String name;
  // The test adds ".zip" because the archive carries it, while the thread is started with the bare
  // name.
  do
    name = makeName(random);
  while (desktop.getChildFile(name + ".zip").exists());
  // A false return means that no packing began, so the failure is shown here; otherwise the
  // outcome comes through the callback. `name` is captured by value because this function has
  // returned by then.
  if (!thread.start(desktop.getChildFile(name),
                    [name](const juce::File& archive) { reportArchive(name, archive); }))
    failed();
}

bool isRequestRunning() { return Request::thread().isBusy(); }

}  // namespace support
}  // namespace orv
