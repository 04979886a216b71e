#pragma once

// Base of every object that shows translated texts and shows them again, converted anew, when
// the language changes.
//
// languageChanged() runs on the thread that calls orv::translation::setLanguage(), once for
// every call: the record store's delivery of the program-wide settings, which holds the
// message-manager lock, so implementations may update components. Because of that lock no
// delivery overlaps the destruction of a listener on the message thread; a listener destroyed
// on any other thread must not outlive the settings' deliveries.

#include <memory>

#include "orv/translation/TranslationTables.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace app {

class LanguageListener {
 public:
  LanguageListener() : updater_(std::make_unique<Updater>(this)) {}
  virtual ~LanguageListener() = default;

  LanguageListener(const LanguageListener&) = delete;
  LanguageListener& operator=(const LanguageListener&) = delete;

  // Converts this object's texts again and shows them.
  virtual void languageChanged() = 0;

 private:
  // Passes every language delivery on to its owner.
  class Updater : public util::Listener<translation::Language> {
   public:
    explicit Updater(LanguageListener* owner) : owner_(owner) {
      translation::languageBroadcaster().addListener(this);
    }
    void operator()(translation::Language) override { owner_->languageChanged(); }

   private:
    LanguageListener* const owner_;
    util::Subscription<util::Listener<translation::Language>> subscription_{this};
  };

  std::unique_ptr<Updater> updater_;
};

}  // namespace app
}  // namespace orv
