#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

#include "orv/audio/stretch/Ring.h"
#include "orv/audio/stretch/Stretchers.h"

namespace orv {
namespace audio {
namespace stretch {

// The fade from an outgoing sound into the current stretcher's output: at a break, from the
// stretcher that plays on through what came before it; at a swap, from the one of the old
// rate; at the end of the bypass, from the source's own samples, which go on untouched until
// the stretcher is heard; at a take-over or a step into no stretching, from samples made at
// the old ratios. Up to the join the outgoing sound plays alone, through what it still owes
// for the input before the break; from there on the two are mixed along a raised cosine.
//
// All of it runs with the stretchers' lock held: on the producing thread, and on a control
// thread making a change (a swap, a take-over, a hand-over).
class CrossFade {
 public:
  using Stretcher = Stretchers::Stretcher;

  // Output scratch space: the outgoing sound's while it is mixed in, at most this much at once.
  static constexpr int SCRATCH_SIZE = 8192;

  // What is faded out.
  enum class Outgoing {
    NONE,
    // A stretcher that then becomes the spare, retuned along with the others meanwhile.
    SPARE,
    // A stretcher at the ratios of before a step across 1, which becomes a spare to retune.
    UNTUNED,
    // A stretcher built for an earlier rate, then retired.
    RETIRES,
    // The source's own samples, read since the stretcher took over from the bypass.
    PASSED,
    // Samples made at the old ratios (the stretcher's last output, or frames a read-ahead
    // made): only faded from, from the first sample of what takes over.
    MADE,
  };

  CrossFade();

  Outgoing outgoing() const { return outgoing_; }
  // Whether a fade is under way, and whether its outgoing sound is a stretcher.
  bool active() const { return outgoing_ != Outgoing::NONE; }
  bool fromStretcher() const;
  bool fromSamples() const { return outgoing_ == Outgoing::PASSED || outgoing_ == Outgoing::MADE; }

  // A fade from `stretcher`, which owes `owed` output samples before its join.
  void start(std::unique_ptr<Stretcher> stretcher, double owed, Outgoing kind);
  // A fade from the source's own samples, from the next ones read on.
  void fromBypass();
  // A fade from `count` of `frames`, from `from` on; its length is as many as there was room
  // for.
  void fadeFrom(const juce::AudioBuffer<float>& frames, int from, int count);
  // A fade from the next `count` samples of `stretcher`'s output, made at its old ratios.
  void fadeFrom(Stretcher& stretcher, int count);
  // An outgoing stretcher that becomes the spare is left at the ratios it has.
  void untune();
  // The outgoing stretcher if it is kept tuned (SPARE), else null.
  Stretcher* tuned() const;
  // Ends a fade from a stretcher or from samples made (PASSED goes on, unless `passedToo`);
  // the stretcher ended is handed back, for the caller to delete outside the lock.
  std::unique_ptr<Stretcher> cut(bool passedToo);
  // The fade is done with (end), or played to its end (finish): an outgoing stretcher goes
  // back to `set`.
  void end(Stretchers& set);
  void finish(Stretchers& set);
  // How many fades were played to their end. Any thread.
  long fades() const { return fades_.load(std::memory_order_acquire); }

  // The shortest fade, for output rate `rate`; the length of the next one, and where it is.
  void setRate(double rate);
  int shortest() const { return shortest_; }
  // How long the fade into a stretcher just restarted lasts, in output samples. A restarted
  // stretcher's output settles over up to its start delay of track time: it comes in
  // gradually when stretched far and shifted down, and rings a little after the abrupt start
  // of its input, when it resamples. The fade lasts that long, so that the outgoing one
  // carries the sound until the new one has settled.
  int lengthFor(size_t startDelay, double timeRatio) const;
  void setLength(int length) { length_ = length; }
  // The fade from samples passed on starts again from its first sample.
  void rewind() { position_ = 0; }
  int length() const { return length_; }
  bool done() const { return position_ >= length_; }

  // Feeds `count` samples of `input` from `start` to the outgoing sound.
  void feed(const juce::AudioBuffer<float>& input, int start, int count);
  // What the outgoing sound has ready, and takes up to `count` of it.
  int available() const;
  int take(float* const* out, int count);
  // What the outgoing sound still owes before the join (0 unless a stretcher), in output
  // samples.
  double owed() const;
  // Whether the outgoing sound plays on alone before the join: while it owes output for the
  // input before the break or, samples passed on, until the stretcher is `heard`. Then gives
  // up to `count` of its samples; how many, or -1 when it has none ready.
  bool leads(bool heard) const;
  int lead(float* const* out, int count);
  // How many samples can be mixed now, at most `count`: what the outgoing sound has ready,
  // up to the fade's end. Then mixes `count` of them into `out`, which holds what comes in.
  int room(int count) const;
  void mix(float* const* out, int count);
  // Up to `count` samples of `incoming`'s output and of the outgoing sound, mixed along the
  // fade, which, played to its end, gives an outgoing stretcher back to `set`; how many.
  int fade(Stretcher& incoming, float* const* out, int count, Stretchers& set);

 private:
  std::unique_ptr<Stretcher> stretcher_;
  Outgoing outgoing_ = Outgoing::NONE;
  // What a stretcher fading out owes for the input before its break, after which its fade
  // begins. The time ratio in force when each input went in counts.
  double owed_ = 0;
  // The shortest fade at this rate, this one's length in output samples, how far it has come.
  int shortest_ = 1;
  int length_ = 1;
  int position_ = 0;
  // The samples faded from when not a stretcher's: passed on, or made.
  Ring samples_;
  juce::AudioBuffer<float> scratch_;
  std::atomic<long> fades_{0};
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
