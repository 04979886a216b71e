#include "orv/data/Copy.h"

#include <glog/logging.h>
#include <google/protobuf/text_format.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace orv {
namespace copy {
namespace {

const int OUTPUT_BUFFER_SIZE = 32768;
const int READ_CHUNK_SIZE = 8192;

juce::File backupOf(const juce::File& f) { return juce::File(f.getFullPathName() + ".bak"); }

// A hidden sibling of `f` that no other write uses: the process id tells processes apart and
// the counter the writes of this process.
juce::File temporaryFor(const juce::File& f) {
  static std::atomic<unsigned> count{0};
  return f.getSiblingFile("." + f.getFileName() + ".tmp-" + juce::String(::getpid()) + "-" +
                          juce::String(++count));
}

std::string shortForm(const google::protobuf::Message& m) {
  try {
    return m.ShortDebugString();
  } catch (...) {
    return m.GetTypeName();
  }
}

// Keeps the current content of `f` as `backup` while `f` is replaced. A hard link keeps `f`
// itself in place; a copy serves where the file system has no links.
bool keepBackup(const juce::File& f, const juce::File& backup) {
  if (!backup.deleteFile())
    return false;
  if (::link(f.getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8()) == 0)
    return true;
  return f.copyFileTo(backup);
}

// Renames a file that does not parse out of the way, so that it is neither read again nor
// replaced by the next write.
void moveAside(const juce::File& f) {
  const auto name =
      f.getFileName() + ".corrupt-" + juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
  auto aside = f.getSiblingFile(name);
  for (int i = 2; aside.exists(); ++i)
    aside = f.getSiblingFile(name + "-" + juce::String(i));
  if (f.moveFileTo(aside))
    LOG(ERROR) << "Couldn't parse " << f.getFullPathName() << ", moved it to "
               << aside.getFullPathName();
  else
    LOG(ERROR) << "Couldn't move the unparsable file aside: " << f.getFullPathName();
}

// Reads and parses one file; false if it is missing, unreadable, unparsable or beyond the
// limits.
bool readFile(const juce::File& f, google::protobuf::Message* m) {
  juce::FileInputStream in(f);
  if (!in.openedOk())
    return false;
  if (in.getTotalLength() > MAX_FILE_BYTES) {
    LOG(ERROR) << f.getFullPathName() << " has " << in.getTotalLength()
               << " bytes, more than a record may hold";
    moveAside(f);
    return false;
  }

  std::string text;
  char buffer[READ_CHUNK_SIZE];
  for (;;) {
    const int count = in.read(buffer, READ_CHUNK_SIZE);
    if (count < 0) {
      LOG(ERROR) << "negative bytes read.";
      return false;
    }
    if (count == 0)
      break;
    text.append(buffer, static_cast<size_t>(count));
  }
  if (in.getStatus().failed()) {
    LOG(ERROR) << "Couldn't read " << f.getFullPathName();
    return false;
  }

  if (copy(text, m)) {
    std::string why;
    if (withinLimits(*m, &why))
      return true;
    LOG(ERROR) << f.getFullPathName() << ": " << why;
    m->Clear();
  }
  moveAside(f);
  return false;
}

// Writes `text` to `f` so that `f` holds either its old or its new content at every moment:
// the text goes to a temporary file in the same directory, which is then renamed over `f`.
bool file(const std::string& text, const juce::File& f, Style) {
  try {
    if (f.getParentDirectory().createDirectory().failed()) {
      LOG(ERROR) << "Couldn't create directory for " << f.getFullPathName();
      return false;
    }

    const auto backup = backupOf(f);
    if (f.existsAsFile() && !keepBackup(f, backup))
      LOG(ERROR) << "Couldn't rename to backup file: " << backup.getFullPathName();

    // Deletes the temporary file on every way out; after the rename there is none left.
    const juce::TemporaryFile temporary(f, temporaryFor(f));
    const auto& temporaryFile = temporary.getFile();
    // A file of that name can only be left over from a dead process: JUCE's stream would
    // append to it.
    temporaryFile.deleteFile();

    bool written;
    {
      juce::FileOutputStream out(temporaryFile, OUTPUT_BUFFER_SIZE);
      if (!out.openedOk()) {
        LOG(ERROR) << "Couldn't make OutputStream for " << f.getFullPathName();
        return false;
      }
      written = out.getPosition() == 0 && out.write(text.data(), text.size());
      out.flush();  // also syncs the file to the disk
      written = written && out.getStatus().wasOk();
    }
    // The stream does not report a short write that happens while it flushes its buffer.
    written = written && temporaryFile.getSize() == static_cast<juce::int64>(text.size());

    if (!written || std::rename(temporaryFile.getFullPathName().toRawUTF8(),
                                f.getFullPathName().toRawUTF8()) != 0) {
      LOG(ERROR) << "Couldn't write file " << f.getFullPathName();
      return false;
    }

    if (backup.exists() && !backup.deleteFile()) {
      LOG(ERROR) << "Couldn't delete backup " << f.getFullPathName();
      return false;
    }
    return true;
  } catch (...) {
    LOG(ERROR) << "We got an exception";
    return false;
  }
}

}  // namespace

bool withinLimits(const google::protobuf::Message& m, std::string* why) {
  const google::protobuf::Reflection* reflection = m.GetReflection();
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  reflection->ListFields(m, &fields);
  for (const auto* field : fields) {
    const bool message = field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE;
    if (!field->is_repeated()) {
      if (message && !withinLimits(reflection->GetMessage(m, field), why))
        return false;
      continue;
    }
    const int size = reflection->FieldSize(m, field);
    if (size > MAX_LIST_SIZE) {
      *why = field->full_name() + " has " + std::to_string(size) + " entries, more than " +
             std::to_string(MAX_LIST_SIZE);
      return false;
    }
    for (int i = 0; message && i < size; ++i) {
      if (!withinLimits(reflection->GetRepeatedMessage(m, field, i), why))
        return false;
    }
  }
  return true;
}

bool copy(const juce::File& f, google::protobuf::Message* m, Style) {
  try {
    if (readFile(f, m))
      return true;
    const auto backup = backupOf(f);
    if (!backup.existsAsFile())
      return false;
    LOG(WARNING) << "Reading the backup " << backup.getFullPathName();
    return readFile(backup, m);
  } catch (...) {
    LOG(ERROR) << "Couldn't read after an exception: " << f.getFullPathName();
    return false;
  }
}

bool copy(const std::string& text, google::protobuf::Message* m, Style) {
  try {
    return google::protobuf::TextFormat::ParseFromString(text, m);
  } catch (...) {
    LOG(ERROR) << "Error loading protocol buffer " << text;
    LOG(ERROR) << "Type was " << m->GetTypeName();
    return false;
  }
}

bool copy(const google::protobuf::Message& m, std::string* text, Style) {
  try {
    return google::protobuf::TextFormat::PrintToString(m, text);
  } catch (...) {
    LOG(ERROR) << "Error saving protocol buffer " << shortForm(m);
    return false;
  }
}

bool copy(const google::protobuf::Message& m, const juce::File& f, Style style) {
  std::string text;
  if (!copy(m, &text, style))
    return false;
  return file(text, f, style);
}

}  // namespace copy
}  // namespace orv
