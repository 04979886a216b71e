#pragma once

#include <semaphore.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orv {
namespace audio {
namespace stretch {

// Stretches a little ahead of the audio callback, on a thread of its own, so that a block that
// costs the stretcher more than its duration (a burst of work inside Rubber Band, or the
// machine busy elsewhere) is absorbed by what was made before it rather than heard as a
// dropout.
//
// The worker keeps a ring of stereo frames filled some 100 milliseconds ahead while the
// audio thread is pulling; the audio thread only copies out of it. Both produce under
// produceLock_: the worker always, the audio thread only when the ring holds too little (its
// first block after a flush, or a burst of blocks as a device starts) and it gets the lock.
// The audio thread only ever tries the lock, for at most half of its block's duration,
// taking what the worker adds meanwhile (the worker starts no further chunk while it tries);
// then it gives silence for what is missing rather than wait. The ring is written only under the
// lock, so what the audio thread makes itself always follows what the ring held.
//
// A flush (a seek, a new track) drops what the ring holds. It is carried out by the audio
// thread at its next block, under the lock: until then the worker makes nothing, so the lock
// is soon free. From then on, and from the start, the worker makes the first frames (some
// 20 ms, far fewer than it keeps ahead): the audio thread gives silence until it has (so that
// the burst of blocks a device takes as it starts comes from the ring), and makes blocks itself
// only then. A start tells the worker to begin at once (prime()), so that those frames are
// mostly made before the device's next block rather than after it.
//
// A change of speed or pitch while playing is taken over from a point just past what the
// audio thread plays (cut()): the stretcher goes on from there at the new setting, and what it
// makes is joined in by the audio thread at its next block, faded in over the frames made
// before. The ring is not cut until then: while the worker makes the first frames at the new
// setting (the stretcher starting afresh may take longer than a block on a busy machine), the
// audio thread plays on through the old ones. A join that comes after that point goes on from
// the new frames for what the audio thread has played meanwhile, or, when those are not made
// yet, from the last it can, and plays a little of the track again.
//
// The input may not be all in memory yet (a track still being read). Before each chunk the
// worker asks whether it is (`Ready`), and while it is not it waits, up to INPUT_WAIT_MS and
// without the lock; the audio thread meanwhile makes nothing itself, so that neither plays
// frames not read yet as silence. A wait that runs out is not repeated until the input is
// ready again or the ring is flushed. The worker looks at the ring every 2 ms and makes a few
// chunks, up to three times what plays meanwhile, or while the ring holds less than half its
// target, as many as it can make in a few milliseconds; the audio thread wakes it sooner only
// when the ring runs low, through a POSIX semaphore, which neither locks nor allocates. The
// worker runs at a real-time priority where the system allows, so that other work on a busy
// machine does not hold it up.
class ReadAhead {
 public:
  // Makes `info.numSamples` stereo frames into the first two channels of `info`; called with
  // the produce lock held, on the worker or on the audio thread.
  using Producer = std::function<void(const juce::AudioSourceChannelInfo&)>;
  // Whether the input of the next chunk is in memory; on the worker, without the produce lock.
  using Ready = std::function<bool()>;
  // Output frames per track sample of the frames just made; with the produce lock held, after
  // each chunk.
  using Scale = std::function<double()>;

  // The worker's real-time priority on JUCE's scale (0 to 10): the lowest but one. The audio
  // thread is given it as well.
  static constexpr int REALTIME_PRIORITY = 1;
  // The longest the worker waits for the input to be ready.
  static constexpr int INPUT_WAIT_MS = 1500;

  explicit ReadAhead(Producer producer, Ready ready = {}, Scale scale = {});
  ~ReadAhead();

