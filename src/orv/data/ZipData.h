#pragma once

// The data bundle: one zip archive of the maker's directory, with every stored record of the
// program and a fresh description of the machine, for a settings backup or a support request.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

#include "orv/util/SystemStats.pb.h"

namespace orv {
namespace data {

// The program, the machine and the user, as the bundle describes them.
util::SystemStats makeSystemStats();

// Writes makeSystemStats() to "orv.util.SystemStats" in the maker's directory, waits two
// seconds for the record writer to store recent changes, then packs every file below the
// maker's directory into the archive `target` with the extension ".zip", entries named by
// their paths relative to the maker's directory.
//
// Left out: hidden files and directories (the record writer's temporaries among them), the
// ".bak" copies kept during a record write, ".stream", ".zip" and ".gz" files, and symbolic
// links of every kind, which are not followed. Each file is read when the walk reaches it, so a
// record file rewritten meanwhile is packed complete, with its old or its new content, and a
// file that vanishes is left out.
//
// The archive is written to a hidden temporary file beside it, which then replaces it, so a
// failure leaves any earlier archive as it was and no partial one. Returns the archive, or the
// empty file when it could not be written, when there are more files than an archive can count
// (65535), or when the calling thread is asked to exit before it is done. File contents are
// held in memory until the archive is written.
//
// Blocks the calling thread for the wait and the packing; from the message thread use
// ZipDataThread.
juce::File zipData(const juce::File& target);

// Makes the data bundle on a thread of its own, so that the message thread goes on while it
// waits and packs. Use it from the message thread only.
class ZipDataThread : private juce::Thread, private juce::AsyncUpdater {
 public:
  // Receives the result of zipData on the message thread.
  using Done = std::function<void(const juce::File& archive)>;

  ZipDataThread();
  // Stops a bundle that is not finished yet, which then leaves no archive. `done` is not
  // called after this.
  ~ZipDataThread() override;

  // Starts making the bundle of `target`; `done` gets the result. False, and nothing starts,
  // while an earlier bundle is not done.
  bool start(const juce::File& target, Done done);

  // From start until its `done` has been called.
  bool isBusy() const { return busy_; }

 private:
  void run() override;
  void handleAsyncUpdate() override;

  bool busy_ = false;
  juce::File target_;
  juce::File result_;
  Done done_;
};

}  // namespace data
}  // namespace orv
