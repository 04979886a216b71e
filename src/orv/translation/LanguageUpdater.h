#pragma once

// The link between the program-wide orv.app.AppSettings record and the language of every
// conversion: it listens to the record and hands its language to setLanguage() on binding and
// after every change of the record, whichever field changed, so that each live
// orv::app::LanguageListener shows its texts again.
//
// Made once the record store and its types exist and before the first window, it reads the
// stored language at once (initialiseLate()), so that the first texts converted are already
// in it. Deliveries come from the record store's update thread, which holds the
// message-manager lock; the translation lock is taken only inside the conversions that the
// listeners make, never while a record's lock is held.

#include "orv/app/AppSettings.pb.h"
#include "orv/data/DataListener.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace translation {

class LanguageUpdater : public data::DataListener<app::AppSettings> {
 public:
  // Binds to the program-wide record and makes its language the current one.
  LanguageUpdater();
  ~LanguageUpdater() override;

  void operator()(const app::AppSettings& settings) override;

 private:
  // Last: detaches from the record before the updater goes.
  util::Subscription<data::DataListener<app::AppSettings>> subscription_{this};
};

}  // namespace translation
}  // namespace orv
