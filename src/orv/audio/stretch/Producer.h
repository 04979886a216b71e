#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

#include "orv/audio/stretch/CrossFade.h"
#include "orv/audio/stretch/Stretchers.h"
#include "orv/audio/stretch/TakeOver.h"

namespace orv {
namespace audio {
namespace stretch {

// What the producing thread (the audio thread or a read-ahead's worker) does for a
// RubberBand: reads the source, feeds the current stretcher and gives its output, with the
// cross-fade and the take-over's replay, and starts the stretcher afresh whenever its input
// stops following on (see RubberBand). It is the take-over's host: what restarts the
// stretcher and reads on for it.
//
// Each method says which thread may call it. All but the three "any thread" ones run with
// the stretchers' lock held.
class Producer : public TakeOver::Host {
 public:
  using Stretcher = Stretchers::Stretcher;

  // The source (which its owner may replace between blocks), and the input buffer of up to
  // `inputSize` samples with the block that reads into it.
  Producer(Stretchers& set, CrossFade& fade, TakeOver& takeOver, Run& run,
           juce::PositionableAudioSource* const& source, juce::AudioBuffer<float>& input,
           juce::AudioSourceChannelInfo& inputInfo, int inputSize);

  // The producing thread: fills the block.
  void produce(const juce::AudioSourceChannelInfo& info);

  // Any thread: the next block starts afresh from the source's position; it comes in
  // gradually over the source's own samples (the bypass being left); the samples being read
  // break off at `offset` (from inside the source's read; from anywhere else a reset()).
  void reset() { resetPending_.store(true, std::memory_order_release); }
  void followBypass();
  void sourceBreak(int offset);

  // The producing thread, or a control thread making a change (as the rest below): whether a
  // reset waits, and whether the source was moved since the last read.
  bool resetPending() const { return resetPending_.load(std::memory_order_acquire); }
  bool moved() const;
  // A fresh start of the current stretcher: its pad of silence and the drop of its delay
  // follow.
  void restart() override;
  // Whether the spare is free to take over for a step of the pitch across 1, and the spare
  // taking over at the current ratios while the current one fades out.
  bool canHandOver() const;
  void handOver();
  // A control thread: the bypass being left is the old track's, at its rate, so the
  // stretcher for the new track's takes over from silence rather than from its samples passed
  // on untouched; a take-over from the bypass, so the stretcher goes on from where the source
  // now is, with no reset or follow left waiting.
  void dropFollow() { dropFollow_ = true; }
  void goOnFromSource();

 private:
  // Gives up to `count` samples of output: the restarted stretcher's delay dropped, its output,
  // the outgoing one's alone up to the join, or the fade. How many were given (0 after a drop),
  // or -1 when there is nothing to give before more input goes in.
  int give(float* const* out, int count);
  // Gives the stretcher more input: its start pad, the input held back at a break, the input
  // a take-over goes over again, or the next read from the source; or starts it over when it
  // finished or the source was moved.
  void supply();
  // A fresh start from wherever the source now is (after a seek), with any fade abandoned.
  void startOver();
  // At a break `offset` samples into the `count` just read: the spare stretcher goes on from
  // the break while the current one plays on into a fade, or, when there is nothing to fade
  // from, the current one starts afresh.
  void breakOff(int offset, int count);
  // Feeds `count` samples of the input buffer from `start` to the current stretcher, counting
  // the output they are owed.
  void feed(int start, int count);
  // Reads the next input from the source and feeds it to the current stretcher and to the
  // outgoing one, up to a break in it.
  void readAndProcess();
  // How much input the current stretcher asks for, bounded by the input buffer.
  int wanted() const;
  // Reads into the input buffer as many samples as the current stretcher asks for, noting a
  // break in them and keeping them for the take-over; how many. readOnward() runs on across a
  // break, as the take-over's input does; readOn() reads straight into a block.
  int readInput();
  int readOnward() override;
  void readOn(const juce::AudioSourceChannelInfo& info) override;
  juce::AudioBuffer<float>& input() override { return input_; }

  Stretchers& set_;
  CrossFade& fade_;
  TakeOver& takeOver_;
  Run& run_;
  juce::PositionableAudioSource* const& source_;
  juce::AudioBuffer<float>& input_;
  juce::AudioSourceChannelInfo& inputInfo_;
  const int inputSize_;

  std::atomic<bool> resetPending_{false};
  std::atomic<bool> followPending_{false};
  // Which thread is reading the source just now, so that sourceBreak knows a break inside
  // the input from a seek elsewhere; the first break in the read under way (-1: none).
  std::atomic<juce::Thread::ThreadID> readingThread_{nullptr};
  int breakOffset_ = -1;
  bool dropFollow_ = false;
  juce::AudioBuffer<float> silence_;
  // Output dropped after a restart.
  juce::AudioBuffer<float> scratch_;
  std::atomic<bool> reportedNoStretcher_{false};
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
