#include "orv/drav/Export.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "orv/app/Application.h"
#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/format/AudioFormatManager.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/GuiListener.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/Instance.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/DialogLocker.h"
#include "orv/music/Metadata.pb.h"
#include "orv/music/MusicFileReader.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/RegularFile.h"
#include "orv/util/file/Temporary.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/CallbackThread.h"

namespace orv {
namespace drav {
namespace {

using TimeRange = util::Range<SampleTime>;
using widget::waveform::Viewport;

const Trans t_FILE_SAVE_FAILED("Error During Save.", __FILE__, __LINE__);
const Trans t_FILE_SAVE_FAILED_FULL("There was an error saving your file %s.", __FILE__, __LINE__);
const Trans t_ERROR_WAS("Error was", __FILE__, __LINE__);
const Trans t_FINISHING_LOADING("Finishing loading audio from disk.", __FILE__, __LINE__);
const Trans t_SAVING_FILE("Saving File %s.", __FILE__, __LINE__);
const Trans t_SELECT_SAVE_FILE("Choose File To Save to", __FILE__, __LINE__);
const Trans t_DOWN("down", __FILE__, __LINE__);
const Trans t_UP("up", __FILE__, __LINE__);
const Trans t_TRANSPOSE_ONE("one semitone %s", __FILE__, __LINE__);
const Trans t_TRANSPOSE_MANY("%s %s semitones", __FILE__, __LINE__);
const Trans t_BAD_SUFFIX("The file extension must be .aiff, .aif, .flac, .ogg, .wav or .wave.",
                         __FILE__, __LINE__);
const Trans t_CANT_OVERWRITE_SELF("You cannot overwrite the current file.", __FILE__, __LINE__);
// The verb in the shared "file too small" message.
const Trans t_SAVE("save", __FILE__, __LINE__);

// The shortest export allowed, in seconds of the track.
constexpr double MINIMUM_FILE_SIZE = 1.0;
constexpr int BLOCK_SIZE = 2048;
constexpr int CHANNELS = 2;
constexpr int BITS_PER_SAMPLE = 16;
constexpr int OUTPUT_BUFFER_SIZE = 16384;
constexpr int CANCEL_TIMEOUT_MS = 10000;
constexpr int LOADING_POLL_MS = 100;
// The sweep at start-up gives way to everything else.
constexpr int SWEEP_PRIORITY = 2;

// Plays `count` samples of its source from where the source stands, then a short mirror of
// their end, then silence: never the beginning again, which the stretcher's look-ahead would
// otherwise pull into the last block. The stretcher's windows that reach past the end see the
// music go on as it went rather than break off into silence, which would swell and cut off
// the last few milliseconds written; the mirror is point-symmetric about the last sample, so
// that it goes on from it with the same slope, and fades out.
class Once : public juce::PositionableAudioSource {
 public:
  Once(juce::PositionableAudioSource* source, SampleTime count)
      : source_(source), count_(count), history_(CHANNELS, MIRRORED + 1) {
    history_.clear();
  }

  void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override {
    source_->prepareToPlay(samplesPerBlockExpected, sampleRate);
  }
  void releaseResources() override { source_->releaseResources(); }

  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    const int n = int(std::clamp<SampleTime>(count_ - position_, 0, info.numSamples));
    if (n > 0) {
      source_->getNextAudioBlock(juce::AudioSourceChannelInfo(info.buffer, info.startSample, n));
      remember(*info.buffer, info.startSample, n);
    }
    const int channels = std::min(info.buffer->getNumChannels(), CHANNELS);
    for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
      float* out = info.buffer->getWritePointer(c, info.startSample);
      for (int i = n; i < info.numSamples; ++i)
        out[i] = c < channels ? mirrored(c, position_ + i - count_) : 0.0f;
    }
    position_ += info.numSamples;
  }

  // Only the stretcher's own bookkeeping moves the position; it never seeks here.
  void setNextReadPosition(juce::int64 position) override { position_ = position; }
  juce::int64 getNextReadPosition() const override { return position_; }
  juce::int64 getTotalLength() const override { return count_; }
  bool isLooping() const override { return false; }
  void setLooping(bool) override {}

