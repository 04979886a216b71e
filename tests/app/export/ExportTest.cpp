// Audio export on the real instance: tracks written by the test, exported through the command
// manager, and the written files read back and measured.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Click.h"
#include "orv/audio/format/AudioFormatManager.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/FillerThread.h"
#include "orv/base/Text.h"
#include "orv/drav/Export.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/Temporary.h"
#include "support/FileSizeLimit.h"
#include "support/app/WindowlessInstance.h"

namespace orv {
namespace test {
namespace {

using audio::stretch::StretchParameters;
using drav::Command;

constexpr double RATE = 44100.0;

// Writes a 16-bit stereo WAV of `seconds` at `rate` whose samples are f(t) for t in seconds.
juce::File writeTrack(const juce::String& name, double rate, double seconds,
                      const std::function<float(double)>& f) {
  const juce::File file = homeDirectory().getChildFile("music").getChildFile(name);
  file.getParentDirectory().createDirectory();
  file.deleteFile();
  const int n = int(std::lround(seconds * rate));
  juce::AudioBuffer<float> buffer(2, n);
  for (int i = 0; i < n; ++i)
    buffer.setSample(0, i, f(i / rate));
  buffer.copyFrom(1, 0, buffer, 0, 0, n);
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 16, {}, 0));
  writer->writeFromAudioSampleBuffer(buffer, 0, n);
  return file;
}

float sine(double frequency, double t) {
  return 0.5f * float(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * t));
}

struct Audio {
  double rate = 0;
  int channels = 0;
  int bits = 0;
  juce::AudioBuffer<float> samples;
  int length() const { return samples.getNumSamples(); }
};

Audio readBack(const juce::File& file) {
  Audio audio;
  std::unique_ptr<juce::AudioFormatReader> reader(
      audio::format::getReaderAudioFormatManager()->createReaderFor(file));
  if (!reader)
    return audio;
  audio.rate = reader->sampleRate;
  audio.channels = int(reader->numChannels);
  audio.bits = int(reader->bitsPerSample);
  audio.samples.setSize(audio.channels, int(reader->lengthInSamples));
  reader->read(&audio.samples, 0, int(reader->lengthInSamples), 0, true, true);
  return audio;
}

// The frequency of channel 0 of [begin, end), from its rising zero crossings.
double frequency(const Audio& audio, int begin, int end) {
  const float* x = audio.samples.getReadPointer(0);
  double first = -1, last = -1;
  int crossings = 0;
  for (int i = std::max(begin, 1); i < end; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = i - 1 + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0)
        first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * audio.rate / (last - first);
}

float peak(const Audio& audio, int begin, int end) {
  return audio.samples.getMagnitude(0, begin, end - begin);
}

TEST(ExportNameTest, SpeedAndTranspositionAsTheUserHearsThem) {
  struct Case {
    double percent;
    double semitones;
    double inputRate;
    const char* name;
  };
  const Case cases[] = {
      {100, 0, 44100, "Song"},
      {50, 0, 44100, "Song at 50"},
      {66.666, 0, 44100, "Song at 66.7"},
      {100.03, 0, 44100, "Song"},
      {75, 0, 44100, "Song at 75"},
      {100, 1, 44100, "Song, one semitone up"},
      {100, -2.5, 44100, "Song, down 2.5 semitones"},
      {100, 12, 44100, "Song, up 12 semitones"},
      {80, -1, 44100, "Song at 80, one semitone down"},
      // A 48 kHz track on a 44.1 kHz output plays faster and higher.
      {100, 0, 48000, "Song at 108.8, up 1.467 semitones"},
  };
  for (const Case& c : cases) {
    StretchParameters parameters;
    parameters.mutable_stretch()->set_time_percent(c.percent);
    parameters.mutable_stretch()->set_semitone_shift(c.semitones);
    parameters.set_input_sample_rate(c.inputRate);
    parameters.set_output_sample_rate(44100);
    EXPECT_EQ(drav::exportName("Song", parameters), juce::String(c.name))
        << c.percent << " % " << c.semitones << " semitones";
  }
}

