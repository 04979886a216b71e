#pragma once

// The CD database client: the album of an audio CD from a server speaking the CDDB protocol
// over TCP, kept in the file "album" in the CD's data directory so that a disc is looked up
// over the network at most once successfully.

#include <juce_core/juce_core.h>

#include <exception>
#include <functional>
#include <string>

#include "orv/music/Metadata.pb.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace util {
namespace cd {

// What goes wrong inside an exchange with the server. It never leaves getCachedAlbum.
class Exception : public std::exception {
 public:
  explicit Exception(const std::string& message) : message_(message) {}
  explicit Exception(const char* message) : message_(message) {}
  explicit Exception(const juce::String& message) : message_(message.toStdString()) {}
  ~Exception() override = default;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The server and the bounds of one lookup. A server can't make a lookup take longer than
// `totalTimeoutMs`, send more than `maxReplyBytes` in one reply or a line longer than
// `maxLineBytes`, or have more than `maxMatches` entries read.
struct CDDBServer {
  static constexpr const char* DEFAULT_HOST = "gnudb.gnudb.org";
  static constexpr int DEFAULT_PORT = 888;

  juce::String host = DEFAULT_HOST;
  int port = DEFAULT_PORT;
  int connectTimeoutMs = 10000;
  int readTimeoutMs = 3000;  // silence allowed before each read
  int totalTimeoutMs = 60000;
  int maxReplyBytes = 1 << 20;
  int maxLineBytes = 4096;
  int maxMatches = 10;
};

// The server that getCachedAlbum asks, a program-wide setting (the default server until set).
CDDBServer getCDDBServer();
void setCDDBServer(const CDDBServer& server);

// The album of a CD (`cd` may also be the file of one of its tracks): the cache file when
// there is one, else what the server knows, which is then written to the cache. trackOffsets are
// the CD's track starts in samples followed by its lead-out (CDReader::getTrackOffsets). Empty when
// nothing is known; failures are logged, nothing is thrown. On the message thread only the cache is
// read: a network lookup would block the user interface, so run it on another thread (AlbumLookup).
music::Album getCachedAlbum(const file::VirtualFile& cd, const juce::Array<int>& trackOffsets);
music::Album getCachedAlbum(const file::VirtualFile& cd, const juce::Array<int>& trackOffsets,
                            const CDDBServer& server);

// The cache file of a CD's album, "album" in the data directory of the CD (not of a track,
// when `cd` is the file of one of its tracks).
juce::File getAlbumCacheFile(const file::VirtualFile& cd);

// Runs getCachedAlbum on a thread of its own and hands the album to `done` on that thread.
// Deleting it stops a lookup still in progress (within a fraction of a second).
class AlbumLookup : public juce::Thread {
 public:
  AlbumLookup(const file::VirtualFile& cd, const juce::Array<int>& trackOffsets,
              std::function<void(const music::Album&)> done,
              const CDDBServer& server = getCDDBServer());
  ~AlbumLookup() override;

  void run() override;

 private:
  const file::VirtualFile cd_;
  const juce::Array<int> trackOffsets_;
  const std::function<void(const music::Album&)> done_;
  const CDDBServer server_;
};

// The freedb disc id of a table of contents (track starts in samples followed by the lead-out,
// as CDReader::getTrackOffsets gives them), which names the disc in "cddb query": the sum of
// the decimal digits of every track's start in whole seconds, the 2-second lead-in counted,
// modulo 255 in the top byte; the lead-out's whole seconds less the first track's in the next
// two; the number of tracks in the low byte. (The CD key's id, CDReader::getCDDBId, is summed
// otherwise; it names data directories and stays as it is.)
juce::uint32 getFreedbDiscId(const juce::Array<int>& trackOffsets);

// Every distinct album the server has for the disc, in the server's order; throws Exception.
music::AlbumList lookUpAlbums(const juce::Array<int>& trackOffsets, const CDDBServer& server);

// Splits bytes into lines as they arrive. A line ends at "\n", "\r\n" or a lone "\r", also
// when "\r" and "\n" arrive in different pieces; the ending is dropped. Lines are decoded as
// UTF-8 only once complete, so a character split between pieces stays whole; a line that is
// not valid UTF-8 is read as Latin-1.
class LineBuffer {
 public:
  explicit LineBuffer(int maxLineBytes) : maxLineBytes_(static_cast<size_t>(maxLineBytes)) {}

  // Appends the complete lines of `size` more bytes to *lines; throws Exception when a line
  // grows longer than the limit.
  void append(const char* data, size_t size, juce::StringArray* lines);

  // Forgets the incomplete line, keeping track of a "\r" just seen.
  void clearPartialLine() { partial_.clear(); }

 private:
  const size_t maxLineBytes_;
  std::string partial_;
  bool afterCarriageReturn_ = false;
};

// One connection to the server: commands out, replies in, within the server's bounds. The
// time limit runs from construction.
class Connection {
 public:
  Connection(juce::StreamingSocket* socket, const CDDBServer& server);

  // The lines of one reply: a status line beginning "20" alone, or one beginning "21" followed
  // by its lines up to the closing ".", which is the last line. Other status lines throw.
  juce::StringArray readCDDBResponse();

  // Sends one command line and reads the reply.
  juce::StringArray makeCDDBRequest(const juce::String& request);

  // The milliseconds left of the lookup's time.
  int remainingMs() const;

 private:
  juce::StreamingSocket* const socket_;
  const CDDBServer server_;
  const juce::uint32 deadline_;
  LineBuffer buffer_;
};

// A title as it is compared: cut at the first "[" and then the first "(" that isn't its first
// character, without surrounding white space, in lower case.
std::string normalize(const std::string& title);

// Whether two titles are the same after normalize.
bool similar(const std::string& a, const std::string& b);

}  // namespace cd
}  // namespace util
}  // namespace orv