 private:
  // Samples of the mirror: more than the stretcher's windows reach at any speed.
  static constexpr int MIRRORED = 16384;
  // The last part of the mirror, over which it fades out.
  static constexpr int FADE = MIRRORED / 4;

  // Keeps the last MIRRORED + 1 samples played, the newest at newest_.
  void remember(const juce::AudioBuffer<float>& buffer, int start, int count) {
    const int size = history_.getNumSamples();
    for (int c = 0; c < std::min(buffer.getNumChannels(), CHANNELS); ++c) {
      const float* in = buffer.getReadPointer(c, start);
      float* kept = history_.getWritePointer(c);
      for (int i = 0, at = newest_; i < count; ++i)
        kept[at = (at + 1) % size] = in[i];
    }
    newest_ = int((newest_ + count) % size);
    remembered_ = std::min<SampleTime>(remembered_ + count, size);
  }

  // Sample `k` (from 0) after the end: the last sample twice, less the one k + 1 before it.
  float mirrored(int c, SampleTime k) const {
    if (k < 0 || k + 1 >= remembered_ || k >= MIRRORED)
      return 0.0f;
    const int size = history_.getNumSamples();
    const float* kept = history_.getReadPointer(c);
    const float last = kept[newest_];
    const float before = kept[int((newest_ - k - 1 + 2 * SampleTime(size)) % size)];
    const SampleTime left = MIRRORED - k;
    const float gain =
        left >= FADE ? 1.0f
                     : float(0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * left / FADE));
    return gain * std::clamp(2.0f * last - before, -1.0f, 1.0f);
  }

  const std::unique_ptr<juce::PositionableAudioSource> source_;
  const SampleTime count_;
  SampleTime position_ = 0;
  juce::AudioBuffer<float> history_;
  int newest_ = 0;
  SampleTime remembered_ = 0;
};

// The writing format for an exported file's extension; ".wave" is written as ".wav" is.
juce::AudioFormat* writerFormat(const juce::String& extension) {
  auto* manager = audio::format::getWriterAudioFormatManager();
  juce::AudioFormat* format = manager->findFormatForFileExtension(extension);
  return format || extension != ".wave" ? format : manager->findFormatForFileExtension(".wav");
}

enum class Outcome { WRITTEN, CANCELLED, FAILED };

// A file written by the bytes of its name, so that folders whose names are not UTF-8 take it
// too, through a buffer. The first error of the system is kept in *error (0 while there is
// none): a full disk or a read-only folder is told as such. The file is made durable and
// closed when the stream goes, which is when the writer that owns it is deleted.
class NativeOutputStream : public juce::OutputStream {
 public:
  NativeOutputStream(const juce::File& file, int* error)
      : fd_(::open(util::file::nativePath(file).c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644)),
        error_(error) {
    if (fd_ < 0)
      fail();
  }

  ~NativeOutputStream() override {
    if (fd_ < 0)
      return;
    flush();
    if (::fsync(fd_) != 0)
      fail();
    if (::close(fd_) != 0)
      fail();
  }

  bool openedOk() const { return fd_ >= 0; }

  void flush() override {
    writeOut(buffer_.data(), used_);
    used_ = 0;
  }

  bool setPosition(juce::int64 position) override {
    flush();
    if (failed() || ::lseek(fd_, off_t(position), SEEK_SET) < 0) {
      fail();
      return false;
    }
    position_ = position;
    return true;
  }

  juce::int64 getPosition() override { return position_; }

  bool write(const void* data, size_t bytes) override {
    if (fd_ < 0 || failed())
      return false;
    if (used_ + bytes > buffer_.size())
      flush();
    if (bytes >= buffer_.size()) {
      writeOut(static_cast<const char*>(data), bytes);
    } else {
      std::memcpy(buffer_.data() + used_, data, bytes);
      used_ += bytes;
    }
    position_ += juce::int64(bytes);
    return !failed();
  }