TEST(ExportViewportTest, TimesFollowTheScaleWhateverIsSelected) {
  widget::waveform::Viewport current;
  auto* list = current.mutable_loop_points();
  list->set_length(40000);
  for (const SampleTime t : {0, 9000, 30000})
    list->add_loop_point()->set_time(t);
  list->mutable_loop_point(2)->set_name("coda");
  // A selection export with nothing selected exported the whole track: the points are scaled
  // as for the whole track.
  for (const bool selectionOnly : {false, true}) {
    const auto view = drav::exportedViewport(current, selectionOnly, 1.5, 60000);
    ASSERT_EQ(view.loop_points().loop_point_size(), 3);
    EXPECT_EQ(view.loop_points().loop_point(1).time(), 13500);
    EXPECT_EQ(view.loop_points().loop_point(2).time(), 45000);
    EXPECT_EQ(view.loop_points().loop_point(2).name(), "coda");
    EXPECT_EQ(view.loop_points().length(), 60000);
  }
  // Segments 2 and 3 selected: they begin at 0 and after segment 2 in the exported audio.
  list->mutable_loop_point(1)->set_selected(true);
  list->mutable_loop_point(2)->set_selected(true);
  const auto view = drav::exportedViewport(current, true, 1.5, 46500);
  ASSERT_EQ(view.loop_points().loop_point_size(), 2);
  EXPECT_EQ(view.loop_points().loop_point(0).time(), 0);
  EXPECT_EQ(view.loop_points().loop_point(1).time(), 31500);
  EXPECT_EQ(view.loop_points().loop_point(1).name(), "coda");
}

// Chooses the queued files one after another, then cancels; records what was asked.
class QueuedDialogs : public gui::dialog::Dialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    showAlert({juce::MessageBoxIconType::WarningIcon, title, message, {}});
  }
  void showAlert(const gui::dialog::Alert& alert) override {
    alerts.add(alert.title);
    shown.push_back(alert);
    // A failed save warns; every other alert of an export informs. All close with "OK".
    EXPECT_EQ(alert.icon, alert.title == "Error During Save."
                              ? juce::MessageBoxIconType::WarningIcon
                              : juce::MessageBoxIconType::InfoIcon)
        << alert.title;
    EXPECT_EQ(alert.button, "OK") << alert.title;
  }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return true;
  }
  juce::File chooseFile(const gui::dialog::FileRequest& request) override {
    requests.push_back(request);
    if (chosen.empty())
      return {};
    const juce::File file = chosen.front();
    chosen.pop_front();
    return file;
  }

  std::deque<juce::File> chosen;
  std::vector<gui::dialog::FileRequest> requests;
  juce::StringArray alerts;
  std::vector<gui::dialog::Alert> shown;
};

// Records what the progress bar last drew.
class ProgressLookAndFeel : public CountingLookAndFeel {
 public:
  void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                       double progress, const juce::String& text) override {
    drawn = progress;
    CountingLookAndFeel::drawProgressBar(g, bar, width, height, progress, text);
  }
  std::atomic<double> drawn{-1.0};
};

// Runs `step` on the message loop every few milliseconds, also inside a modal loop, until it
// returns true.
class Driver : public juce::Timer {
 public:
  explicit Driver(std::function<bool()> step) : step_(std::move(step)) { startTimer(10); }
  ~Driver() override { stopTimer(); }
  void timerCallback() override {
    if (step_())
      stopTimer();
  }
  bool done() const { return !isTimerRunning(); }

 private:
  std::function<bool()> step_;
};

class ExportTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    gui::dialog::setDialogs(&queued_);
    juce::LookAndFeel::setDefaultLookAndFeel(&progressLook_);
    // The output rate of a machine without a sound card, whatever device there is.
    (*instance_->player_)(RATE);
  }

  StretchParameters parameters() const {
    return instance_->player_->stretchy()->implementation()->stretch();
  }

  // Opens `file` of `length` samples and waits until it is wholly in memory.
  void openTrack(const juce::File& file, SampleTime length) {
    file_ = util::file::toVirtualFile(file, false);
    instance_->currentFile_->setVirtualFile(file_, false);
    ASSERT_TRUE(pumpUntil([&] { return viewport().loop_points().length() == length; }));
    deliver();
    ASSERT_TRUE(pumpUntil([this] { return instance_->bufferFiller_->reader().isFull(); }, 30000));
  }

  void setStretch(double percent, double semitones) {
    audio::stretch::Stretch stretch;
    stretch.set_time_percent(percent);
    stretch.set_semitone_shift(semitones);
    data::setProto(stretch, file_, data::NOT_UNDOABLE);
    ASSERT_TRUE(pumpUntil([&] {
      const auto s = parameters().stretch();
      return s.time_percent() == percent && s.semitone_shift() == semitones;
    }));
  }

  // Exports to `target` through the dialog; true when the command ran.
  bool exportTo(const juce::File& target, bool selection = false) {
    queued_.chosen = {target};
    return invoke(selection ? Command::EXPORT_FILE_SELECTION : Command::EXPORT_FILE);
  }

  // A file in a directory of this test's own.
  juce::File output(const juce::String& name) const {
    const juce::File dir = homeDirectory().getChildFile("exports").getChildFile(
        testing::UnitTest::GetInstance()->current_test_info()->name());
    dir.createDirectory();
    return dir.getChildFile(name);
  }

  bool isCurrent(const juce::File& file) const {
    return !instance_->currentFile_->isEmpty() &&
           util::file::toRealFile(instance_->currentFile_->file()) == file;
  }

  // The progress window, once it is up.
  static juce::AlertWindow* progressWindow() {
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
      if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
        if (alert->isShowing())
          return alert;
    return nullptr;
  }

  static juce::Button* cancelButton(juce::Component* window) {
    for (juce::Component* child : window->getChildren())
      if (auto* button = dynamic_cast<juce::Button*>(child))
        if (button->getButtonText() == "Cancel")
          return button;
    return nullptr;
  }

  QueuedDialogs queued_;
  ProgressLookAndFeel progressLook_;
};

TEST_F(ExportTest, FullSpeedWritesTheTrackItselfWithItsView) {
  const juce::File track = writeTrack("tone.wav", RATE, 3.0,
                                      [](double t) { return sine(220 + 100 * std::floor(t), t); });
  const SampleTime length = SampleTime(3 * RATE);
  openTrack(track, length);
  setLoops({0, 44100, 100000}, {1});
  const juce::File target = output("full.wav");
  ASSERT_TRUE(exportTo(target));

  const Audio in = readBack(track), out = readBack(target);
  ASSERT_EQ(out.length(), length);
  EXPECT_EQ(out.rate, RATE);
  float worst = 0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < length; ++i)
      worst = std::max(worst, std::abs(in.samples.getSample(c, i) - out.samples.getSample(c, i)));
  EXPECT_LE(worst, 1.0f / 32768.0f);

  // The exported file is now current, with the track's loop points and the whole zoom.
  ASSERT_TRUE(pumpUntil([&] { return isCurrent(target); }));
  const auto view =
      data::getProto<widget::waveform::Viewport>(util::file::toVirtualFile(target, true));
  ASSERT_EQ(view.loop_points().loop_point_size(), 3);
  EXPECT_EQ(view.loop_points().loop_point(1).time(), 44100);
  EXPECT_TRUE(view.loop_points().loop_point(1).selected());
  EXPECT_EQ(view.loop_points().loop_point(2).time(), 100000);
  EXPECT_EQ(view.loop_points().length(), length);
  EXPECT_EQ(view.zoom().begin(), 0);
  EXPECT_EQ(view.zoom().end(), length);
  EXPECT_EQ(data::getProto<drav::GuiSettings>(data::global()).last_directory(),
            target.getParentDirectory().getFullPathName().toStdString());
}

TEST_F(ExportTest, SlowerAndHigherKeepsLengthPitchAndLoopPoints) {
  setLoops({0, 10 * 44100, 30 * 44100}, {});
  deliver();
  setStretch(75, 2);
  const juce::File target = output("slow.wav");
  ASSERT_TRUE(exportTo(target));

  const Audio out = readBack(target);
  const SampleTime expected = SampleTime(double(LENGTH) * 4.0 / 3.0);
  EXPECT_EQ(out.length(), expected);
  EXPECT_EQ(out.channels, 2);
  const int middle = out.length() / 2;
  EXPECT_NEAR(frequency(out, middle, middle + 44100), 493.88, 4.9);
  for (int block = 0; block + 2048 <= out.length(); block += 2048)
    ASSERT_GT(peak(out, block, block + 2048), 0.1f) << "silent block at " << block;

  ASSERT_TRUE(pumpUntil([&] { return isCurrent(target); }));
  const auto view =
      data::getProto<widget::waveform::Viewport>(util::file::toVirtualFile(target, true));
  ASSERT_EQ(view.loop_points().loop_point_size(), 3);
  EXPECT_EQ(view.loop_points().loop_point(1).time(), 10 * 44100 * 4 / 3);
  EXPECT_EQ(view.loop_points().loop_point(2).time(), 30 * 44100 * 4 / 3);
  EXPECT_EQ(view.loop_points().length(), expected);
  EXPECT_EQ(view.zoom().end(), expected);
}