  // Fills the first two channels of the block (it must have them) from the ring, or makes
  // what the ring lacks. Audio thread.
  void read(const juce::AudioSourceChannelInfo& info);
  // What the ring holds is dropped before the next block. Any thread.
  void flush();
  // The worker stops filling until the next read, and is done with a block under way when
  // this returns. A control thread; once the audio thread has stopped pulling.
  void pause();
  // The worker starts making the first frames now, before the audio thread pulls again, so
  // that a start is heard from its first block: a flush waiting is carried out here. A control
  // thread, only while the audio thread does not pull (after pause(), before it pulls again);
  // while it does, nothing.
  void prime();
  // How far ahead the worker keeps the ring, at the output rate `rate`. Any thread.
  void setSampleRate(double rate);

  // The frames made ahead that the next reads give out: none while a flush waits. Any thread
  // but the audio thread (while a change waits to be joined in, it takes the produce lock);
  // exact once the audio thread has stopped pulling and the worker is paused.
  int held() const;
  // The track samples that the frames held, and the last `played` frames read before them
  // (those a device has been given and not played yet), were made from: each part through the
  // time scale it was made at. Frames the ring no longer keeps count at `scale`. As held().
  double heldInput(int played, double scale) const;
  // Counts the cuts begun and ended: odd while one is applied, when the ring's frames and the
  // producer's state do not match yet. Any thread.
  unsigned cuts() const { return cuts_.load(std::memory_order_acquire); }
  // A change of setting while playing, so that it is heard as soon as a start would be. The
  // point of the change is the frame after those the audio thread takes before the worker can
  // make more (its next block, and the one after when a block is under way or due within
  // CUT_NOTICE). The frames the ring holds around it are offered to `retune`, with the produce
  // lock held: `frames` gets up to `behind` frames from before that point that are still in the
  // ring, then those beyond it, as many as fit; `retune(behind, dropped)` is told how many of
  // the first it got and how many the ring held beyond (which may be more than fit). When it
  // takes the change over from that point it returns how many output frames the producer now
  // makes for one it made before (the new time scale over the old), and the producer's frames
  // go on from that point, joined in at the audio thread's next block; otherwise it returns 0
  // and the ring plays on as it was. Without a ring to cut (not playing, a flush or another
  // change's join waiting) `retune(0, 0)` is called all the same. A control thread.
  using Retune = std::function<double(int behind, int dropped)>;
  void cut(juce::AudioBuffer<float>& frames, int behind, const Retune& retune);
  // How soon the worker can be counted on to have made a chunk after a cut.
  static constexpr double CUT_NOTICE = 0.004;
  // Whether a change taken over waits to be joined in.
  bool joining() const { return joinPending_.load(std::memory_order_acquire); }
  // Changes taken over that were joined in at their point, and those joined in later.
  long joins() const { return joins_.load(std::memory_order_relaxed); }
  long lateJoins() const { return lateJoins_.load(std::memory_order_relaxed); }

  // Whether the calling thread is a read-ahead's worker, which may wait for a lock (and must:
  // at a real-time priority, yielding would not let an ordinary thread holding it run).
  static bool onWorker();

  // Blocks the audio thread had to make itself, and blocks it could fill only in part
  // because the worker held the lock.
  long madeOnAudioThread() const { return made_.load(std::memory_order_relaxed); }
  long shortfalls() const { return shortfalls_.load(std::memory_order_relaxed); }

 private:
  class Worker : public juce::Thread {
   public:
    explicit Worker(ReadAhead& owner) : juce::Thread("Stretch ahead"), owner_(owner) {}
    void run() override { owner_.work(); }

   private:
    ReadAhead& owner_;
  };