 private:
  bool failed() const { return *error_ != 0; }
  void fail() {
    if (*error_ == 0)
      *error_ = errno != 0 ? errno : EIO;
  }

  void writeOut(const char* data, size_t bytes) {
    while (bytes > 0 && !failed()) {
      const ssize_t n = ::write(fd_, data, bytes);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        fail();
        return;
      }
      data += n;
      bytes -= size_t(n);
    }
  }

  int fd_;
  int* const error_;
  std::vector<char> buffer_ = std::vector<char>(size_t(OUTPUT_BUFFER_SIZE));
  size_t used_ = 0;
  juce::int64 position_ = 0;
};

// Writes the export chain to a temporary file beside the target, under the progress window.
// The thread only writes: records, the switch and alerts are the message thread's, once
// runThread has returned.
class SaveThread : public juce::ThreadWithProgressWindow {
 public:
  SaveThread(const juce::String& title, juce::Component* centre, const juce::File& target,
             std::unique_ptr<audio::stretch::Stretchy> source, SampleTime length, SampleRate rate,
             audio::util::BufferedReader* reader)
      : juce::ThreadWithProgressWindow(title, true, true, CANCEL_TIMEOUT_MS, {}, centre),
        target_(target),
        temporary_(util::file::temporaryFor(target)),
        source_(std::move(source)),
        length_(length),
        rate_(rate),
        reader_(reader) {}

  ~SaveThread() override { removeTemporary(); }

  void run() override { outcome_ = write(); }

  Outcome outcome() const { return outcome_.load(); }

  // Puts the written file in the target's place, replacing what was there; false on failure.
  bool moveIntoPlace() {
    if (::rename(util::file::nativePath(temporary_).c_str(),
                 util::file::nativePath(target_).c_str()) == 0)
      return true;
    error_ = errno;
    LOG(ERROR) << "Couldn't move " << temporary_.getFullPathName() << " to "
               << target_.getFullPathName() << ": " << std::strerror(errno);
    return false;
  }

  // The system's text for the failure, empty when the system gave none.
  juce::String reason() const {
    return error_ != 0 ? juce::String(std::strerror(error_)) : juce::String();
  }

 private:
  // The part of the track already in memory, or 1 once all of it is.
  double filledFraction() const {
    const juce::ScopedLock sl(reader_->lock());
    const SampleTime length = reader_->length();
    if (reader_->isFull() || length <= 0)
      return 1.0;
    SampleTime filled = 0;
    for (const TimeRange& r : reader_->filled())
      filled += r.size();
    return double(filled) / double(length);
  }

  bool waitForTrack() {
    setProgress(0.0);
    setStatusMessage(t_FINISHING_LOADING);
    while (!threadShouldExit()) {
      const double fraction = filledFraction();
      setProgress(fraction);
      if (fraction >= 1.0)
        return true;
      wait(LOADING_POLL_MS);
    }
    return false;
  }