TEST_F(ExportTest, NothingFollowsTheEnd) {
  // Loud, then silent for its last half second.
  const juce::File track = writeTrack(
      "ends.wav", RATE, 2.0, [](double t) { return t < 1.5 ? sine(330, t) * 1.6f : 0.0f; });
  openTrack(track, SampleTime(2 * RATE));
  setStretch(75, 0);
  const juce::File target = output("ends at 75.wav");
  ASSERT_TRUE(exportTo(target));
  const Audio out = readBack(target);
  ASSERT_EQ(out.length(), SampleTime(2 * RATE * 4 / 3));
  EXPECT_LT(peak(out, out.length() - int(0.2 * RATE), out.length()), 1e-3f);
}

// A steady tone stays steady to the end of the file, whatever the speed and pitch: the
// stretcher's windows that reach past the end of the track neither swell nor fade the last
// milliseconds.
TEST_F(ExportTest, ASteadyToneStaysSteadyToTheLastSample) {
  const juce::File tone = writeTrack("tone.wav", RATE, 3.0, [](double t) { return sine(441, t); });
  const SampleTime length = SampleTime(3 * RATE);
  openTrack(tone, length);
  const struct {
    double percent;
    double semitones;
  } cases[] = {{75, 0}, {50, 0}, {150, 0}, {80, 2}, {100, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(juce::String(c.percent) + " % " + juce::String(c.semitones) + " semitones");
    setStretch(c.percent, c.semitones);
    const juce::File target =
        output("tail " + juce::String(c.percent) + " " + juce::String(c.semitones) + ".wav");
    ASSERT_TRUE(exportTo(target));
    ASSERT_TRUE(pumpUntil([&] { return isCurrent(target); }));
    const Audio out = readBack(target);
    const int n = out.length();
    ASSERT_GT(n, 20000);
    const float middle = out.samples.getRMSLevel(0, n / 2, 4410);
    // Windows of a few periods of the tone over the last 3000 samples, each level in decibels
    // from the middle's.
    constexpr int WINDOW = 250;
    for (int begin = n - 3000; begin < n; begin += WINDOW) {
      const float level = out.samples.getRMSLevel(0, begin, WINDOW);
      const double decibels = 20.0 * std::log10(level / middle);
      EXPECT_GT(decibels, -2.0) << "samples from " << n - begin << " before the end";
      EXPECT_LT(decibels, 1.0) << "samples from " << n - begin << " before the end";
    }
    openTrack(tone, length);
  }
}

TEST_F(ExportTest, SelectionJoinsItsSegmentsOnceInOrder) {
  // Second k sounds at 300 + 100 k Hz.
  const juce::File track = writeTrack("seconds.wav", RATE, 4.0,
                                      [](double t) { return sine(300 + 100 * std::floor(t), t); });
  openTrack(track, SampleTime(4 * RATE));
  setLoops({0, 44100, 88200, 132300}, {0, 2});
  setStretch(75, 0);
  const juce::File target = output("selection.wav");
  ASSERT_TRUE(exportTo(target, true));

  const Audio out = readBack(target);
  const int segment = int(RATE * 4 / 3);  // one second of the track, slowed
  ASSERT_EQ(out.length(), 2 * segment);
  EXPECT_NEAR(frequency(out, segment / 4, segment * 3 / 4), 300, 3);
  EXPECT_NEAR(frequency(out, segment * 5 / 4, segment * 7 / 4), 500, 5);
  // The end is the second segment still, not the first come round again.
  EXPECT_NEAR(frequency(out, 2 * segment - 8000, 2 * segment - 1000), 500, 10);

  ASSERT_TRUE(pumpUntil([&] { return isCurrent(target); }));
  const auto view =
      data::getProto<widget::waveform::Viewport>(util::file::toVirtualFile(target, true));
  ASSERT_EQ(view.loop_points().loop_point_size(), 2);
  EXPECT_EQ(view.loop_points().loop_point(0).time(), 0);
  EXPECT_EQ(view.loop_points().loop_point(1).time(), segment);
  EXPECT_TRUE(view.loop_points().loop_point(1).selected());
  EXPECT_EQ(view.loop_points().length(), 2 * segment);
  EXPECT_EQ(view.zoom().begin(), 0);
  EXPECT_EQ(view.zoom().end(), 2 * segment);
}

TEST_F(ExportTest, TheDialogRefusesBadNamesAndTheTrackItself) {
  const juce::File track = writeTrack("Song.wav", RATE, 2.0, [](double t) { return sine(440, t); });
  openTrack(track, SampleTime(2 * RATE));
  const juce::File link = track.getSiblingFile("link.wav");
  ASSERT_TRUE(track.createSymbolicLink(link, true));
  const juce::String badSuffix =
      "The file extension must be .aiff, .aif, .flac, .ogg, .wav or .wave.";
  const juce::String self = "You cannot overwrite the current file.";
  struct Case {
    juce::File chosen;
    juce::String alert;  // empty: accepted
    juce::File written;
  };
  const Case cases[] = {
      {output("plain"), {}, output("plain.wav")},
      {output("dot."), {}, output("dot.wav")},
      {output("song.mp3"), badSuffix, {}},
      {output("song.WAV"), badSuffix, {}},
      {track, self, {}},
      {link, self, {}},
      {track.getSiblingFile("song.wav"), {}, track.getSiblingFile("song.wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.getFullPathName().toStdString());
    queued_.alerts.clear();
    queued_.requests.clear();
    drav::GuiSettings settings;
    settings.set_last_directory(track.getParentDirectory().getFullPathName().toStdString());
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    ASSERT_TRUE(exportTo(c.chosen));
    if (c.alert.isEmpty()) {
      EXPECT_TRUE(queued_.alerts.isEmpty()) << queued_.alerts.joinIntoString("|");
      EXPECT_EQ(readBack(c.written).length(), 2 * RATE);
      ASSERT_TRUE(pumpUntil([&] { return isCurrent(c.written); }));
      openTrack(track, SampleTime(2 * RATE));
    } else {
      EXPECT_EQ(queued_.alerts, juce::StringArray(c.alert));
      // The dialog opened again at the proposed file, and was cancelled.
      ASSERT_EQ(queued_.requests.size(), 2u);
      EXPECT_EQ(queued_.requests[1].start, queued_.requests[0].start);
      EXPECT_TRUE(isCurrent(track));
    }
    // The proposal, named after the track, is never the track itself.
    EXPECT_EQ(queued_.requests[0].start.getFullPathName(),
              track.getSiblingFile("Song(2).wav").getFullPathName());
    EXPECT_EQ(queued_.requests[0].title, juce::String("Choose File To Save to"));
  }
  EXPECT_EQ(readBack(track).length(), 2 * RATE);
}

TEST_F(ExportTest, EveryExtensionWritesAReadableFile) {
  const juce::File track =
      writeTrack("short.wav", RATE, 1.5, [](double t) { return sine(440, t); });
  const SampleTime length = SampleTime(1.5 * RATE);
  openTrack(track, length);
  for (const juce::String& suffix : drav::exportSuffixes()) {
    SCOPED_TRACE(suffix.toStdString());
    const juce::File target = output("each" + suffix);
    ASSERT_TRUE(exportTo(target));
    const Audio out = readBack(target);
    EXPECT_EQ(out.rate, RATE);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.bits, 16);
    EXPECT_GE(out.length(), length);
    ASSERT_TRUE(pumpUntil([&] { return isCurrent(target); }));
    openTrack(track, length);
  }
}

TEST_F(ExportTest, ShortSelectionIsRefused) {
  setLoops({0, 22050}, {0});
  ASSERT_TRUE(exportTo(output("short.wav"), true));
  EXPECT_EQ(queued_.alerts, juce::StringArray("Your File Was Too Small."));
  EXPECT_TRUE(queued_.requests.empty());
  EXPECT_FALSE(output("short.wav").exists());
}

// The files in `dir` whose names begin with a dot.
juce::StringArray hiddenFiles(const juce::File& dir) {
  juce::StringArray names;
  util::file::listDirectory(dir, [&names](const juce::File& entry, bool) {
    if (entry.getFileName().startsWithChar('.'))
      names.add(entry.getFileName());
    return true;
  });
  return names;
}

// Each way a write fails is told once, with the system's reason, and loses nothing: the target
// is as it was, no unfinished file is left, the track stays current.
TEST_F(ExportTest, EveryFailedWriteIsToldWithItsReasonAndLosesNothing) {
  const juce::File blocker = output("blocker");
  ASSERT_TRUE(blocker.replaceWithText("not a directory"));
  const juce::File existing = output("existing.wav");
  ASSERT_TRUE(existing.replaceWithText("the user's own file"));
  struct Case {
    const char* what;
    juce::File target;
    rlim_t sizeLimit;  // 0: none
    const char* reason;
  };
  const Case cases[] = {
      // A directory that is a file: no one may write below it.
      {"a file in place of the folder", blocker.getChildFile("out.wav"), 0, "Not a directory"},
      {"a folder that is not there", output("gone").getChildFile("out.wav"), 0,
       "No such file or directory"},
      // A full disk, as far as this process is concerned.
      {"a full disk", output("full.wav"), 100000, "File too large"},
      {"a full disk over an existing file", existing, 100000, "File too large"},
  };
  drav::GuiSettings remembered;
  remembered.set_last_directory(output("").getFullPathName().toStdString());
  data::setProto(remembered, data::global(), data::NOT_UNDOABLE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queued_.alerts.clear();
    queued_.shown.clear();
    const juce::uint32 began = juce::Time::getMillisecondCounter();
    {
      std::unique_ptr<FileSizeLimit> limit;
      if (c.sizeLimit > 0)
        limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
      ASSERT_TRUE(exportTo(c.target));
    }
    // A 60-second track is written in far less.
    EXPECT_LT(juce::Time::getMillisecondCounter() - began, 30000u);
    ASSERT_EQ(queued_.shown.size(), 1u);
    EXPECT_EQ(queued_.shown[0].title, "Error During Save.");
    EXPECT_EQ(queued_.shown[0].message, "There was an error saving your file " +
                                            c.target.getFileName() + ".\nError was: " + c.reason);
    EXPECT_EQ(blocker.loadFileAsString(), "not a directory");
    EXPECT_EQ(existing.loadFileAsString(), "the user's own file");
    EXPECT_FALSE(output("full.wav").exists());
    EXPECT_EQ(hiddenFiles(output("")), juce::StringArray());
    EXPECT_TRUE(isCurrent(track()));
    EXPECT_FALSE(instance_->currentFile_->isEmpty());
    // The folder that failed is not proposed the next time.
    EXPECT_EQ(data::getProto<drav::GuiSettings>(data::global()).last_directory(),
              remembered.last_directory());
  }
}

// A folder whose name is not UTF-8 is exported into, remembered by the bytes of its name and
// proposed again the next time.
TEST_F(ExportTest, AFolderWhoseNameIsNotUtf8TakesTheExport) {
  const std::string bytes = util::file::nativePath(output("")) + "/Caf\xe9 \xff";
  ASSERT_EQ(::mkdir(bytes.c_str(), 0755), 0);
  const juce::File folder(toJuce(bytes));
  const juce::File target = folder.getChildFile("song.wav");
  ASSERT_TRUE(exportTo(target));
  EXPECT_TRUE(queued_.alerts.isEmpty()) << queued_.alerts.joinIntoString("|");
  struct stat status;
  ASSERT_EQ(::stat((bytes + "/song.wav").c_str(), &status), 0);
  EXPECT_GT(status.st_size, 1000000);
  EXPECT_EQ(data::getProto<drav::GuiSettings>(data::global()).last_directory(), bytes);
  ASSERT_TRUE(pumpUntil([&] { return isCurrent(target); }));

  open(track());
  queued_.requests.clear();
  ASSERT_TRUE(exportTo({}));
  ASSERT_EQ(queued_.requests.size(), 1u);
  EXPECT_EQ(util::file::nativePath(queued_.requests[0].start.getParentDirectory()), bytes);
}

// An export killed in the middle leaves its unfinished file beside the target; the next export
// into that folder, or the next start (on a thread of its own), removes it. Nothing else goes:
// not a file of a process that still runs, nor one changed lately, nor another computer's, nor
// a file, pipe or link of the user's that bears such a name.
TEST_F(ExportTest, OnlyUnfinishedFilesOfKilledExportsAreRemoved) {
  const pid_t dead = ::fork();
  if (dead == 0)
    ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const juce::File dir = output("");
  const auto named = [&](const juce::String& target, pid_t pid, const char* computer) {
    return dir.getChildFile("." + target + ".tmp-" + computer + "-" + juce::String(pid) + "-1");
  };
  const auto aged = [](const juce::File& file) {
    EXPECT_TRUE(file.setLastModificationTime(
        juce::Time::getCurrentTime() -
        juce::RelativeTime::hours(util::file::ABANDONED_AFTER_HOURS + 1)));
    return file;
  };
  const auto left = [&](const juce::File& file) {
    EXPECT_TRUE(file.replaceWithText(juce::String::repeatedString("x", 100000)));
    return aged(file);
  };
  const juce::File killed = left(named("song.wav", dead, host));
  const juce::File running = left(named("other.wav", 1, host));
  const juce::File lately = named("late.wav", dead, host);
  ASSERT_TRUE(lately.replaceWithText("still written?"));
  const juce::File elsewhere = left(named("shared.wav", dead, "elsewhere"));
  const juce::File older =
      left(dir.getChildFile(".dravonel-export-" + juce::String(dead) + "-1-x"));
  const juce::File pipe = named("pipe.wav", dead, host);
  ASSERT_EQ(::mkfifo(util::file::nativePath(pipe).c_str(), 0600), 0);
  const juce::File link = named("link.wav", dead, host);
  ASSERT_TRUE(track().createSymbolicLink(link, false));

  ASSERT_TRUE(exportTo(dir.getChildFile("song.wav")));
  EXPECT_FALSE(killed.exists());
  for (const juce::File& kept : {running, lately, elsewhere, older, link})
    EXPECT_TRUE(kept.exists()) << kept.getFileName();
  EXPECT_TRUE(util::file::existsAtAll(pipe) || pipe.isSymbolicLink());
  EXPECT_TRUE(dir.getChildFile("song.wav").existsAsFile());
  EXPECT_TRUE(track().existsAsFile());

  // The folder of the last export at the next start.
  const juce::File again = left(named("later.wav", dead, host));
  drav::sweepUnfinishedExportsLater();
  EXPECT_TRUE(pumpUntil([&] { return !again.exists(); }));
  EXPECT_TRUE(running.exists());
}

// The dialog starts in a folder that is there: the last export's, the music folder, the
// track's own or the home folder, the first that exists. Only a folder an export went into is
// remembered.
TEST_F(ExportTest, TheProposedFolderIsOneThatIsThere) {
  const juce::File home = homeDirectory();
  const juce::File music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
  const juce::File last = output("last");
  const juce::File trackFolder = track().getParentDirectory();
  const struct {
    const char* what;
    bool lastThere, musicThere, trackThere;
    juce::File proposed;
  } cases[] = {
      {"the last export's folder", true, true, true, last},
      {"the last export's folder gone", false, true, true, music},
      {"a new home without a music folder", false, false, true, trackFolder},
      {"nothing but the home", false, false, false, home},
  };
  const juce::File trackAside = home.getChildFile("aside");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(last.createDirectory().wasOk());
    drav::GuiSettings settings;
    settings.set_last_directory(last.getFullPathName().toStdString());
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    if (!c.lastThere)
      ASSERT_TRUE(last.deleteRecursively());
    if (c.musicThere)
      ASSERT_TRUE(music.createDirectory().wasOk());
    else if (music.exists())
      ASSERT_TRUE(music.deleteRecursively());
    if (!c.trackThere)
      ASSERT_TRUE(trackFolder.moveFileTo(trackAside));
    queued_.requests.clear();
    ASSERT_TRUE(exportTo({}));
    ASSERT_EQ(queued_.requests.size(), 1u);
    EXPECT_EQ(queued_.requests[0].start.getParentDirectory().getFullPathName(),
              c.proposed.getFullPathName());
    if (!c.trackThere)
      ASSERT_TRUE(trackAside.moveFileTo(trackFolder));
  }

  // A save into a folder that is not there fails and is not remembered; one that works is.
  data::setProto(drav::GuiSettings(), data::global(), data::NOT_UNDOABLE);
  queued_.shown.clear();
  ASSERT_TRUE(exportTo(output("gone").getChildFile("song.wav")));
  ASSERT_EQ(queued_.shown.size(), 1u);
  EXPECT_EQ(queued_.shown[0].title, "Error During Save.");
  EXPECT_FALSE(data::getProto<drav::GuiSettings>(data::global()).has_last_directory());
  ASSERT_TRUE(exportTo(output("song.wav")));
  EXPECT_EQ(data::getProto<drav::GuiSettings>(data::global()).last_directory(),
            output("").getFullPathName().toStdString());
}

TEST_F(ExportTest, ProgressWhileLoadingThenCancel) {
  const juce::File longTrack =
      writeTrack("long.wav", RATE, 180.0, [](double t) { return sine(440, t); });
  file_ = util::file::toVirtualFile(longTrack, false);
  instance_->currentFile_->setVirtualFile(file_, false);
  ASSERT_TRUE(pumpUntil([&] { return viewport().loop_points().length() == 180 * 44100; }));
  auto* filler = static_cast<audio::util::FillerThread*>(instance_->fillerThread_.get());
  filler->stopThread(audio::util::FillerThread::STOP_TIMEOUT_MS);
  ASSERT_FALSE(instance_->bufferFiller_->reader().isFull());

  const juce::File target = output("cancelled.wav");
  double first = -1;
  bool refused = false;
  juce::uint32 clicked = 0;
  Driver driver([&] {
    juce::AlertWindow* window = progressWindow();
    if (!window || !window->getDescription().contains("Finishing loading audio from disk."))
      return false;
    const double drawn = progressLook_.drawn.load();
    if (first < 0) {
      if (drawn < 0)
        return false;
      first = drawn;
      // A command while the window is up does nothing.
      instance_->model_->commandManager().invokeDirectly(Command::CLOSE_FILE, false);
      refused = isCurrent(longTrack) && !instance_->currentFile_->isEmpty();
      // A few blocks more, read here rather than by the fill thread: that one could read the
      // whole track before the progress is drawn again, and the export would not wait to be
      // cancelled.
      for (int i = 0; i < 4; ++i)
        instance_->bufferFiller_->fillOnce();
      return false;
    }
    if (drawn <= first)
      return false;
    clicked = juce::Time::getMillisecondCounter();
    clickThroughPeer(cancelButton(window));
    return true;
  });
  ASSERT_TRUE(exportTo(target));
  const juce::uint32 returned = juce::Time::getMillisecondCounter();
  ASSERT_TRUE(driver.done());
  EXPECT_TRUE(refused);
  EXPECT_GT(clicked, 0u);
  EXPECT_LT(returned - clicked, 1000u);
  EXPECT_FALSE(target.exists());
  EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(
                juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"),
            0);
  EXPECT_EQ(target.getParentDirectory().findChildFiles(juce::File::findFiles, false, ".*").size(),
            0);
  EXPECT_TRUE(isCurrent(longTrack));
  // A later switch works.
  open(track());
}

TEST_F(ExportTest, CancelOverAnExistingFileKeepsIt) {
  setStretch(75, 2);
  const juce::File target = output("existing.wav");
  ASSERT_TRUE(target.replaceWithText("the user's own file"));
  bool clicked = false;
  Driver driver([&] {
    juce::AlertWindow* window = progressWindow();
    const double drawn = progressLook_.drawn.load();
    if (!window || !window->getDescription().contains("Saving File existing.wav.") ||
        drawn <= 0.0 || drawn >= 0.5)
      return false;
    clickThroughPeer(cancelButton(window));
    clicked = true;
    return true;
  });
  ASSERT_TRUE(exportTo(target));
  ASSERT_TRUE(clicked);
  EXPECT_EQ(target.loadFileAsString(), "the user's own file");
  EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(juce::File::findFiles, "*"), 1);
  EXPECT_TRUE(isCurrent(track()));
  EXPECT_TRUE(queued_.alerts.isEmpty());
}

}  // namespace
}  // namespace test
}  // namespace orv
