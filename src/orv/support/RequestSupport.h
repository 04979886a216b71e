#pragma once

// The support request: the user's data for the program packed into a zip archive on the
// desktop under a random, pronounceable name, and a prepared e-mail to the maker's support.

#include <juce_core/juce_core.h>

namespace orv {
namespace support {

// Ten lowercase letters, vowels and consonants alternating, from `random`.
juce::String makeName(juce::Random& random);

// The REQUEST_SUPPORT command: packs the archive on its own thread and, on the message thread,
// tells the user and opens the mail. Message thread.
void requestSupport();
// The same with a generator of the test's choice.
void requestSupport(juce::Random random);

// Whether a request is still packing or about to report.
bool isRequestRunning();

// The mail of a request for the archive `archive` named by `name`.
juce::String mailAddress(const juce::String& name, const juce::File& archive);

}  // namespace support
}  // namespace orv
