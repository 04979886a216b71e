// The application's start-up hook registers the stored record types and converts old key
// bindings; its shutdown hook delivers and writes the last changes and tears the store down.

#include "orv/audio/util/Gain.pb.h"
#include "orv/command/Command.pb.h"
#include "orv/command/map/CommandMap.pb.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/util/StateBroadcaster.h"
#include "support/store/FreshStore.h"
#include "support/store/StoreTest.h"

namespace orv {
namespace test {
namespace store {
namespace {

// SetUp replaces the inherited one rather than adding to it, so a test here starts from what
// freshStore() leaves and calls drav::initialize itself. That lets a test put old files in place
// first, for the hook to find.
class HooksTest : public StoreTest {
 protected:
  void SetUp() override { orv::test::freshStore(); }
};

TEST_F(HooksTest, InitializeRegistersEveryStoredTypeWithItsScope) {
  const auto GLOBAL = data::AddressProto::GLOBAL_SCOPE;
  const auto FILE = data::AddressProto::FILE_SCOPE;
  const struct {
    const char* name;
    data::AddressProto_Scope scope;
  } types[] = {
      {"orv.app.AppSettings", GLOBAL},
      {"orv.audio.AudioSettings", GLOBAL},
      {"orv.command.CommandMapProto", GLOBAL},
      {"orv.command.Commands", GLOBAL},
      {"orv.command.KeyStrokeCommandMapProto", GLOBAL},
      {"orv.command.MidiCommandMapProto", GLOBAL},
      {"orv.gui.DialogFiles", GLOBAL},
      {"orv.gui.RecentFiles", GLOBAL},
      {"orv.gui.WindowPosition", GLOBAL},
      {"orv.drav.AppLayout", GLOBAL},
      {"orv.drav.GuiSettings", GLOBAL},
      {"orv.util.Mode", GLOBAL},
      {"orv.util.SystemStats", GLOBAL},
      {"orv.util.file.VirtualFile", GLOBAL},
      {"orv.util.file.VirtualFileList", GLOBAL},
      {"orv.widget.tree.NavigatorConfig", GLOBAL},
      {"orv.widget.waveform.WaveformProto", GLOBAL},
      {"orv.audio.Gain", FILE},
      {"orv.audio.PlayState", FILE},
      {"orv.audio.source.StereoProto", FILE},
      {"orv.audio.stretch.Stretch", FILE},
      {"orv.music.Metadata", FILE},
      {"orv.util.LoopPointList", FILE},
      {"orv.widget.waveform.Viewport", FILE},
      {"orv.widget.waveform.Zoom", FILE},
  };

  LogCapture log;
  drav::initialize(nullptr);
  EXPECT_TRUE(util::file::getShadowDirectory(data::global()).isDirectory());
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());

