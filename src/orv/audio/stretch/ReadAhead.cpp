#include "orv/audio/stretch/ReadAhead.h"

#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "orv/audio/stretch/Fade.h"

namespace orv {
namespace audio {
namespace stretch {

namespace {

constexpr int CHANNELS = 2;
// Room for what the worker makes ahead: well beyond the target at any usable rate.
constexpr int RING_SIZE = 32768;
// What the worker makes at a time, with the lock held.
constexpr int CHUNK = 256;
// How far ahead the worker keeps the ring, at least: long enough to absorb a block that costs
// several times its duration, and the worker held up meanwhile (on a machine loaded with other
// real-time audio processes it has been held up inside one chunk for 61 ms, and 45 ms of ring
// then ran dry); short enough that the playback position, read where the stretcher reads,
// stays close to what is heard.
constexpr double AHEAD_SECONDS = 0.1;
constexpr int DEFAULT_TARGET = 4410;
// What the worker makes after a flush before the audio thread plays: so much of the burst a
// device takes as it starts comes from the ring, and a start waits no longer for a deeper ring.
constexpr double PRIME_SECONDS = 0.0225;
constexpr int DEFAULT_PRIME = 992;
// The worker looks at the ring this often. The audio thread wakes it only when the ring runs
// low: a thread woken on the audio thread's own core may take it over before it returns.
constexpr double WAIT_SECONDS = 0.002;
constexpr long WAIT_NANOSECONDS = long(WAIT_SECONDS * 1e9);
// Each time it is woken the worker makes up to this many times what plays meanwhile.
constexpr double FILL_SPEED = 3.0;
// While it holds less than half its target ahead (just after a start, a flush or a change
// joined in, or after a burst of blocks), the worker goes on filling for up to this long at
// each wake: a worker held up then would otherwise soon leave the audio thread short. Well
// within a device's buffer, should it hold up an audio thread on its core.
constexpr double LOW_FILL_SECONDS = 0.004;
// While the audio thread does not pull, the worker sleeps until it does (it is woken then).
constexpr long IDLE_WAIT_NANOSECONDS = 500'000'000;
constexpr int STOP_TIMEOUT_MS = 4000;
// The part of a block's duration for which the audio thread tries the lock again when the ring
// holds too little for the block: long enough for the worker to finish a costly chunk (at
// -12 semitones one of 256 frames has taken 0.6 of a 256-frame block's duration), which then
// fills the block from the ring.
constexpr double PATIENCE = 0.5;
// The fewest frames a cut leaves to play on beyond its point, in seconds: enough for the
// worker to start the stretcher afresh on a busy machine, and to fade from when it is late.
// A ring holding fewer (the worker behind) soon plays out anyway: the change is heard then.
constexpr double CUT_ROOM_SECONDS = 0.025;
// Room for the frames made since a cut until they are joined in: the most the worker makes ahead.
constexpr int SINCE_SIZE = RING_SIZE / 2;
// A join after the point of its change fades from the old frames into the new over this long.
constexpr double JOIN_FADE_SECONDS = 0.005;

thread_local bool onWorkerThread = false;

}  // namespace

bool ReadAhead::onWorker() { return onWorkerThread; }

ReadAhead::ReadAhead(Producer producer, Ready ready, Scale scale)
    : producer_(std::move(producer)),
      inputReady_(std::move(ready)),
      scale_(std::move(scale)),
      ring_(CHANNELS, RING_SIZE),
      input_(new std::atomic<float>[RING_SIZE]),
      chunk_(CHANNELS, CHUNK),
      target_(DEFAULT_TARGET),
      prime_(DEFAULT_PRIME),
      since_(CHANNELS, SINCE_SIZE),
      worker_(*this) {
  for (int i = 0; i < RING_SIZE; ++i)
    input_[size_t(i)].store(1.0f, std::memory_order_relaxed);
  ring_.clear();
  chunk_.clear();
  sem_init(&wake_, 0, 0);
  // Above the ordinary threads where the system allows it, so that a busy machine neither
  // starves the worker nor takes the processor from it while it holds the lock. Woken on the
  // audio thread's core it takes that over (JUCE's ALSA thread is an ordinary one), so it makes
  // only a few chunks each time it is woken.
  juce::Thread::RealtimeOptions options;
  options.priority = REALTIME_PRIORITY;
  if (!worker_.startRealtimeThread(options) && !worker_.startThread(juce::Thread::Priority::high)) {
    // The audio thread makes every block itself then.
    LOG(ERROR) << "Couldn't start the thread that stretches ahead";
    workerless_ = true;
    primed_.store(true, std::memory_order_release);
  }
}

ReadAhead::~ReadAhead() {
  worker_.signalThreadShouldExit();
  wake();
  worker_.stopThread(STOP_TIMEOUT_MS);
  sem_destroy(&wake_);
}

void ReadAhead::setSampleRate(double rate) {
  if (!std::isfinite(rate) || rate <= 0)
    return;
  const int target = std::clamp(int(std::lround(rate * AHEAD_SECONDS)), CHUNK, RING_SIZE / 2);
  target_.store(target, std::memory_order_relaxed);
  prime_.store(std::clamp(int(std::lround(rate * PRIME_SECONDS)), 1, target),
               std::memory_order_relaxed);
  rate_.store(rate, std::memory_order_relaxed);
  chunksPerWake_.store(std::max(2, int(std::ceil(FILL_SPEED * rate * WAIT_SECONDS / CHUNK))),
                       std::memory_order_relaxed);
}

void ReadAhead::flush() {
  primed_.store(workerless_, std::memory_order_release);
  flushes_.fetch_add(1, std::memory_order_acq_rel);
}

void ReadAhead::pause() {
  active_.store(false, std::memory_order_release);
  const juce::ScopedLock sl(produceLock_);  // a chunk under way is done
}

void ReadAhead::prime() {
  if (workerless_ || active_.load(std::memory_order_acquire))
    return;
  {
    // Nothing reads the ring meanwhile: the flush is the audio thread's only while it pulls.
    const juce::ScopedLock sl(produceLock_);
    const unsigned asked = flushes_.load(std::memory_order_acquire);
    if (asked != flushed_.load(std::memory_order_relaxed)) {
      drop();
      primed_.store(false, std::memory_order_release);
      flushed_.store(asked, std::memory_order_release);
    }
    active_.store(true, std::memory_order_release);
  }
  wake();
}

void ReadAhead::wake() { sem_post(&wake_); }

int ReadAhead::ready() const {
  return int(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
}

int ReadAhead::held() const {
  if (flushes_.load(std::memory_order_acquire) != flushed_.load(std::memory_order_acquire))
    return 0;
  if (!joinPending_.load(std::memory_order_acquire))
    return ready();
  const juce::ScopedLock sl(produceLock_);
  return ahead();
}

int ReadAhead::ahead() const {
  if (!joinPending_.load(std::memory_order_acquire))
    return ready();
  // What plays before the change's point, then the frames made since that follow on.
  const juce::int64 r = read_.load(std::memory_order_acquire);
  return int(std::max<juce::int64>(joinAt_ - r, 0) +
             std::max(0.0, fresh_.load(std::memory_order_relaxed) - joinOffset(r)));
}

void ReadAhead::drop() {
  read_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
  joinPending_.store(false, std::memory_order_release);
}

void ReadAhead::write(juce::int64 at, const juce::AudioBuffer<float>& frames, int from, int count,
                      float input) {
  for (int i = 0; i < count;) {
    // In runs that do not wrap around the ring.
    const int slot = int((at + i) % RING_SIZE);
    const int k = std::min(count - i, RING_SIZE - slot);
    for (int c = 0; c < CHANNELS; ++c)
      ring_.copyFrom(c, slot, frames, c, from + i, k);
    for (int j = 0; j < k; ++j)
      input_[size_t(slot + j)].store(input, std::memory_order_relaxed);
    i += k;
  }
}

float ReadAhead::chunkInput() const {
  const double scale = scale_ ? scale_() : 1.0;
  return scale > 0 && std::isfinite(scale) ? float(1.0 / scale) : 1.0f;
}

double ReadAhead::heldInput(int played, double scale) const {
  if (!joinPending_.load(std::memory_order_acquire))
    return heldInputLocked(played, scale);
  const juce::ScopedLock sl(produceLock_);
  return heldInputLocked(played, scale);
}

double ReadAhead::heldInputLocked(int played, double scale) const {
  const juce::int64 r = read_.load(std::memory_order_acquire);
  const juce::int64 w = written_.load(std::memory_order_acquire);
  const bool flushing =
      flushes_.load(std::memory_order_acquire) != flushed_.load(std::memory_order_acquire);
  // The old frames up to the point of a change waiting to be joined in, then the new ones that
  // follow on from what was played; all of them unless a flush drops them.
  juce::int64 end = flushing ? r : w;
  double input = 0;
  if (!flushing && joinPending_.load(std::memory_order_acquire)) {
    end = std::clamp<juce::int64>(joinAt_, r, w);
    input += std::max(0.0, fresh_.load(std::memory_order_relaxed) - joinOffset(r)) *
             freshInput_.load(std::memory_order_relaxed);
  }
  // The ring keeps the frames read before r until they are written over.
  const juce::int64 from = std::max<juce::int64>(r - std::max(played, 0), 0);
  const juce::int64 kept = std::max<juce::int64>(from, w - RING_SIZE);
  input += double(std::min(kept, end) - from) / scale;
  for (juce::int64 i = kept; i < end; ++i)
    input += input_[size_t(i % RING_SIZE)].load(std::memory_order_relaxed);
  return input;
}

double ReadAhead::joinOffset(juce::int64 read) const {
  return double(std::max<juce::int64>(read - joinAt_, 0)) * joinRatio_;
}

void ReadAhead::join(int n, bool pressing) {
  const juce::int64 r = read_.load(std::memory_order_relaxed);
  const juce::int64 at = std::max(r, joinAt_);
  const int fresh = fresh_.load(std::memory_order_relaxed);
  const double rate = rate_.load(std::memory_order_relaxed);
  // Old frames to fade from, where the join comes after the change's point.
  const int fadeLength = at > joinAt_
                             ? int(std::min<juce::int64>(std::lround(rate * JOIN_FADE_SECONDS),
                                                         std::max<juce::int64>(joinEnd_ - at, 0)))
                             : 0;
  // Enough for the rest of this block and the fade, and a chunk at least, so that the worker
  // has time to make more; when the old frames have run out, for what this block still lacks.
  const int lacking = int(std::max<juce::int64>(n - (at - r), 0));
  const int needed = pressing ? lacking : std::max(lacking + fadeLength, CHUNK);
  if (needed <= 0 || fresh < needed)
    return;  // the old frames play on meanwhile
  // From the new frame that follows on from the last old one played, as far as they reach;
  // beyond that a little of the track is heard again.
  const int from = int(std::min<double>(std::lround(joinOffset(at)), fresh - needed));
  const int count = fresh - from;
  for (int c = 0; c < CHANNELS; ++c) {
    float* fresher = since_.getWritePointer(c, from);
    for (int i = 0; i < fadeLength; ++i) {
      const float g = fadeIn(i, fadeLength);
      fresher[i] = g * fresher[i] + (1.0f - g) * ring_.getSample(c, int((at + i) % RING_SIZE));
    }
  }
  write(at, since_, from, count, freshInput_.load(std::memory_order_relaxed));
  written_.store(at + count, std::memory_order_release);
  joinPending_.store(false, std::memory_order_release);
  (at > joinAt_ ? lateJoins_ : joins_).fetch_add(1, std::memory_order_relaxed);
}

int ReadAhead::take(float* const* out, int count) {
  const juce::int64 r = read_.load(std::memory_order_relaxed);
  const int m = std::min(count, int(written_.load(std::memory_order_acquire) - r));
  if (m <= 0)
    return 0;
  const int at = int(r % RING_SIZE);
  const int first = std::min(m, RING_SIZE - at);
  for (int c = 0; c < CHANNELS; ++c) {
    juce::FloatVectorOperations::copy(out[c], ring_.getReadPointer(c, at), first);
    juce::FloatVectorOperations::copy(out[c] + first, ring_.getReadPointer(c), m - first);
  }
  read_.store(r + m, std::memory_order_release);
  return m;
}

void ReadAhead::read(const juce::AudioSourceChannelInfo& info) {
  const int n = info.numSamples;
  if (n < 1)
    return;
  juce::AudioBuffer<float>& buffer = *info.buffer;
  jassert(buffer.getNumChannels() >= CHANNELS);
  // Before anything is taken, so that a cut sees this block under way (see cut()).
  readsBegun_.fetch_add(1);
  readBegan_.store(juce::Time::getHighResolutionTicks(), std::memory_order_relaxed);
  lastBlock_.store(n, std::memory_order_relaxed);
  if (!active_.exchange(true, std::memory_order_acq_rel))
    wake();
  const auto at = [&](int done) {
    return std::array<float*, CHANNELS>{buffer.getWritePointer(0, info.startSample + done),
                                        buffer.getWritePointer(1, info.startSample + done)};
  };

  // Unless a flush waits, what the ring holds comes first; until the worker has made the first
  // frames after a flush, silence.
  const bool flushing =
      flushes_.load(std::memory_order_acquire) != flushed_.load(std::memory_order_relaxed);
  bool starting = !flushing && !primed_.load(std::memory_order_acquire);
  const auto start = juce::Time::getHighResolutionTicks();
  const auto patience = juce::int64(double(juce::Time::getHighResolutionTicksPerSecond()) *
                                    PATIENCE * n / rate_.load(std::memory_order_relaxed));
  // A change taken over is joined in as soon as the worker has made enough at its setting. Once
  // it has made some (or the old frames run out), the worker takes the lock for no further
  // chunk meanwhile, and it is tried again for a little while, as below.
  if (!flushing && !starting && joinPending_.load(std::memory_order_acquire)) {
    const bool due = fresh_.load(std::memory_order_acquire) >= CHUNK ||
                     joinEnd_ - read_.load(std::memory_order_relaxed) < 2 * n;
    wanting_.store(due, std::memory_order_release);
    bool locked = produceLock_.tryEnter();
    while (!locked && due && juce::Time::getHighResolutionTicks() - start <= patience) {
      std::this_thread::yield();
      locked = produceLock_.tryEnter();
    }
    if (locked) {
      if (joinPending_.load(std::memory_order_relaxed))
        join(n, joinEnd_ - read_.load(std::memory_order_relaxed) < n);
      produceLock_.exit();
    }
    wanting_.store(false, std::memory_order_release);
  }
  int done = flushing || starting ? 0 : take(at(0).data(), n);
  // The rest is made here when the lock is free. The worker holds it only while it makes one
  // chunk, and makes none while a flush waits: so for a little while (a part of this block's
  // duration, no more) it is tried again, taking whatever the worker adds meanwhile.
  // While this thread tries, the worker takes the lock for no further chunk.
  if (done < n && !starting)
    wanting_.store(true, std::memory_order_release);
  while (done < n && !starting) {
    if (produceLock_.tryEnter()) {
      const unsigned asked = flushes_.load(std::memory_order_acquire);
      if (asked != flushed_.load(std::memory_order_relaxed)) {
        drop();
        primed_.store(workerless_, std::memory_order_release);
        flushed_.store(asked, std::memory_order_release);
      } else {
        if (joinPending_.load(std::memory_order_relaxed))
          join(n - done, true);
        done += take(at(done).data(), n - done);
      }
      // Not before the worker has made the first frames since the flush, nor while the input
      // is not in memory, nor what follows frames made at a setting since left: then the
      // worker makes them, when it can.
      starting = !primed_.load(std::memory_order_acquire);
      if (done < n && !starting && ready_.load(std::memory_order_acquire) &&
          !joinPending_.load(std::memory_order_relaxed)) {
        producer_(juce::AudioSourceChannelInfo(info.buffer, info.startSample + done, n - done));
        made_.fetch_add(1, std::memory_order_relaxed);
        done = n;
      }
      produceLock_.exit();
      break;
    }
    if (juce::Time::getHighResolutionTicks() - start > patience ||
        !ready_.load(std::memory_order_acquire))
      break;
    std::this_thread::yield();
    if (!flushing)
      done += take(at(done).data(), n - done);
  }
  wanting_.store(false, std::memory_order_release);
  if (done < n) {
    // Silence rather than a wait; before the first frames after a flush, a start.
    if (!starting)
      shortfalls_.fetch_add(1, std::memory_order_relaxed);
    for (int c = 0; c < CHANNELS; ++c)
      buffer.clear(c, info.startSample + done, n - done);
  }
  for (int c = CHANNELS; c < buffer.getNumChannels(); ++c)
    buffer.clear(c, info.startSample, n);
  readsEnded_.fetch_add(1, std::memory_order_release);
  if (ready() < 2 * n || joinPending_.load(std::memory_order_relaxed))
    wake();
}

void ReadAhead::cut(juce::AudioBuffer<float>& frames, int behind, const Retune& retune) {
  const juce::ScopedLock sl(produceLock_);
  // Odd while the change is applied (see cuts()).
  struct Applying {
    std::atomic<unsigned>& count;
    explicit Applying(std::atomic<unsigned>& c) : count(c) { count.fetch_add(1); }
    ~Applying() { count.fetch_add(1, std::memory_order_release); }
  } applying(cuts_);
  const bool cuttable =
      !workerless_ && active_.load(std::memory_order_acquire) &&
      primed_.load(std::memory_order_acquire) && !joinPending_.load(std::memory_order_acquire) &&
      flushes_.load(std::memory_order_acquire) == flushed_.load(std::memory_order_acquire);
  if (!cuttable) {
    retune(0, 0);
    return;
  }
  // Only this thread writes the ring now, and the audio thread takes from it meanwhile: the
  // change's point is past the block it reads next, and the one after it when a block is under
  // way or due within CUT_NOTICE.
  const int block = lastBlock_.load(std::memory_order_relaxed);
  const double rate = rate_.load(std::memory_order_relaxed);
  const unsigned begun = readsBegun_.load();
  const juce::int64 r = read_.load();
  const juce::int64 w = written_.load(std::memory_order_relaxed);
  const double since =
      double(juce::Time::getHighResolutionTicks() - readBegan_.load(std::memory_order_relaxed)) /
      double(juce::Time::getHighResolutionTicksPerSecond());
  const bool soon = begun != readsEnded_.load(std::memory_order_acquire) ||
                    since + CUT_NOTICE >= double(block) / rate;
  // When the worker is behind and the ring holds little more, past the next block only.
  const auto room = juce::int64(std::lround(rate * CUT_ROOM_SECONDS));
  juce::int64 at = r + (soon ? 2 * block : block);
  if (at + room > w)
    at = r + block;
  if (at + room > w) {
    retune(0, 0);
    return;
  }
  const int dropped = int(w - at);
  // Those still in the ring: none from before the first frame it was given.
  const int before = int(std::clamp<juce::int64>(
      std::min<juce::int64>({behind, at - (w - RING_SIZE), at}), 0, frames.getNumSamples()));
  const int copied = std::min(dropped, frames.getNumSamples() - before);
  for (int i = 0; i < before + copied;) {
    // In runs that do not wrap around the ring.
    const int slot = int((at - before + i) % RING_SIZE);
    const int k = std::min(before + copied - i, RING_SIZE - slot);
    for (int c = 0; c < CHANNELS; ++c)
      frames.copyFrom(c, i, ring_, c, slot, k);
    i += k;
  }
  const double ratio = retune(before, dropped);
  if (!(ratio > 0))
    return;
  joinAt_ = at;
  joinEnd_ = w;
  joinRatio_ = ratio;
  fresh_.store(0, std::memory_order_relaxed);
  joinPending_.store(true, std::memory_order_release);
  wake();
}

bool ReadAhead::wanted() const {
  if (!active_.load(std::memory_order_acquire) ||
      flushes_.load(std::memory_order_acquire) != flushed_.load(std::memory_order_acquire))
    return false;
  // While a change waits to be joined in, as far ahead as at any other time: the ring it is
  // joined into holds no less than before it. The audio thread joins them in at its next block
  // all the same, keeping the worker from the chunk after the one under way.
  if (joinPending_.load(std::memory_order_acquire) &&
      fresh_.load(std::memory_order_relaxed) >= SINCE_SIZE - CHUNK)
    return false;
  return ahead() < target();
}

int ReadAhead::target() const {
  return std::clamp(2 * lastBlock_.load(std::memory_order_relaxed),
                    target_.load(std::memory_order_relaxed), RING_SIZE - CHUNK);
}

bool ReadAhead::awaitInput() {
  if (!inputReady_)
    return true;
  const unsigned flushed = flushed_.load(std::memory_order_acquire);
  if (gaveUp_ && gaveUpAt_ != flushed)
    gaveUp_ = false;
  const auto until = juce::Time::getMillisecondCounter() + juce::uint32(INPUT_WAIT_MS);
  while (!inputReady_()) {
    if (gaveUp_)
      return true;
    ready_.store(false, std::memory_order_release);
    if (!wanted() || worker_.threadShouldExit())
      return false;
    if (juce::Time::getMillisecondCounter() >= until) {
      LOG(WARNING) << "The input of the stretcher is not in memory after " << INPUT_WAIT_MS
                   << " ms: played as it is";
      gaveUp_ = true;
      gaveUpAt_ = flushed;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ready_.store(true, std::memory_order_release);
  return true;
}

bool ReadAhead::fillOnce() {
  if (!wanted())
    return false;
  producer_(juce::AudioSourceChannelInfo(&chunk_, 0, CHUNK));
  if (joinPending_.load(std::memory_order_acquire)) {
    // Made at the new setting: kept until the audio thread joins it in.
    const int fresh = fresh_.load(std::memory_order_relaxed);
    for (int c = 0; c < CHANNELS; ++c)
      since_.copyFrom(c, fresh, chunk_, c, 0, CHUNK);
    freshInput_.store(chunkInput(), std::memory_order_relaxed);
    fresh_.store(fresh + CHUNK, std::memory_order_release);
    return true;
  }
  const juce::int64 w = written_.load(std::memory_order_relaxed);
  write(w, chunk_, 0, CHUNK, chunkInput());
  written_.store(w + CHUNK, std::memory_order_release);
  if (ready() >= prime_.load(std::memory_order_relaxed))
    primed_.store(true, std::memory_order_release);
  return true;
}

void ReadAhead::work() {
  onWorkerThread = true;
  const auto lowFill =
      juce::int64(double(juce::Time::getHighResolutionTicksPerSecond()) * LOW_FILL_SECONDS);
  while (!worker_.threadShouldExit()) {
    const int chunks = chunksPerWake_.load(std::memory_order_relaxed);
    const auto woken = juce::Time::getHighResolutionTicks();
    for (int i = 0; !worker_.threadShouldExit(); ++i) {
      if (i >= chunks &&
          (2 * ahead() >= target() || juce::Time::getHighResolutionTicks() - woken > lowFill))
        break;
      if (!wanted() || !awaitInput() || wanting_.load(std::memory_order_acquire))
        break;
      const juce::ScopedLock sl(produceLock_);
      if (!fillOnce())
        break;
    }
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec +=
        active_.load(std::memory_order_acquire) ? WAIT_NANOSECONDS : IDLE_WAIT_NANOSECONDS;
    if (until.tv_nsec >= 1'000'000'000) {
      until.tv_nsec -= 1'000'000'000;
      ++until.tv_sec;
    }
    while (sem_timedwait(&wake_, &until) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
