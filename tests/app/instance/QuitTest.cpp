// A quit through the main window while settings can't be written: the user hears which will
// be lost and why, and either quits anyway or frees the folder and tries again, after which
// every edit is on disk and comes back at the next start.

#include <gtest/gtest.h>

#include <functional>

#include "orv/audio/stretch/Stretch.pb.h"
#include "support/app/InstanceFixture.h"

namespace orv {
namespace test {
namespace {

// Records alerts and questions; the quit's question is answered by `answer`.
class QuitDialogs : public RecordingDialogs {
 public:
  bool ask(juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
           const juce::String& ok, const juce::String& cancel) override {
    questions.add(title + "|" + message + "|" + ok + "|" + cancel);
    return answer ? answer() : false;
  }
  std::function<bool()> answer;
  juce::StringArray questions;
};

class QuitTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    gui::dialog::setDialogs(&quitDialogs_);
    startWithoutAboutWindow();
    start();
    const juce::File file = track("quit.wav");
    open(file);
    track_ = util::file::toVirtualFile(file, true);
    folder_ = util::file::getShadowDirectory(track_);
  }

  // A folder that is not empty where each record file belongs: nothing can replace them. The
  // record threads may write a file there meanwhile: it goes first.
  void block() {
    for (const char* type : {"orv.audio.stretch.Stretch", "orv.widget.waveform.Viewport"}) {
      const juce::File f = folder_.getChildFile(type);
      bool blocked = false;
      for (int attempt = 0; attempt < 100 && !blocked; ++attempt) {
        f.deleteFile();
        blocked = f.getChildFile("inside").create().wasOk();
      }
      ASSERT_TRUE(blocked) << type;
    }
  }
  void unblock() {
    for (const char* type : {"orv.audio.stretch.Stretch", "orv.widget.waveform.Viewport"})
      if (folder_.getChildFile(type).isDirectory())
        folder_.getChildFile(type).deleteRecursively();
  }

  // Three speed steps, a pitch step and two loop points, as the user makes them.
  void edit() {
    auto stretch = data::getProto<audio::stretch::Stretch>(track_);
    stretch.set_time_percent(stretch.time_percent() * 1.1 * 1.1 * 1.1);
    stretch.set_semitone_shift(1);
    data::setProto(stretch, track_, data::UNDOABLE);
    auto view = data::getProto<widget::waveform::Viewport>(track_);
    for (const SampleTime time : {22050, 44100})
      view.mutable_loop_points()->add_loop_point()->set_time(time);
    data::setProto(view, track_, data::UNDOABLE);
    settle();
  }

  // Asks the window to quit, as Ctrl+Q does, and waits until the quit has gone through.
  bool quit() {
    window_->systemRequestedQuit();
    return pumpUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); },
                     20000);
  }

  juce::String question() const {
    return "Your Settings Will Be Lost|The program still can't write these settings (Is a "
           "directory), and they are lost if you quit now:\n\nspeed and pitch, loop points and "
           "zoom in " +
           folder_.getFullPathName() +
           "\n\nTry again once the folder can be written, or quit anyway.|Try Again|Quit Anyway";
  }

  QuitDialogs quitDialogs_;
  util::file::VirtualFile track_;
  juce::File folder_;
};

TEST_F(QuitTest, SettingsThatCantBeWrittenAreNamedAndTheUserMayQuitAnyway) {
  block();
  edit();
  ASSERT_TRUE(pumpUntil([this] { return !quitDialogs_.alerts.empty(); }, 10000));
  EXPECT_TRUE(quitDialogs_.alerts.front().startsWith("Your Settings Can't Be Saved|"));

  ASSERT_TRUE(quit());
  EXPECT_EQ(quitDialogs_.questions, juce::StringArray(question()));
  EXPECT_TRUE(log_.contains(google::GLOG_WARNING, "Quit with 2 records that can't be written"));
  EXPECT_EQ(quitDialogs_.alerts.size(), 1u);
}

TEST_F(QuitTest, TryingAgainOnceTheFolderIsFreeKeepsEveryEdit) {
  block();
  edit();
  const auto edited = data::getProto<audio::stretch::Stretch>(track_);
  quitDialogs_.answer = [this] {
    unblock();
    return true;
  };
  ASSERT_TRUE(quit());
  EXPECT_EQ(quitDialogs_.questions, juce::StringArray(question()));
  window_->shutdown();
  window_.reset();
  drav::shutdown(nullptr);

  // The next start on the same home.
  drav::initialize(nullptr);
  const auto stretch = data::getProto<audio::stretch::Stretch>(track_);
  EXPECT_DOUBLE_EQ(stretch.time_percent(), edited.time_percent());
  EXPECT_EQ(stretch.semitone_shift(), 1);
  const auto view = data::getProto<widget::waveform::Viewport>(track_);
  EXPECT_EQ(view.loop_points().loop_point_size(), 3);
}

TEST_F(QuitTest, AQuitWithEverySettingWrittenAsksNothing) {
  edit();
  ASSERT_TRUE(quit());
  EXPECT_TRUE(quitDialogs_.questions.isEmpty());
  EXPECT_TRUE(quitDialogs_.alerts.empty());
}

}  // namespace
}  // namespace test
}  // namespace orv