  const auto* registrar = data::getDC()->registrar();
  for (const auto& type : types) {
    SCOPED_TRACE(type.name);
    // An unknown name makes getScope() fall back to FILE_SCOPE, so a matching scope alone would
    // prove nothing for the FILE rows; the non-null message from makeMessage() is what shows that
    // the type was registered.
    const auto made = registrar->makeMessage(type.name);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTypeName(), type.name);
    EXPECT_EQ(registrar->getScope(type.name), type.scope);
  }
  // This check has to come before the lookup below: asking for a type that is not registered logs
  // an error of its own.
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
  EXPECT_EQ(registrar->makeMessage("orv.drav.LegacyDatabase"), nullptr);
}

// The old bindings lie in a KeyPresses directory under the shadow directory of a virtual file that
// has the VOLUME type and neither a name nor a path.
juce::File oldKeyBindings() {
  util::file::VirtualFile volume;
  volume.set_type(util::file::VirtualFile::VOLUME);
  return util::file::getShadowDirectory(volume).getChildFile("KeyPresses");
}

// One command has two keys and the other none, which covers both shapes of entry: 4097 must keep
// its keys in their order, and 30 must stay in the map with an empty key list instead of being
// dropped. The old file has to exist before drav::initialize, which does the conversion.
TEST_F(HooksTest, OldKeyBindingsBecomeTheKeyMap) {
  command::Commands commands;
  auto* first = commands.add_command();
  first->set_id(4097);
  first->add_keypress("ctrl + Q");
  first->add_keypress("F12");
  commands.add_command()->set_id(30);
  const juce::File oldFile = oldKeyBindings().getChildFile("orv.command.Commands");
  ASSERT_TRUE(copy::copy(commands, oldFile));

  drav::initialize(nullptr);

  command::KeyStrokeCommandMapProto expected;
  auto* entry = expected.mutable_map()->add_entry();
  entry->set_id(4097);
  entry->add_key("ctrl + Q");
  entry->add_key("F12");
  expected.mutable_map()->add_entry()->set_id(30);
  EXPECT_TRUE(equal(data::getProto<command::KeyStrokeCommandMapProto>(data::global()), expected));
  // On disk before the old bindings go.
  const auto stored =
      readFile<command::KeyStrokeCommandMapProto>(recordFile(expected, data::global()));
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(equal(*stored, expected));
  // The conversion ends in the stored record alone: it makes no keyboard file, and the whole old
  // directory goes, not just the file that was read.
  EXPECT_FALSE(util::file::keyboardFile().exists());
  EXPECT_FALSE(oldKeyBindings().exists());
}

TEST_F(HooksTest, AKeyboardBindingFileIsNotConverted) {
  ASSERT_TRUE(util::file::keyboardFile().create().wasOk());
  ASSERT_TRUE(util::file::keyboardFile().replaceWithText("current layout"));
  drav::initialize(nullptr);
  EXPECT_EQ(util::file::keyboardFile().loadFileAsString(), "current layout");
  EXPECT_EQ(data::getProto<command::KeyStrokeCommandMapProto>(data::global()).map().entry_size(),
            0);
  // A store of an empty map would also read back as zero entries; with nothing waiting for
  // delivery, no such store is pending.
  EXPECT_FALSE(updater()->update());
}

class IntListener : public util::Listener<int> {
 public:
  ~IntListener() override { detach(); }
  void operator()(int) override {}
};

// The threads stop with a change delivered but not yet written and another not even
// delivered; the shutdown hook delivers and writes both.
TEST_F(HooksTest, ShutdownDeliversAndWritesTheLastChanges) {
  drav::initialize(nullptr);
  drav::GuiSettings settings;
  settings.set_auto_check_for_updates(false);
  const auto track1 = track("last");
  data::Data* settingsRecord = data::getData<drav::GuiSettings>(data::global());
  Recorder settingsRecorder(settingsRecord);
  Recorder trackRecorder(data::getData<audio::Gain>(track1));

  startThreads(1003);
  data::setProto(settings, data::NOT_UNDOABLE);
  ASSERT_TRUE(pumpUntil([&] { return settingsRecorder.count() == 1; }));
  stopThreads();

  audio::Gain gain;
  gain.set_mute(true);
  // No delivery thread runs any more, so this change stays waiting until the shutdown hook
  // delivers it.
  data::setProto(gain, track1, data::UNDOABLE);
  IntListener channel;
  util::StateBroadcaster::instance().addListener(&channel);

  drav::shutdown(nullptr);
  EXPECT_EQ(data::findDC(), nullptr);
  // A count of one means two different things here: the settings were not delivered a second time
  // by the shutdown, and the gain was delivered once by it.
  EXPECT_EQ(settingsRecorder.count(), 1u);
  EXPECT_EQ(trackRecorder.count(), 1u);
  EXPECT_TRUE(trackRecorder.lastIs(gain));

  const auto writtenSettings = readFile<drav::GuiSettings>(recordFile(settings, data::global()));
  ASSERT_NE(writtenSettings, nullptr);
  EXPECT_TRUE(equal(*writtenSettings, settings));
  const auto writtenGain = readFile<audio::Gain>(recordFile(gain, track1));
  ASSERT_NE(writtenGain, nullptr);
  EXPECT_TRUE(equal(*writtenGain, gain));

  LogCapture log;
  // The int listener was added before the shutdown, so the error shows that the hook took the
  // broadcasting down along with the store.
  util::StateBroadcaster::instance().broadcast(1);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't broadcast to int"));
}

}  // namespace
}  // namespace store
}  // namespace test
}  // namespace orv
