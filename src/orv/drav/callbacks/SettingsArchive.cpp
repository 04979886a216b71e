/*
 * Unpacks the files under one folder of a zip archive into a staging directory. A first pass over
 * the entries checks names, links and declared sizes, and a second writes the files, both deriving
 * paths with relativeName. The writing goes to a ".partial" sibling that takes the staged name
 * only after the last file succeeds, so a failed run leaves no half-filled staged directory.
 */
#include "orv/drav/callbacks/SettingsArchive.h"

#include <glog/logging.h>

#include <memory>

namespace orv {
namespace drav {
namespace callbacks {
namespace {

const int COPY_BUFFER_BYTES = 65536;

// The entry's path below the program's folder: empty for an entry outside it or for a
// directory entry, "!" for a name that may not be unpacked, wherever it is.
juce::String relativeName(const juce::String& name, const juce::String& prefix) {
  if (name.isEmpty() || name.containsChar('\\') || name.startsWithChar('/'))
    return "!";
  const bool isDirectory = name.endsWithChar('/');
  juce::StringArray parts;
  // The trailing slash goes first, or a directory entry would end in an empty part and be refused.
  parts.addTokens(isDirectory ? name.dropLastCharacters(1) : name, "/", "");
  // A ".." part could lead getChildFile out of the target directory.
  for (const auto& part : parts)
    if (part.isEmpty() || part == "." || part == "..")
      return "!";
  // The prefix ends in a slash, so with "a/" the entry "a/b/c" gives "b/c" while "ab/c" is passed
  // over.
  if (isDirectory || !name.startsWith(prefix))
    return {};
  return name.substring(prefix.length());
}

// Copies the entry's stream into `target`, at most `budget` bytes; false when it holds more
// or cannot be read or written.
bool unpack(juce::InputStream* in, const juce::File& target, juce::int64* budget) {
  // Directory entries are skipped, so folders come into being here, as their files need them.
  if (!target.getParentDirectory().createDirectory())
    return false;
  juce::FileOutputStream out(target);
  if (!out.openedOk())
    return false;
  juce::HeapBlock<char> buffer(COPY_BUFFER_BYTES);
  while (!in->isExhausted()) {
    const int bytes = in->read(buffer, COPY_BUFFER_BYTES);
    if (bytes < 0)
      return false;
    if (bytes == 0)
      break;
    *budget -= bytes;
    if (*budget < 0 || !out.write(buffer, static_cast<size_t>(bytes)))
      return false;
  }
  // Buffered bytes may reach the disk only now, so the status is read after the flush to catch a
  // late write error.
  out.flush();
  return out.getStatus().wasOk();
}

bool stageInto(juce::ZipFile& zip, const juce::String& prefix, const juce::File& target) {
  const int entries = zip.getNumEntries();
  if (entries > MAXIMUM_ARCHIVE_ENTRIES) {
    LOG(ERROR) << "Settings archive has " << entries << " entries";
    return false;
  }
  // Every name and the sizes are checked before anything is written.
  juce::int64 declared = 0;
  int taken = 0;
  for (int i = 0; i < entries; ++i) {
    const auto* entry = zip.getEntry(i);
    const juce::String name = relativeName(entry->filename, prefix);
    if (name == "!" || (name.isNotEmpty() && entry->isSymbolicLink) ||
        entry->uncompressedSize < 0) {
      LOG(ERROR) << "Settings archive has an entry that can't be taken: " << entry->filename;
      return false;
    }
    // Entries outside the folder count neither towards the size nor as settings found.
    if (name.isEmpty())
      continue;
    declared += entry->uncompressedSize;
    ++taken;
    if (declared > MAXIMUM_ARCHIVE_BYTES) {
      LOG(ERROR) << "Settings archive unpacks to more than " << MAXIMUM_ARCHIVE_BYTES << " bytes";
      return false;
    }
  }
  // An archive that can't be read as a zip has no entries and ends here too.
  if (taken == 0) {
    LOG(ERROR) << "Settings archive holds no settings";
    return false;
  }
  // A stream can hold more than its entry declares, so the bytes really read are counted as well,
  // against one budget shared by all entries.
  juce::int64 budget = MAXIMUM_ARCHIVE_BYTES;
  for (int i = 0; i < entries; ++i) {
    const auto* entry = zip.getEntry(i);
    const juce::String name = relativeName(entry->filename, prefix);
    if (name.isEmpty())
      continue;
    const std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
    if (!in || !unpack(in.get(), target.getChildFile(name), &budget)) {
      LOG(ERROR) << "Couldn't unpack " << entry->filename;
      return false;
    }
  }
  return true;
}

}  // namespace

bool stageSettingsArchive(const juce::File& archive, const juce::String& folder,
                          const juce::File& staged) {
  if (!archive.existsAsFile())
    return false;
  juce::ZipFile zip(archive);
  const juce::File partial = staged.getSiblingFile(staged.getFileName() + ".partial");
  // Leftovers of an earlier run go first, so old files can't mix with new ones; `false` keeps the
  // deletion from following symbolic links.
  if ((partial.exists() && !partial.deleteRecursively(false)) ||
      (staged.exists() && !staged.deleteRecursively(false)) || !partial.createDirectory()) {
    LOG(ERROR) << "Couldn't make room for the settings in " << staged.getFullPathName();
    return false;
  }
  // On failure the partial directory is removed, but the earlier staged one is already gone.
  if (!stageInto(zip, folder + "/", partial) || !partial.moveFileTo(staged)) {
    partial.deleteRecursively(false);
    return false;
  }
  return true;
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
