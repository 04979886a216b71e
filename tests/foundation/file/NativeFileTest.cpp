// Bytes from outside as the program's text, and files by the bytes of their names: malformed
// UTF-8 keeps every byte and is safe in JUCE's hands, a name that is not UTF-8 lists, opens and
// gets a data directory of its own, and what is not a regular file is refused without a wait.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/base/Text.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/RegularFile.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace util {
namespace file {
namespace {

const juce::juce_wchar REPLACEMENT = 0xfffd;

TEST(NativeFileTest, MalformedBytesKeepEveryByteAndAreSafeInJuce) {
  const struct {
    std::string bytes;
    bool utf8;
    int replaced;  // replacement characters in the text shown
  } cases[] = {
      {"plain", true, 0},
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x99\xaa",
       true, 0},
      {"\xf0\x9f\x8e\xb5", true, 0},
      {"8.2\n\x89", false, 1},  // a stray continuation byte
      {"\xf0", false, 1},       // a lead byte at the end
      {"8.2 \xe0", false, 1},   // a cut sequence
      {"/hormmese.\xafstuff/drav", false, 1},
      {"bad\xff\xfename.wav", false, 2},
      {"\xc0\xaf", false, 2},          // an overlong "/"
      {"\xed\xa0\x80", false, 3},      // a surrogate
      {"\xed\xb2\x80", false, 3},      // the UTF-8 of a stand-in itself
      {"\xf4\x90\x80\x80", false, 4},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(isUtf8(c.bytes), c.utf8);
    const juce::String text = toJuce(c.bytes);
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), 1 << 20));
    EXPECT_EQ(toBytes(text), c.bytes);
    int replaced = 0;
    for (const juce::juce_wchar ch : shown(text))
      replaced += ch == REPLACEMENT;
    EXPECT_EQ(replaced, c.replaced);
    // What the readers do with such text keeps the bytes: tokens, trims, searches and files.
    std::vector<std::string> words;
    for (size_t from = 0; from < c.bytes.size();) {
      const size_t end = std::min(c.bytes.find_first_of(" \n\r\t", from), c.bytes.size());
      words.push_back(c.bytes.substr(from, end - from));
      from = end + 1;
    }
    juce::StringArray tokens;
    tokens.addTokens(text, " \n\r\t", "");
    std::vector<std::string> tokenBytes;
    for (const juce::String& token : tokens)
      tokenBytes.push_back(toBytes(token));
    EXPECT_EQ(tokenBytes, words);
    EXPECT_EQ(toBytes(text.trim()), c.bytes);
    EXPECT_EQ(text.contains("drav"), c.bytes.find("drav") != std::string::npos);
    EXPECT_EQ(toBytes(juce::File("/" + text).getFileName()),
              c.bytes.substr(c.bytes.rfind('/') + 1));
  }
  EXPECT_EQ(toJuce(std::string("a\0b", 3)), "a");
  EXPECT_EQ(toJuce(static_cast<const char*>(nullptr)), "");
}

// Paths from a launch or a hand-over: "." and ".." go as the system reads them, never out of
// the root and never into a home directory, and every file they make has a virtual file.
TEST(NativeFileTest, AbsolutePathsStayAbsolute) {
  const struct {
    std::string path;
    std::string file;
  } cases[] = {
      {"/a/b.wav", "/a/b.wav"},
      {"/a/./b/../c.wav", "/a/c.wav"},
      {"//a///b/", "/a/b"},
      {"/..", "/"},
      {"/../../x.wav", "/x.wav"},
      {"/../~root/x.wav", "/~root/x.wav"},
      {"/~/x", "/~/x"},
      {"/a./..b/...", "/a./..b/..."},
      {"/../~@~\364\364\364\364\364\364/~+~", "/~@~\364\364\364\364\364\364/~+~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const juce::File file = absoluteFile(toJuce(c.path));
    EXPECT_EQ(toBytes(file.getFullPathName()), c.file);
    EXPECT_EQ(toRealFile(toVirtualFile(file, true)), file);
  }
  // A file JUCE itself leaves relative has a virtual file too.
  const juce::String nobody = "~nobody" + juce::String::repeatedString("-", 300);
  EXPECT_EQ(toVirtualFile(juce::File(nobody + "/x"), true).path(0), "x");
}

class NativeFileFiles : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.createDirectory()); }
  void TearDown() override { dir_.deleteRecursively(); }

  // A file whose name is the bytes `name`, holding `content`.
  juce::File make(const std::string& name, const std::string& content) {
    const std::string path = dir_.getFullPathName().toStdString() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    return juce::File(toJuce(path));
  }

  juce::File dir_ = juce::File::createTempFile("native");
};

TEST_F(NativeFileFiles, ANameThatIsNotUtf8ListsOpensAndHasItsOwnDataDirectory) {
  const std::string name = "bad\xff\xfename.wav";
  const juce::File file = make(name, "RIFF....");
  make("good.wav", "x");

  juce::Array<juce::File> children;
  ASSERT_TRUE(sortedChildren(dir_, &children, isAudioOrDirectory));
  ASSERT_EQ(children.size(), 2);
  EXPECT_EQ(children[0], file);
  EXPECT_TRUE(isRegularFile(file));
  EXPECT_FALSE(file.existsAsFile());  // JUCE's own calls would look for another name

  std::string bytes;
  ASSERT_TRUE(readFile(file, 100, &bytes));
  EXPECT_EQ(bytes, "RIFF....");
  const auto stream = openRegularFile(file);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->getTotalLength(), 8);  // what a reader checks its header's claim against
  EXPECT_EQ(stream->readEntireStreamAsString(), "RIFF....");

  const VirtualFile track = toVirtualFile(file, false);
  EXPECT_EQ(track.path(track.path_size() - 1), name);
  EXPECT_EQ(toRealFile(track), file);
  EXPECT_EQ(getShadowDirectory(track).getFileName(), "bad%FF%FEname.wav");
  EXPECT_EQ(getDisplayName(track), juce::String::fromUTF8("bad\xef\xbf\xbd\xef\xbf\xbdname.wav"));
  // A name that is UTF-8 keeps the data directory it always had.
  EXPECT_EQ(getShadowDirectory(toVirtualFile(make("Gr\xc3\xbc\xc3\x9f"
                                                  "e.wav",
                                                  ""),
                                             false))
                .getFileName(),
            juce::String::fromUTF8("Gr\xc3\xbc\xc3\x9f"
                                   "e.wav"));
}

TEST_F(NativeFileFiles, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  const juce::File fifo = dir_.getChildFile("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
  const juce::File big = make("big.drav", std::string(101, 'x'));
  const struct {
    juce::File file;
    const char* error;
  } cases[] = {
      {fifo, "Not a regular file"},
      {dir_, "Not a regular file"},
      {big, "Longer than 100 bytes"},
      {dir_.getChildFile("missing"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.getFullPathName());
    std::string bytes = "kept?";
    juce::String error;
    EXPECT_FALSE(readFile(c.file, 100, &bytes, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(openRegularFile(c.file) == nullptr, c.file != big);
  }
}

}  // namespace
}  // namespace file
}  // namespace util
}  // namespace orv
