#include "orv/data/Copy.h"

#include <glog/logging.h>
#include <google/protobuf/text_format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orv/util/file/RegularFile.h"
#include "orv/util/file/Temporary.h"

namespace orv {
namespace copy {
namespace {

const int OUTPUT_BUFFER_SIZE = 32768;
const int READ_CHUNK_SIZE = 8192;

juce::File backupOf(const juce::File& f) { return juce::File(f.getFullPathName() + ".bak"); }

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

// The reporter of files set aside, and the files set aside while there was none.
struct SetAside {
  std::mutex lock;
  SetAsideReporter reporter;
  std::vector<std::pair<juce::File, juce::File>> unreported;
};

SetAside& setAside() {
  static SetAside* const instance = new SetAside;  // used by threads that may outlive exit
  return *instance;
}

void reportSetAside(const juce::File& f, const juce::File& aside) {
  auto& state = setAside();
  const std::lock_guard<std::mutex> hold(state.lock);
  if (state.reporter)
    state.reporter(f, aside);
  else
    state.unreported.emplace_back(f, aside);
}

// Renames a file that does not parse out of the way, so that it is neither read again nor
// replaced by the next write.
void moveAside(const juce::File& f) {
  const auto name =
      f.getFileName() + ".corrupt-" + juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
  auto aside = f.getSiblingFile(name);
  for (int i = 2; aside.exists(); ++i)
    aside = f.getSiblingFile(name + "-" + juce::String(i));
  if (f.moveFileTo(aside)) {
    LOG(ERROR) << "Couldn't parse " << f.getFullPathName() << ", moved it to "
               << aside.getFullPathName();
    reportSetAside(f, aside);
  } else
    LOG(ERROR) << "Couldn't move the unparsable file aside: " << f.getFullPathName();
}

// Reads and parses one file; false if it is missing, unreadable, unparsable or beyond the
// limits.
bool readFile(const juce::File& f, google::protobuf::Message* m) {
  // A pipe or a device in place of the file would block the open or the reads.
  juce::String reason;
  const auto stream = util::file::openRegularFile(f, &reason);
  if (!stream) {
    if (reason == util::file::notRegularFileReason())
      LOG(ERROR) << "Couldn't read " << f.getFullPathName();
    return false;
  }
  auto& in = *stream;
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
  if (in.getPosition() < in.getTotalLength()) {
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

// Records the failure `error` (a log line) with the system's reason.
bool fail(WriteFailure* failure, const juce::String& error, const juce::String& reason) {
  failure->errors.push_back(error.toStdString());
  if (failure->reason.isEmpty())
    failure->reason = reason;
  return false;
}

juce::String errnoText() { return std::strerror(errno); }

// Writes `text` to `f` so that `f` holds either its old or its new content at every moment,
// keeping the old content as the backup during the write.
bool file(const std::string& text, const juce::File& f, WriteFailure* failure) {
  const auto backup = backupOf(f);
  if (f.existsAsFile() && !keepBackup(f, backup))
    fail(failure, "Couldn't rename to backup file: " + backup.getFullPathName(), errnoText());

  if (!replaceFile(text.data(), text.size(), f, failure))
    return false;

  if (backup.exists() && !backup.deleteFile())
    return fail(failure, "Couldn't delete backup " + f.getFullPathName(), errnoText());
  return true;
}

// Whether a record of `type` may hold a list: it has a repeated field or a record field. The
// entries of a list of records that cannot (loop points) need not be looked into one by one.
bool mayHoldLists(const google::protobuf::Descriptor& type) {
  for (int i = 0; i < type.field_count(); ++i) {
    const auto* field = type.field(i);
    if (field->is_repeated() ||
        field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE)
      return true;
  }
  return false;
}

void logAll(const WriteFailure& failure) {
  for (const auto& error : failure.errors)
    LOG(ERROR) << error;
}

// Makes the folder and those above it. Writers on two threads may make the same folder at
// once: the mkdir that comes second fails with "File exists", and the folders below it are not
// made. Each try finds at least one more level made, so a failure is looked at again, once per
// level; a folder that can't be made fails every try.
juce::Result makeFolder(const juce::File& folder) {
  juce::Result result = folder.createDirectory();
  for (juce::File level = folder; result.failed() && level != level.getParentDirectory();
       level = level.getParentDirectory())
    result = folder.createDirectory();
  return result;
}

}  // namespace

bool replaceFile(const void* data, size_t size, const juce::File& f, WriteFailure* failure,
                 Sync sync) {
  WriteFailure ignored;
  if (!failure)
    failure = &ignored;
  try {
    const auto directory = makeFolder(f.getParentDirectory());
    if (directory.failed())
      return fail(failure, "Couldn't create directory for " + f.getFullPathName(),
                  directory.getErrorMessage());

    // Deletes the temporary file on every way out; after the rename there is none left.
    const juce::TemporaryFile temporary(f, util::file::temporaryFor(f));
    const auto& temporaryFile = temporary.getFile();
    // A file of that name can only be left over from a dead process: JUCE's stream would
    // append to it.
    temporaryFile.deleteFile();

    juce::String reason;
    bool written;
    {
      // Unsynced, the stream keeps no buffer: its write goes to the file at once and is checked
      // there, where a buffer would be written only by the stream's destructor, unchecked.
      juce::FileOutputStream out(temporaryFile,
                                 sync == Sync::TO_DISK ? size_t{OUTPUT_BUFFER_SIZE} : size_t{0});
      if (!out.openedOk())
        return fail(failure, "Couldn't make OutputStream for " + f.getFullPathName(),
                    out.getStatus().getErrorMessage());
      written = out.getPosition() == 0 && out.write(data, size);
      if (sync == Sync::TO_DISK)
        out.flush();  // also syncs the file to the disk
      written = written && out.getStatus().wasOk();
      reason = out.getStatus().getErrorMessage();
    }
    // The stream does not report a short write that happens while it flushes its buffer.
    if (written && temporaryFile.getSize() != static_cast<juce::int64>(size)) {
      written = false;
      reason = std::strerror(ENOSPC);
    }
    if (!written)
      return fail(failure, "Couldn't write file " + f.getFullPathName(), reason);
    if (std::rename(temporaryFile.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) !=
        0)
      return fail(failure, "Couldn't write file " + f.getFullPathName(), errnoText());
    return true;
  } catch (...) {
    return fail(failure, "We got an exception", "");
  }
}

bool write(const google::protobuf::Message& m, const juce::File& f, WriteFailure* failure) {
  // What the reader would refuse is never written: the file keeps the last record it reads.
  std::string why;
  if (!withinLimits(m, &why))
    return fail(failure, "Won't write " + f.getFullPathName() + ": " + why, TOO_LARGE_REASON);
  std::string text;
  if (!copy(m, &text))
    return false;
  if (static_cast<juce::int64>(text.size()) > MAX_FILE_BYTES)
    return fail(failure,
                "Won't write " + f.getFullPathName() + ": " + juce::String(text.size()) +
                    " bytes, more than a record may hold",
                TOO_LARGE_REASON);
  return file(text, f, failure);
}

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
    if (!message || !mayHoldLists(*field->message_type()))
      continue;
    for (int i = 0; i < size; ++i) {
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

bool copy(const google::protobuf::Message& m, const juce::File& f, Style) {
  WriteFailure failure;
  const bool written = write(m, f, &failure);
  logAll(failure);
  return written;
}

void setSetAsideReporter(SetAsideReporter reporter) {
  auto& state = setAside();
  const std::lock_guard<std::mutex> hold(state.lock);
  state.reporter = std::move(reporter);
  if (state.reporter)
    for (const auto& [file, aside] : std::exchange(state.unreported, {}))
      state.reporter(file, aside);
}

}  // namespace copy
}  // namespace orv
