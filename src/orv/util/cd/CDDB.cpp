#include "orv/util/cd/CDDB.h"

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <mutex>

#include "orv/audio/format/mpg123/Genre.h"
#include "orv/base/Text.h"
#include "orv/data/Copy.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/net/Socket.h"

namespace orv {
namespace util {
namespace cd {
namespace {

using music::Album;
using music::AlbumList;
using music::Metadata;

const int READ_SIZE = 4096;

const char* const GREETING = "cddb hello anonymous localhost itunes 10.5.1";
const char* const PROTOCOL_LEVEL = "proto 6";
const char* const DISC_ID_PREFIX = "200 Disc ID is ";
const int LEAD_IN_SAMPLES = 88200;  // 150 frames, 2 seconds
const int SAMPLES_PER_FRAME = 588;
const int SAMPLES_PER_SECOND = 44100;

std::mutex& serverLock() {
  static std::mutex lock;
  return lock;
}

CDDBServer& server() {
  static CDDBServer s;
  return s;
}

// A DGENRE value is cleaned like an ID3 genre, which also turns genre numbers into names.
std::string cleanGenre(const std::string& genre) {
  return audio::format::mpg123::cleanGenre(genre);
}

juce::String decodeLine(const std::string& bytes) {
  if (isUtf8(bytes))
    return toJuce(bytes);
  juce::String text;
  text.preallocateBytes(bytes.size() * 2);
  for (unsigned char c : bytes)
    text += static_cast<juce::juce_wchar>(c);
  return text;
}

bool isHexDigit(juce::juce_wchar c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A disc id as the protocol writes it: eight hexadecimal digits.
bool isDiscId(const juce::String& s) {
  if (s.length() != 8)
    return false;
  for (auto c : s)
    if (!isHexDigit(c))
      return false;
  return true;
}

// A category name ("rock", "misc", ...): a short word of ASCII letters.
bool isCategory(const juce::String& s) {
  if (s.isEmpty() || s.length() > 32)
    return false;
  for (auto c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  return true;
}

// The match lines of a reply to "cddb query": the status line itself for a single exact match
// (status 200), else the lines between the status line and the closing ".".
juce::StringArray matchLines(const juce::StringArray& reply) {
  juce::StringArray matches;
  if (reply[0].startsWith("200 "))
    matches.add(reply[0].substring(4));
  else
    for (int i = 1; i + 1 < reply.size(); ++i)
      matches.add(reply[i]);
  return matches;
}

// The track number at the end of a "TTITLE" key; -1 for one no disc can have.
int trackNumberOf(const juce::String& key) {
  int start = key.length();
  while (start > 0 && juce::CharacterFunctions::isDigit(key[start - 1]))
    --start;
  const auto digits = key.substring(start);
  if (digits.length() > 3)
    return -1;
  return digits.getIntValue();
}

// An album from the lines of a reply to "cddb read", with `tracks` track entries.
Album parseEntry(const juce::StringArray& lines, int tracks) {
  Album album;
  for (int i = 0; i < tracks; ++i)
    album.add_track();

  for (int i = 1; i + 1 < lines.size(); ++i) {
    const auto& line = lines[i];
    if (line.isEmpty() || line.startsWith("#"))
      continue;
    const int equals = line.indexOfChar('=');
    if (equals < 0) {
      LOG(ERROR) << "Couldn't find = in line " << line;
      continue;
    }
    const auto key = line.substring(0, equals);
    const auto value = line.substring(equals + 1).toStdString();
    Metadata* disc = album.mutable_album();
    if (key == "DISCID") {
      disc->set_discid(value);
    } else if (key == "DYEAR") {
      disc->set_year(value);
    } else if (key == "DGENRE") {
      disc->set_genre(cleanGenre(value));
    } else if (key == "DTITLE") {
      disc->mutable_album_title()->append(value);
    } else if (key.startsWith("TTITLE")) {
      const int track = trackNumberOf(key);
      if (juce::isPositiveAndBelow(track, tracks))
        album.mutable_track(track)->mutable_track_title()->append(value);
    } else if (!key.startsWith("EXT") && key != "PLAYORDER") {
      LOG(ERROR) << "Unknown key " << key << " '" << value << "'";
    }
  }

  // DTITLE is "artist / title".
  if (album.has_album()) {
    Metadata* disc = album.mutable_album();
    const std::string title = disc->album_title();
    const auto slash = title.find(" / ");
    if (slash != std::string::npos && slash + 3 < title.size()) {
      disc->set_artist(title.substr(0, slash));
      disc->set_album_title(title.substr(slash + 3));
    }
  }
  return album;
}

bool isDuplicate(const Album& a, const Album& b) {
  if (!similar(a.album().artist(), b.album().artist()) ||
      !similar(a.album().album_title(), b.album().album_title()) ||
      a.track_size() != b.track_size())
    return false;
  for (int i = 0; i < a.track_size(); ++i)
    if (!similar(a.track(i).track_title(), b.track(i).track_title()))
      return false;
  return true;
}

bool isKept(const Album& album, const AlbumList& kept) {
  for (const auto& k : kept.album())
    if (isDuplicate(album, k))
      return true;
  return false;
}

}  // namespace

CDDBServer getCDDBServer() {
  std::lock_guard<std::mutex> lock(serverLock());
  return server();
}

void setCDDBServer(const CDDBServer& s) {
  std::lock_guard<std::mutex> lock(serverLock());
  server() = s;
}

void LineBuffer::append(const char* data, size_t size, juce::StringArray* lines) {
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    const bool newlineOfCarriageReturn = afterCarriageReturn_ && c == '\n';
    afterCarriageReturn_ = false;
    if (newlineOfCarriageReturn)
      continue;
    if (c == '\r' || c == '\n') {
      lines->add(decodeLine(partial_));
      partial_.clear();
      afterCarriageReturn_ = c == '\r';
    } else {
      if (partial_.size() >= maxLineBytes_)
        throw Exception("Line longer than " + juce::String(maxLineBytes_) + " bytes");
      partial_ += c;
    }
  }
}

Connection::Connection(juce::StreamingSocket* socket, const CDDBServer& server)
    : socket_(socket),
      server_(server),
      deadline_(juce::Time::getMillisecondCounter() +
                static_cast<juce::uint32>(std::max(0, server.totalTimeoutMs))),
      buffer_(server.maxLineBytes) {}

int Connection::remainingMs() const {
  return static_cast<int>(deadline_ - juce::Time::getMillisecondCounter());
}

juce::StringArray Connection::readCDDBResponse() {
  juce::StringArray lines;
  bool judged = false;
  int replyBytes = 0;
  char chunk[READ_SIZE];

  for (;;) {
    // Wait for data: at most the allowed silence, and never past the lookup's time.
    const int remaining = remainingMs();
    const bool cutByDeadline = remaining < server_.readTimeoutMs;
    const juce::uint32 waitEnd =
        juce::Time::getMillisecondCounter() +
        static_cast<juce::uint32>(std::max(0, std::min(remaining, server_.readTimeoutMs)));
    const net::Wait wait = net::waitForData(socket_, waitEnd);
    if (wait == net::Wait::STOPPED)
      throw Exception("Lookup stopped");
    if (wait == net::Wait::TIMED_OUT && cutByDeadline)
      throw Exception("Lookup took longer than " + juce::String(server_.totalTimeoutMs) + " ms");
    if (wait != net::Wait::READY)
      throw Exception(juce::String("Socket wait error ") +
                      (wait == net::Wait::TIMED_OUT ? "0" : "-1"));

    errno = 0;
    const int got = socket_->read(chunk, READ_SIZE, false);
    if (got <= 0) {
      if (got == 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        continue;
      throw Exception("Socket read error -1");
    }
    replyBytes += got;
    if (replyBytes > server_.maxReplyBytes)
      throw Exception("Reply longer than " + juce::String(server_.maxReplyBytes) + " bytes");

    const int before = lines.size();
    buffer_.append(chunk, static_cast<size_t>(got), &lines);
    if (lines.size() == before)
      continue;

    if (!judged) {
      judged = true;
      const auto& status = lines[0];
      if (status.startsWith("20")) {
        buffer_.clearPartialLine();
        return lines;
      }
      if (!status.startsWith("21")) {
        if (status.startsWith("2"))
          throw Exception("unexpected continuation: " + status);
        if (status.startsWith("5"))
          throw Exception("CDDB Error: " + status);
        throw Exception("unexpected response: " + status);
      }
    }
    for (int i = std::max(1, before); i < lines.size(); ++i) {
      if (lines[i] == ".") {
        lines.removeRange(i + 1, lines.size());
        buffer_.clearPartialLine();
        return lines;
      }
    }
  }
}

juce::StringArray Connection::makeCDDBRequest(const juce::String& request) {
  for (auto c : request)
    if (c < 0x20 || c > 0x7e)
      throw Exception("Tried to send a command that isn't plain ASCII");

  const std::string line = request.toStdString() + "\n";
  if (!net::sendAll(socket_, line))
    throw Exception("Couldn't write " + juce::String(static_cast<juce::int64>(line.size())) +
                    " chars.");
  return readCDDBResponse();
}

juce::uint32 getFreedbDiscId(const juce::Array<int>& trackOffsets) {
  if (trackOffsets.size() < 2)
    return 0;
  const auto seconds = [&](int i) {
    return (juce::int64(trackOffsets[i]) + LEAD_IN_SAMPLES) / SAMPLES_PER_SECOND;
  };
  const int tracks = trackOffsets.size() - 1;
  juce::int64 digits = 0;
  for (int i = 0; i < tracks; ++i)
    for (juce::int64 s = seconds(i); s > 0; s /= 10)
      digits += s % 10;
  const auto length = static_cast<juce::uint32>(seconds(tracks) - seconds(0));
  return (static_cast<juce::uint32>(digits % 255) << 24) | ((length & 0xffff) << 8) |
         (static_cast<juce::uint32>(tracks) & 0xff);
}

AlbumList lookUpAlbums(const juce::Array<int>& trackOffsets, const CDDBServer& server) {
  if (trackOffsets.size() < 2)
    throw Exception("No tracks to look up");

  juce::StreamingSocket socket;
  Connection connection(&socket, server);
  const int connectTimeout =
      std::max(1, std::min(server.connectTimeoutMs, connection.remainingMs()));
  if (!socket.connect(server.host, server.port, connectTimeout))
    throw Exception("Couldn't open socket to " + server.host + ":" + juce::String(server.port));

  connection.readCDDBResponse();
  connection.makeCDDBRequest(GREETING);
  connection.makeCDDBRequest(PROTOCOL_LEVEL);

  const int tracks = trackOffsets.size() - 1;
  juce::String disc(tracks);
  for (int i = 0; i < tracks; ++i)
    disc << " " << (trackOffsets[i] + LEAD_IN_SAMPLES) / SAMPLES_PER_FRAME;
  disc << " " << (trackOffsets[tracks] + LEAD_IN_SAMPLES) / SAMPLES_PER_SECOND;

  const juce::String discIdCommand = "discid " + disc;
  const auto idReply = connection.makeCDDBRequest(discIdCommand);
  if (idReply.size() != 1)
    throw Exception("No diskid " + idReply.joinIntoString(", ") + " " + discIdCommand);
  if (!idReply[0].startsWith(DISC_ID_PREFIX))
    throw Exception("Unexpected response " + idReply[0]);
  const auto serverId = idReply[0].substring(juce::String(DISC_ID_PREFIX).length()).trimEnd();
  if (!isDiscId(serverId))
    throw Exception("Unexpected response " + idReply[0]);
  // The disc is named by its freedb id, whichever id the server computed.
  const auto discId =
      juce::String::toHexString(static_cast<juce::int64>(getFreedbDiscId(trackOffsets)))
          .paddedLeft('0', 8);
  if (!serverId.equalsIgnoreCase(discId))
    LOG(WARNING) << "The CD database server gives the disc id " << serverId
                 << "; asking for its freedb id " << discId;

  auto matches = matchLines(connection.makeCDDBRequest("cddb query " + discId + " " + disc));
  if (matches.size() > server.maxMatches) {
    LOG(WARNING) << "Reading only the first " << server.maxMatches << " of " << matches.size()
                 << " CDDB matches";
    matches.removeRange(server.maxMatches, matches.size());
  }

  AlbumList kept;
  for (const auto& match : matches) {
    juce::StringArray tokens;
    tokens.addTokens(match, " \t\r\n", "\"");
    tokens.removeEmptyStrings();
    // Both go back to the server in the next command.
    if (tokens.size() < 2 || !isCategory(tokens[0]) || !isDiscId(tokens[1]))
      throw Exception("Bad CD data line " + match);

    const auto album =
        parseEntry(connection.makeCDDBRequest("cddb read " + tokens[0] + " " + tokens[1]), tracks);
    if (album.has_album() && !isKept(album, kept))
      *kept.add_album() = album;
  }
  socket.close();
  return kept;
}

juce::File getAlbumCacheFile(const file::VirtualFile& cd) {
  // One cache for the whole disc, also when asked with the file of one of its tracks.
  file::VirtualFile disc = cd;
  disc.clear_path();
  return file::getShadowDirectory(disc).getChildFile("album");
}

Album getCachedAlbum(const file::VirtualFile& cd, const juce::Array<int>& trackOffsets) {
  return getCachedAlbum(cd, trackOffsets, getCDDBServer());
}

Album getCachedAlbum(const file::VirtualFile& cd, const juce::Array<int>& trackOffsets,
                     const CDDBServer& server) {
  Album result;
  const auto cache = getAlbumCacheFile(cd);
  if (copy::copy(cache, &result))
    return result;
  result.Clear();
  if (trackOffsets.size() < 2)
    return result;

  if (juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
      juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread()) {
    LOG(WARNING) << "Not looking up a CD's album on the message thread: "
                 << cache.getFullPathName();
    return result;
  }

  try {
    const auto albums = lookUpAlbums(trackOffsets, server);
    if (albums.album_size() > 0) {
      result = albums.album(0);
      if (!copy::copy(result, cache))
        LOG(ERROR) << "Couldn't save CDDB information";
    }
  } catch (const Exception& e) {
    if (juce::Thread::currentThreadShouldExit())
      VLOG(1) << "CD database lookup stopped: " << e.what();
    else
      LOG(ERROR) << "freedb gave us an error: " << e.what();
  }
  return result;
}

AlbumLookup::AlbumLookup(const file::VirtualFile& cd, const juce::Array<int>& trackOffsets,
                         std::function<void(const Album&)> done, const CDDBServer& server)
    : juce::Thread("AlbumLookup"),
      cd_(cd),
      trackOffsets_(trackOffsets),
      done_(std::move(done)),
      server_(server) {}

AlbumLookup::~AlbumLookup() {
  // Every wait of the lookup gives way within a slice; only connecting takes its full time.
  stopThread(server_.connectTimeoutMs + 1000);
}

void AlbumLookup::run() {
  const auto album = getCachedAlbum(cd_, trackOffsets_, server_);
  if (!threadShouldExit() && done_)
    done_(album);
}

std::string normalize(const std::string& title) {
  size_t end = title.size();
  for (const char bracket : {'[', '('}) {
    const auto at = title.find(bracket);
    if (at != std::string::npos && at >= 1 && at < end)
      end = at;
  }
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t begin = 0;
  while (begin < end && isSpace(title[begin]))
    ++begin;
  while (end > begin && isSpace(title[end - 1]))
    --end;
  std::string result = title.substr(begin, end - begin);
  for (auto& c : result)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool similar(const std::string& a, const std::string& b) { return normalize(a) == normalize(b); }

}  // namespace cd
}  // namespace util
}  // namespace orv