  std::unique_ptr<juce::AudioFormatWriter> makeWriter() {
    const juce::String path = target_.getFullPathName();
    juce::AudioFormat* format = writerFormat(target_.getFileExtension());
    if (!format) {
      LOG(ERROR) << "Unable to open file " << path;
      return nullptr;
    }
    auto stream = std::make_unique<NativeOutputStream>(temporary_, &error_);
    if (!stream->openedOk()) {
      LOG(ERROR) << "Couldn't create writer for " << path << ": " << reason();
      return nullptr;
    }
    const juce::StringArray qualities = format->getQualityOptions();
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), rate_, CHANNELS, BITS_PER_SAMPLE, {},
                                qualities.isEmpty() ? 0 : qualities.size() - 1));
    if (!writer) {
      LOG(ERROR) << "Couldn't create writer for " << path;
      return nullptr;
    }
    stream.release();  // the writer owns it now
    return writer;
  }

  Outcome write() {
    if (!waitForTrack())
      return Outcome::CANCELLED;
    // What exports killed in the middle left in the folder goes first; a large folder takes a
    // while to list, under the progress window.
    sweepUnfinishedExports(target_.getParentDirectory(), [this] { return !threadShouldExit(); });
    // Built here, off the message thread: the stretcher is made in init(), and not warmed up:
    // this thread may allocate.
    source_->implementation()->init();
    std::unique_ptr<juce::AudioFormatWriter> writer = makeWriter();
    if (!writer) {
      LOG(ERROR) << "Couldn't create AudioFormatWriter for " << target_.getFullPathName();
      return Outcome::FAILED;
    }

    setProgress(0.0);
    source_->prepareToPlay(BLOCK_SIZE, rate_);
    setStatusMessage(fillPlaceholders(t_SAVING_FILE, {target_.getFileName()}));
    juce::AudioBuffer<float> buffer(int(writer->getNumChannels()), BLOCK_SIZE);
    int shownPercent = 0;
    for (SampleTime remaining = length_; remaining > 0; remaining -= BLOCK_SIZE) {
      if (threadShouldExit())
        return Outcome::CANCELLED;
      const int m = int(std::min<SampleTime>(BLOCK_SIZE, remaining));
      buffer.clear(0, m);
      source_->getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, m));
      if (!writer->writeFromFloatArrays(buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                                        m)) {
        LOG(ERROR) << "Couldn't write to " << temporary_.getFullPathName() << ": " << reason();
        return Outcome::FAILED;
      }
      // The bar shows whole percents: a finer step would only repaint it for nothing, on the
      // message thread, which shares the core with this one.
      const double done = 1.0 - double(remaining - m) / double(length_);
      const int percent = int(done * 100.0);
      if (percent != shownPercent) {
        shownPercent = percent;
        setProgress(done);
      }
    }
    writer.reset();  // closes the file
    if (error_ != 0) {
      LOG(ERROR) << "Couldn't finish " << temporary_.getFullPathName() << ": " << reason();
      return Outcome::FAILED;
    }
    return complete() ? Outcome::WRITTEN : Outcome::FAILED;
  }

  void removeTemporary() const { ::unlink(util::file::nativePath(temporary_).c_str()); }

  // Whether the closed file reads back whole: a write that failed only as the file was closed
  // (a full disk) is caught here.
  bool complete() const {
    // The temporary file's name has no extension: it is read as the target will be.
    std::unique_ptr<juce::AudioFormatReader> reader;
    auto* format = audio::format::getReaderAudioFormatManager()->findFormatForFileExtension(
        target_.getFileExtension());
    if (auto stream = util::file::openRegularFile(temporary_); stream && format)
      reader.reset(format->createReaderFor(stream.release(), true));
    if (!reader || reader->lengthInSamples < length_) {
      LOG(ERROR) << "The written file " << temporary_.getFullPathName() << " is incomplete";
      return false;
    }
    return true;
  }

  const juce::File target_;
  const juce::File temporary_;
  // The system's error number of the first failure, 0 while there is none.
  int error_ = 0;
  const std::unique_ptr<audio::stretch::Stretchy> source_;
  const SampleTime length_;
  const SampleRate rate_;
  audio::util::BufferedReader* const reader_;
  std::atomic<Outcome> outcome_{Outcome::CANCELLED};
};

void information(const juce::String& title, const juce::String& text) {
  gui::dialog::dialogs().showAlert({juce::MessageBoxIconType::InfoIcon, title, text, t_OK});
}

// A failed export, with the system's reason when there is one.
void saveFailed(const juce::File& target, const juce::String& reason) {
  juce::String text = fillPlaceholders(t_FILE_SAVE_FAILED_FULL, {target.getFileName()});
  if (reason.isNotEmpty())
    text << "\n" << juce::String(t_ERROR_WAS) << ": " << reason;
  gui::dialog::dialogs().showAlert(
      {juce::MessageBoxIconType::WarningIcon, juce::String(t_FILE_SAVE_FAILED), text, t_OK});
}