  void work();
  // Whether the worker is to make a chunk: pulled, no flush waiting, the ring below its target.
  bool wanted() const;
  // How far ahead the worker keeps the ring, in frames.
  int target() const;
  // The frames made ahead of what the audio thread has played: what the ring holds, or while a
  // change waits to be joined in, the old frames before its point and the new frames that follow
  // on from it. Exact with the produce lock held.
  int ahead() const;
  // Waits, without the lock, until the input is ready, the wait runs out or the chunk is no
  // longer wanted; whether it is still wanted then.
  bool awaitInput();
  // Makes one chunk into the ring, with the lock held; false when there is nothing to do.
  bool fillOnce();
  // Copies up to `count` frames from the ring; how many.
  int take(float* const* out, int count);
  int ready() const;
  // Everything the ring holds is dropped; with the lock held, on the audio thread.
  void drop();
  // Copies `count` frames of `frames` from `from` into the ring at frame `at` (in frames
  // written), made from `input` track samples each; with the lock held.
  void write(juce::int64 at, const juce::AudioBuffer<float>& frames, int from, int count,
             float input);
  // Track samples per frame of the chunk just made.
  float chunkInput() const;
  // heldInput(), with the produce lock held while a change waits to be joined in.
  double heldInputLocked(int played, double scale) const;
  // The frames made since a cut go into the ring, when there are enough for a block of `n`
  // (`pressing`: the old frames ran out, for what the block lacks); with the lock held, on the
  // audio thread.
  void join(int n, bool pressing);
  // How many of the frames made since a cut follow on from what the audio thread has played
  // up to `read`.
  double joinOffset(juce::int64 read) const;
  void wake();

  const Producer producer_;
  const Ready inputReady_;
  const Scale scale_;
  juce::CriticalSection produceLock_;
  juce::AudioBuffer<float> ring_;
  // For each frame of the ring, the track samples it was made from (the inverse of the time
  // scale it was made at); read by control threads while the worker writes.
  std::unique_ptr<std::atomic<float>[]> input_;
  juce::AudioBuffer<float> chunk_;
  // Frames written and read since the start; the ring position is either modulo its size.
  std::atomic<juce::int64> written_{0};
  std::atomic<juce::int64> read_{0};
  std::atomic<int> target_;
  // Frames the worker makes after a flush before the audio thread plays them.
  std::atomic<int> prime_;
  std::atomic<int> lastBlock_{0};
  std::atomic<double> rate_{44100.0};
  std::atomic<int> chunksPerWake_{2};
  // Flushes asked for, and those the audio thread has carried out.
  std::atomic<unsigned> flushes_{0};
  std::atomic<unsigned> flushed_{0};
  // The audio thread is pulling: the worker may fill.
  std::atomic<bool> active_{false};
  // The worker has made the first frames since the last flush (or the start): the audio thread
  // plays, and may make blocks itself. And the input was ready when the worker last looked.
  std::atomic<bool> primed_{false};
  std::atomic<bool> ready_{true};
  // The audio thread is trying the lock: the worker lets it have it after its chunk under way.
  std::atomic<bool> wanting_{false};
  // Blocks the audio thread has begun and ended reading, and when it began the last one (high
  // resolution ticks): a cut keeps what a block under way or about to begin takes.
  std::atomic<unsigned> readsBegun_{0};
  std::atomic<unsigned> readsEnded_{0};
  std::atomic<juce::int64> readBegan_{0};
  // A change taken over waits to be joined in: the frames made since, at its point joinAt_ (in
  // frames written), the ring's end then, and the new frames made for one old one. The rest is
  // written under the lock.
  std::atomic<bool> joinPending_{false};
  std::atomic<int> fresh_{0};
  juce::AudioBuffer<float> since_;
  juce::int64 joinAt_ = 0;
  juce::int64 joinEnd_ = 0;
  double joinRatio_ = 1.0;
  // Track samples per frame made since the cut.
  std::atomic<float> freshInput_{1.0f};
  std::atomic<unsigned> cuts_{0};
  std::atomic<long> joins_{0};
  std::atomic<long> lateJoins_{0};
  // The worker could not be started: the audio thread makes every block itself.
  bool workerless_ = false;
  // Worker only: a wait for the input ran out, after the flush counted here.
  bool gaveUp_ = false;
  unsigned gaveUpAt_ = 0;
  std::atomic<long> made_{0};
  std::atomic<long> shortfalls_{0};
  sem_t wake_;
  Worker worker_;

  JUCE_DECLARE_NON_COPYABLE(ReadAhead)
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
