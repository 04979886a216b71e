#pragma once

// Writing the current track, or only its selected segments, to a new audio file at the speed,
// transposition and output rate the user hears, under a progress window; the new file then
// opens with its loop points where the music is.

#include <juce_core/juce_core.h>

#include <functional>

#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/base/SampleTime.h"
#include "orv/util/range/Range.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace drav {

class Instance;

// The command callbacks: the whole track, and the selected segments only.
void exportFile();
void exportFileSelection();

// Runs on the message thread and returns when the export has finished or was given up.
void doExportFile(Instance* instance, bool selectionOnly);

// The extensions an exported file may have, compared exactly; the first four are the formats
// of AudioSettings.file_type_for_save, in its order.
const juce::StringArray& exportSuffixes();

// `title` with the speed and the transposition that `parameters` apply: "Song at 50",
// "Song, one semitone up", "Song at 80, down 2.5 semitones".
juce::String exportName(const juce::String& title,
                        const audio::stretch::StretchParameters& parameters);

// The number of track samples that an export plays: the sum of the selected ranges, or the
// whole track when the ranges hold none (or are not asked for).
SampleTime exportedTrackSamples(const util::Range<SampleTime>::Vector& ranges,
                                SampleTime trackLength, bool selectionOnly);

// The Viewport for the exported file of `length` output samples, from the current track's:
// every time is scaled by `timeScale` (output samples per track sample). For a selection, each
// selected loop point is placed where its segment begins in the exported audio.
widget::waveform::Viewport exportedViewport(const widget::waveform::Viewport& current,
                                            bool selectionOnly, double timeScale,
                                            SampleTime length);

// Removes from `directory` the files of exports that were never finished (killed in the
// middle), as util::file::removeAbandonedTemporaries knows them; returns how many went. The
// listing stops once `keepGoing`, when given, says false. Never on the message thread: a
// folder of many files takes long to list.
int sweepUnfinishedExports(const juce::File& directory,
                           const std::function<bool()>& keepGoing = {});
// The same for the folder of the last export, on a thread of its own; at start-up.
void sweepUnfinishedExportsLater();

// Whether `a` and `b` name the same file once every link is resolved, compared exactly; a
// file that does not exist yet is resolved through its directory.
bool isSameFile(const juce::File& a, const juce::File& b);

}  // namespace drav
}  // namespace orv