// The path with every link resolved, or empty when neither the file nor its directory exists.
juce::String resolvedPath(const juce::File& file) {
  char* resolved = ::realpath(util::file::nativePath(file).c_str(), nullptr);
  if (resolved) {
    const juce::String path = toJuce(resolved);
    ::free(resolved);
    return path;
  }
  if (file.exists() || file.getParentDirectory() == file)
    return {};
  const juce::String parent = resolvedPath(file.getParentDirectory());
  return parent.isEmpty() ? juce::String() : parent + "/" + file.getFileName();
}

// The title shown in the main window's title bar; a track without tags shows its file name,
// which stands here without its extension.
juce::String windowTitle(Instance* instance, const juce::File& track) {
  juce::String title = instance->window_ ? instance->window_->getName() : juce::String();
  if (title.isEmpty())
    title = Components::titleFor(data::getProto<music::Metadata>(instance->currentFile_->file()));
  return track != juce::File() && title == track.getFileName() ? track.getFileNameWithoutExtension()
                                                               : title;
}

// The folder the dialog starts in: the folder of the last export, the music folder, the
// track's own folder or the home folder, the first of them that is there. A new home need not
// have a music folder, and the last export's folder may have gone since.
juce::File proposedDirectory(const juce::File& track) {
  const std::string last = data::getProto<GuiSettings>(data::global()).last_directory();
  const juce::File candidates[] = {
      last.empty() ? juce::File() : juce::File(toJuce(last)),
      juce::File::getSpecialLocation(juce::File::userMusicDirectory),
      track == juce::File() ? juce::File() : track.getParentDirectory(),
  };
  for (const juce::File& directory : candidates)
    if (directory != juce::File() && util::file::isDirectory(directory))
      return directory;
  return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

// The file the dialog starts at.
juce::File proposedFile(Instance* instance, const audio::stretch::StretchParameters& parameters,
                        const juce::String& extension, const juce::File& track) {
  const juce::File directory = proposedDirectory(track);
  const juce::String name =
      juce::File::createLegalFileName(exportName(windowTitle(instance, track), parameters));
  juce::File proposed = directory.getChildFile(name + extension);
  if (track != juce::File() && isSameFile(proposed, track))
    proposed = directory.getNonexistentChildFile(name, extension, true);
  return proposed;
}

// Asks until a usable file is chosen; the non-existent file when the user cancels.
juce::File chooseTarget(const juce::File& proposed, const juce::File& track) {
  const juce::StringArray& suffixes = exportSuffixes();
  while (true) {
    juce::File chosen = browseForFile(t_SELECT_SAVE_FILE, proposed, SAVE, "*");
    if (chosen == juce::File())
      return {};
    const juce::String extension = chosen.getFileExtension();
    if (extension.isEmpty() || extension == ".")
      chosen = chosen.withFileExtension(proposed.getFileExtension());
    if (!suffixes.contains(chosen.getFileExtension(), false))
      information(t_BAD_SUFFIX, t_BAD_SUFFIX);
    else if (track != juce::File() && isSameFile(chosen, track))
      information(t_CANT_OVERWRITE_SELF, t_CANT_OVERWRITE_SELF);
    else
      return chosen;
  }
}

// Gives the written file its records and opens it; on the message thread.
void openExported(Instance* instance, const juce::File& target, const Viewport& viewport,
                  const music::Metadata& metadata) {
  const util::file::VirtualFile file = util::file::toVirtualFile(target, true);
  data::setProto(metadata, file, data::NOT_UNDOABLE);
  data::setProto(viewport, file, data::NOT_UNDOABLE);
  instance->currentFile_->setVirtualFile(file, true);
}

// Sweeps `directory` until the thread is asked to exit.
void sweepUntilAsked(const juce::File& directory) {
  sweepUnfinishedExports(directory, [] { return !juce::Thread::currentThreadShouldExit(); });
}

}  // namespace

const juce::StringArray& exportSuffixes() {
  static const juce::StringArray suffixes{".aiff", ".flac", ".ogg", ".wav", ".aif", ".wave"};
  return suffixes;
}

