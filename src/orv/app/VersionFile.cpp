/*
 * Judges the site's reply against the running version. readVersionReply turns a failed fetch into
 * empty text and hands on what is UTF-8 to readVersionFile, which splits it at blanks and line
 * breaks, requires the tokens it uses to be versions and compares part by part as numbers. Each
 * rejection goes through noAnswer, whose default result carries no version to offer.
 */
#include "orv/app/DownloadVersion.h"

#include <glog/logging.h>

#include "orv/base/Text.h"
#include "orv/util/net/HttpGet.h"

namespace orv {
namespace app {
namespace {

const char* const BREAKS = " \n\r\t";

// The digits of a version part without leading zeros, so that longer means larger.
juce::String significant(const juce::String& digits) {
  // "000" trims to nothing, and a missing part is empty from the start; both become "0", which
  // makes 8.1 equal to 8.1.0.
  const juce::String trimmed = digits.trimCharactersAtStart("0");
  return trimmed.isEmpty() ? juce::String("0") : trimmed;
}

VersionFile noAnswer(const juce::String& running, const juce::String& newVersion = {}) {
  LOG(INFO) << "Current: " << running << " new: " << newVersion;
  return {};
}

}  // namespace

bool isVersion(const juce::String& token) {
  int parts = 1;
  int digits = 0;  // of the part so far
  for (auto c : token) {
    if (c >= '0' && c <= '9' && digits < MAX_VERSION_PART_DIGITS) {
      ++digits;
    } else if (c == '.' && digits > 0 && parts < 4) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  // A trailing dot has just reset the count, so "8.1." fails here, as does an empty token.
  return digits > 0;
}

int compareVersions(const juce::String& a, const juce::String& b) {
  juce::StringArray left, right;
  left.addTokens(a, ".", "");
  right.addTokens(b, ".", "");
  for (int i = 0; i < std::max(left.size(), right.size()); ++i) {
    const juce::String x = significant(left[i]), y = significant(right[i]);
    // The longer run is the larger number, so 10 beats 9; at equal length, text order is numeric
    // order.
    if (x.length() != y.length())
      return x.length() < y.length() ? -1 : 1;
    if (const int c = x.compare(y))
      return c < 0 ? -1 : 1;
  }
  return 0;
}

VersionFile readVersionFile(const juce::String& text, const juce::String& running) {
  if (text.isEmpty()) {
    LOG(ERROR) << "No version file! (1)";
    return noAnswer(running);
  }
  juce::StringArray tokens;
  tokens.addTokens(text, BREAKS, "");
  // Only the first token may be empty (a text that begins with a break): a line break at the
  // end of the file must not count as a second version.
  for (int i = tokens.size() - 1; i > 0; --i)
    if (tokens[i].isEmpty())
      tokens.remove(i);
  if (tokens.isEmpty()) {
    LOG(ERROR) << "No version at all!";
    return noAnswer(running);
  }
  const juce::String newVersion = tokens[0];
  if (newVersion.isEmpty()) {
    LOG(ERROR) << "No version file! (2)";
    return noAnswer(running);
  }
  // The first token is the version offered, but a second one, when present, decides: "8.2.0 8.1.0"
  // against a running 8.1.1 gives UP_TO_DATE, because 8.1.0 is not newer.
  const juce::String compared = tokens.size() == 1 ? tokens[0] : tokens[1];
  for (const auto& token : {newVersion, compared}) {
    if (!isVersion(token)) {
      LOG(ERROR) << "Not a version: \"" << shown(token.substring(0, 40)) << "\"";
      return noAnswer(running);
    }
  }
  LOG(INFO) << "Current: " << running << " new: " << newVersion;
  VersionFile file;
  file.outcome =
      compareVersions(compared, running) > 0 ? VersionFile::NEWER : VersionFile::UP_TO_DATE;
  file.newVersion = newVersion;
  return file;
}

VersionFile readVersionReply(const util::net::HttpReply& reply, const juce::String& running) {
  if (reply.ok() && !isUtf8(reply.body)) {
    LOG(ERROR) << "The version file is not UTF-8";
    return noAnswer(running);
  }
  return readVersionFile(reply.ok() ? toJuce(reply.body) : juce::String(), running);
}

}  // namespace app
}  // namespace orv
