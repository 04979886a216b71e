/*
 * Sets up the record store at start-up and takes it down at exit, with an updater for the stored
 * language living in between. Start-up settles the data directory first, then registers the record
 * types, then runs the conversions of older data, and ends with the language. Shutdown delivers
 * waiting changes before writing them, drops the language updater while the store still exists,
 * and deletes the store last. Without a store it only drops the updater.
 */
#include "orv/drav/Hooks.h"

#include <glog/logging.h>

#include <memory>

#include "orv/app/AppSettings.pb.h"
#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Stereo.pb.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/command/Command.pb.h"
#include "orv/command/map/CommandMap.pb.h"
#include "orv/data/Data.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/drav/AppLayout.pb.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/gui/DialogFiles.pb.h"
#include "orv/gui/WindowPosition.pb.h"
#include "orv/gui/menu/RecentFiles.pb.h"
#include "orv/music/Metadata.pb.h"
#include "orv/translation/LanguageUpdater.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/Mode.pb.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/SystemStats.pb.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/tree/NavigatorConfig.pb.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "orv/widget/waveform/Waveform.pb.h"
#include "orv/widget/waveform/Zoom.pb.h"

namespace orv {
namespace drav {
namespace {

// Deliveries at shutdown, in case listeners answer a change with another one.
const int FINAL_DELIVERY_PASSES = 10;

// Hands the stored language to the translation from the start on.
std::unique_ptr<translation::LanguageUpdater>& languageUpdater() {
  // Holds null until initialize() fills it. As a function-local static it would otherwise live
  // until the process exits, after the store is gone, so shutdown() resets it on both of its
  // paths.
  static std::unique_ptr<translation::LanguageUpdater> updater;
  return updater;
}

void registerRecordTypes() {
  // The references stay valid because protobuf default instances have static lifetime. The scope
  // must fit how a record is looked up: GuiSettings is read through data::global(), while Viewport
  // is read through the current track's file.
  const struct {
    const google::protobuf::Message& prototype;
    data::AddressProto_Scope scope;
  } types[] = {
      {app::AppSettings::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {audio::AudioSettings::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {command::CommandMapProto::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {command::Commands::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {command::KeyStrokeCommandMapProto::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {command::MidiCommandMapProto::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {gui::DialogFiles::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {gui::RecentFiles::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {gui::WindowPosition::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {drav::AppLayout::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {drav::GuiSettings::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {util::Mode::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {util::SystemStats::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {util::file::VirtualFile::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {util::file::VirtualFileList::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {widget::tree::NavigatorConfig::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {widget::waveform::WaveformProto::default_instance(), data::AddressProto::GLOBAL_SCOPE},
      {audio::Gain::default_instance(), data::AddressProto::FILE_SCOPE},
      {audio::PlayState::default_instance(), data::AddressProto::FILE_SCOPE},
      {audio::source::StereoProto::default_instance(), data::AddressProto::FILE_SCOPE},
      {audio::stretch::Stretch::default_instance(), data::AddressProto::FILE_SCOPE},
      {music::Metadata::default_instance(), data::AddressProto::FILE_SCOPE},
      {util::LoopPointList::default_instance(), data::AddressProto::FILE_SCOPE},
      {widget::waveform::Viewport::default_instance(), data::AddressProto::FILE_SCOPE},
      {widget::waveform::Zoom::default_instance(), data::AddressProto::FILE_SCOPE},
  };
  auto* registrar = data::getDC()->registrar();
  for (const auto& type : types)
    registrar->registerInstance(type.prototype, false, type.scope);
}

}  // namespace

void initialize(app::GenericApplication*) {
  // Comes before registerRecordTypes(), which makes the first getDC() call here: the directory has
  // to be swapped before any record is read from it.
  installStagedSettings();
  registerRecordTypes();
  util::file::moveOldDataFiles();
  // Needs the key map's record type, so it follows the registration.
  convertOldKeyBindings();
  // Before any window exists: the first texts converted are in the stored language.
  languageUpdater().reset();
  // The reset above destroys an earlier updater before this one is built; assignment alone would
  // build the new one first and have both alive for a moment.
  languageUpdater() = std::make_unique<translation::LanguageUpdater>();
}

void shutdown(app::GenericApplication*) {
  // May be null, in which case there is nothing to deliver, write or delete.
  data::DataCenter* dc = data::findDC();
  if (!dc) {
    languageUpdater().reset();
    return;
  }

  // Whatever changed since the threads' last passes: the message thread holds the
  // message-manager lock that delivery needs.
  auto* updater = dc->updater();
  // Ends at the first pass where update() returns false, or after ten. If two passes return true
  // and the third false, update() runs three times. The cap keeps listeners that go on answering
  // each other from holding up the exit.
  for (int pass = 0; pass < FINAL_DELIVERY_PASSES && updater->update(); ++pass) {
  }
  // Follows the delivery passes so that changes listeners made during them are written too.
  updater->write();
  languageUpdater().reset();
  // A write that was under way when its directory was cleared may have put a file back.
  for (const auto& directory : data::directoriesNotWritten())
    if (directory.exists() && !directory.deleteRecursively(false))
      LOG(ERROR) << "Couldn't clear " << directory.getFullPathName();

  util::StateBroadcaster::instance().clear();
  // Comes last because dc, and the updater taken from it, must not be used after this.
  data::deleteDC();
}

}  // namespace drav
}  // namespace orv