juce::String exportName(const juce::String& title,
                        const audio::stretch::StretchParameters& parameters) {
  juce::String name = title;
  const double speed = 100.0 / audio::stretch::timeScale(parameters);
  if (std::abs(speed - 100.0) > 0.05) {
    // A speed within 0.05 of a whole number is that number, from either side.
    const double whole = std::round(speed);
    if (std::abs(speed - whole) <= 0.05)
      name << juce::String::formatted(" at %d", int(whole));
    else
      name << juce::String::formatted(" at %.1f", speed);
  }
  const double semitones = 12.0 / std::log(2.0) * std::log(audio::stretch::pitchScale(parameters));
  if (std::abs(semitones) > 0.005) {
    const juce::String direction = semitones > 0 ? juce::String(t_UP) : juce::String(t_DOWN);
    juce::String number = juce::String::formatted("%.3f", std::abs(semitones));
    number = number.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    name << ", "
         << (number == "1" ? fillPlaceholders(t_TRANSPOSE_ONE, {direction})
                           : fillPlaceholders(t_TRANSPOSE_MANY, {direction, number}));
  }
  return name;
}

SampleTime exportedTrackSamples(const util::Range<SampleTime>::Vector& ranges,
                                SampleTime trackLength, bool selectionOnly) {
  if (!selectionOnly)
    return trackLength;
  SampleTime sum = 0;
  for (const TimeRange& r : ranges) {
    const SampleTime begin = std::clamp<SampleTime>(r.begin, 0, trackLength);
    const SampleTime end = std::clamp<SampleTime>(r.end, 0, trackLength);
    sum += std::max<SampleTime>(end - begin, 0);
  }
  return sum > 0 ? sum : trackLength;
}

Viewport exportedViewport(const Viewport& current, bool selectionOnly, double timeScale,
                          SampleTime length) {
  const auto scaled = [timeScale, length](SampleTime t) {
    return std::clamp<SampleTime>(SampleTime(std::llround(double(t) * timeScale)), 0,
                                  std::max<SampleTime>(length - 1, 0));
  };
  Viewport viewport = current;
  auto* list = viewport.mutable_loop_points();
  if (selectionOnly) {
    const util::LoopPointList& points = current.loop_points();
    std::vector<util::LoopPoint> sorted(points.loop_point().begin(), points.loop_point().end());
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const util::LoopPoint& a, const util::LoopPoint& b) { return a.time() < b.time(); });
    const SampleTime trackLength = points.length();
    util::LoopPointList selected;
    SampleTime before = 0;  // track samples of the selected segments before this one
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (!sorted[i].selected())
        continue;
      const SampleTime begin = std::clamp<SampleTime>(sorted[i].time(), 0, trackLength);
      const SampleTime end = std::clamp<SampleTime>(
          i + 1 < sorted.size() ? sorted[i + 1].time() : trackLength, begin, trackLength);
      auto* point = selected.add_loop_point();
      point->set_time(scaled(before));
      point->set_selected(true);
      if (sorted[i].has_name())
        point->set_name(sorted[i].name());
      before += end - begin;
    }
    if (selected.loop_point_size() > 0)
      list->mutable_loop_point()->Swap(selected.mutable_loop_point());
    else
      selectionOnly = false;  // nothing selected: the whole track was exported
  }
  if (!selectionOnly) {
    for (auto& point : *list->mutable_loop_point())
      point.set_time(scaled(point.time()));
  }
  list->set_length(length);
  viewport.mutable_zoom()->set_begin(0);
  viewport.mutable_zoom()->set_end(length);
  return viewport;
}

bool isSameFile(const juce::File& a, const juce::File& b) {
  const juce::String pa = resolvedPath(a), pb = resolvedPath(b);
  if (pa.isEmpty() || pb.isEmpty())
    return a.getFullPathName() == b.getFullPathName();
  return pa == pb;
}

