// The short and full display names of every kind of virtual file.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "orv/base/Text.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace util {
namespace file {
namespace {

struct Case {
  const char* virtualFile;  // protobuf text
  const char* displayName;
  const char* fullDisplayName;
};

const Case CASES[] = {
    // A file or directory: its own name, then the path from the root of its place.
    {"type: VOLUME volume_name: 'Backup' path: 'Songs' path: 'take1.wav'", "take1.wav",
     "take1.wav:Songs/take1.wav/"},
    {"type: VOLUME path: 'Applications' path: 'demo.aif'", "demo.aif",
     "demo.aif:Applications/demo.aif/"},
    {"type: MUSIC path: 'Album' path: '01.mp3'", "01.mp3", "01.mp3:Album/01.mp3/"},
    {"type: USER path: 'notes.wav'", "notes.wav", "notes.wav:notes.wav/"},
    {"type: DESKTOP path: 'Caf\\303\\251 \\346\\227\\245.wav'", "Caf\xc3\xa9 \xe6\x97\xa5.wav",
     "Caf\xc3\xa9 \xe6\x97\xa5.wav:Caf\xc3\xa9 \xe6\x97\xa5.wav/"},
    // A CD track: its number.
    {"type: CD volume_name: '2A0B1C03-1F2E' path: '3'", "3", "3:3/"},
    // The root of a volume or a whole CD: "/" and its name, or "<Root>" without one.
    {"type: VOLUME volume_name: 'Backup'", "/Backup", "/Backup:"},
    {"type: VOLUME volume_name: '/mnt/Stick'", "/Stick", "/Stick:"},
    {"type: CD volume_name: '2A0B1C03-1F2E'", "/2A0B1C03-1F2E", "/2A0B1C03-1F2E:"},
    {"type: VOLUME", "<Root>", "<Root>:"},
    {"type: CD", "<Root>", "<Root>:"},
    // A user folder itself: its name in the type map.
    {"type: MOVIES", "<Movies>", "<Movies>:"},
    {"type: DOCUMENTS", "<Documents>", "<Documents>:"},
    {"type: MUSIC", "<Music>", "<Music>:"},
    {"type: DESKTOP", "<Desktop>", "<Desktop>:"},
    {"type: USER", "<Home>", "<Home>:"},
    // The program and no file at all.
    {"type: GLOBAL", "<Unknown>", "<Unknown>:"},
    {"", "<Unknown>", "<Unknown>:"},
};

TEST(DisplayName, ShortAndFullNameOfEveryKindOfVirtualFile) {
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.virtualFile);
    VirtualFile file;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.virtualFile, &file));
    EXPECT_EQ(getDisplayName(file), toJuce(c.displayName));
    EXPECT_EQ(getFullDisplayName(file), toJuce(c.fullDisplayName));
  }
}

}  // namespace
}  // namespace file
}  // namespace util
}  // namespace orv