void doExportFile(Instance* instance, bool selectionOnly) {
  if (!instance || !instance->currentFile_ || !instance->player_)
    return;
  // Held to the end: no command, key or MIDI message switches the track while its frames are
  // read, nor starts another dialog.
  const gui::DialogLocker locker;
  if (!locker.holdsSlot())
    return;
  CurrentFile* current = instance->currentFile_.get();
  if (current->isEmpty())
    return;
  const util::file::VirtualFile track = current->file();
  const juce::File trackFile =
      track.type() == util::file::VirtualFile::CD ? juce::File() : util::file::toRealFile(track);

  // The chain: the track in memory, the selection when asked for, silence after the end, and
  // the stretcher with the player's settings of this moment.
  audio::source::Player* player = instance->player_.get();
  audio::util::BufferedReader* reader = &instance->bufferFiller_->reader();
  audio::stretch::StretchParameters parameters;
  util::Range<SampleTime>::Vector ranges;
  {
    const juce::ScopedLock sl(player->lock());
    parameters = player->stretchy()->implementation()->stretch();
    if (selectionOnly)
      ranges = player->selection()->selection();
  }
  const SampleTime trackLength = current->length();
  const SampleTime count = exportedTrackSamples(ranges, trackLength, selectionOnly);
  juce::PositionableAudioSource* frames = reader->makeSource();
  if (selectionOnly) {
    auto* selection = new audio::source::Selection(frames);
    selection->setSelection(ranges);
    frames = selection;
  }
  auto* once = new Once(frames, count);
  auto source = std::make_unique<audio::stretch::Stretchy>(
      once, std::make_unique<audio::stretch::RubberBand>(
                once, parameters, audio::stretch::RubberBand::OPTIONS, false));
  const SampleTime length = source->getTotalLength();

  if (double(length) <= MINIMUM_FILE_SIZE * instance->getSourceSampleRate()) {
    information(music::t_FILE_TOO_SMALL,
                fillPlaceholders(music::t_FILE_TOO_SMALL_FULL, {juce::String(t_SAVE)}));
    return;
  }

  const auto audioSettings = data::getProto<audio::AudioSettings>(data::global());
  juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows(true);
  const int type = std::clamp<int>(audioSettings.file_type_for_save(), 0, 3);
  const juce::File proposed = proposedFile(instance, parameters, exportSuffixes()[type], trackFile);
  const juce::File target = chooseTarget(proposed, trackFile);
  if (target == juce::File())
    return;

  const Viewport viewport = exportedViewport(data::getProto<Viewport>(track), selectionOnly,
                                             audio::stretch::timeScale(parameters), length);
  const auto metadata = data::getProto<music::Metadata>(track);
  juce::Component* centre =
      instance->components_ ? instance->components_->topComponent_.get() : nullptr;
  SaveThread thread(fillPlaceholders(t_SAVING_FILE, {target.getFileName()}), centre, target,
                    std::move(source), length, parameters.output_sample_rate(), reader);
  const bool finished = thread.runThread(juce::Thread::Priority::normal);
  const Outcome outcome = finished ? thread.outcome() : Outcome::CANCELLED;
  if (outcome == Outcome::CANCELLED)
    return;  // the temporary file goes with the thread; the target is as it was
  if (outcome == Outcome::WRITTEN && thread.moveIntoPlace()) {
    // Only a folder that took an export is proposed again.
    auto settings = data::getProto<GuiSettings>(data::global());
    // The folder's name as the system has it, which need not be UTF-8.
    settings.set_last_directory(util::file::nativePath(target.getParentDirectory()));
    data::setProto(settings, data::global(), data::UNDOABLE);
    openExported(instance, target, viewport, metadata);
    return;
  }
  saveFailed(target, thread.reason());
}

int sweepUnfinishedExports(const juce::File& directory, const std::function<bool()>& keepGoing) {
  return util::file::removeAbandonedTemporaries(directory, false, keepGoing);
}

void sweepUnfinishedExportsLater() {
  const std::string directory = data::getProto<GuiSettings>(data::global()).last_directory();
  if (directory.empty())
    return;
  util::thread::runInNewThread(
      "export sweep", SWEEP_PRIORITY,
      util::thread::callback::make(&sweepUntilAsked, juce::File(toJuce(directory))));
}

void exportFile() { doExportFile(INSTANCE, false); }

void exportFileSelection() { doExportFile(INSTANCE, true); }

}  // namespace drav
}  // namespace orv
