// The five built-in translation tables: their form, their agreement with each other and with
// the list they are generated from, how they store non-ASCII text, and that every text the
// other built-in tables show (tooltips, captions, menu and command names) and every text the
// sources write as a Trans has its translation.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BinaryData.h"
#include "orv/app/AppSettings.pb.h"
#include "orv/base/Text.h"
#include "orv/base/Trans.pb.h"
#include "orv/command/Command.pb.h"
#include "orv/gui/proto/Layout.pb.h"
#include "orv/program/Menu.pb.h"
#include "orv/util/Resources.h"

namespace {

namespace pb = google::protobuf;
using orv::util::getNamedResource;

// Gathers the parser's messages in a string so that a failing test can print them next to the
// table's name.
class CollectErrors : public pb::io::ErrorCollector {
 public:
  void AddError(int line, pb::io::ColumnNumber column, const std::string& message) override {
    errors += std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message + "\n";
  }
  std::string errors;
};

// Reads text format into `record` and returns whether it parsed. With a collector attached the
// parser doesn't log its errors, which matters to the scan further down that tries tables against
// message types they don't belong to. After a failure `record` may hold the part read so far.
bool parse(const std::string& text, pb::Message* record, std::string* errors = nullptr) {
  CollectErrors collector;
  pb::TextFormat::Parser parser;
  parser.RecordErrorsTo(&collector);
  const bool ok = parser.ParseFromString(text, record);
  if (errors)
    *errors = collector.errors;
  return ok;
}

// One language's table as it is compiled into the program.
struct Table {
  std::string language;  // "de", "en", ...
  std::string resource;  // "deTranslatedStrings_def"
  std::string text;
  orv::TranslatedStrings record;
};

// The tables in the order of orv.app.AppSettings.Language: DE, EN, ES, FR, ID.
const std::vector<Table>& tables() {
  // Built at the first call and kept until the program ends, so the references and pointers that
  // english() and translatedTables() hand out stay valid. A table that doesn't parse is reported
  // in whichever test calls first; later tests see it as far as it was read.
  static const std::vector<Table> all = [] {
    std::vector<Table> result;
    const auto* languages = orv::app::AppSettings::Language_descriptor();
    // The position in the vector has to equal the enum value, because english() and the German
    // check index with EN and DE. That holds while the values start at 0 and have no gaps. A gap
    // would also make FindValueByNumber() return null.
    for (int value = orv::app::AppSettings::FIRST; value <= orv::app::AppSettings::LAST; ++value) {
      Table table;
      table.language =
          juce::String(languages->FindValueByNumber(value)->name()).toLowerCase().toStdString();
      // The enum name DE becomes "de" and then "deTranslatedStrings_def", so a new language needs
      // a resource that follows this pattern.
      table.resource = table.language + "TranslatedStrings_def";
      table.text = getNamedResource(table.resource);
      std::string errors;
      EXPECT_TRUE(parse(table.text, &table.record, &errors)) << table.resource << "\n" << errors;
      result.push_back(std::move(table));
    }
    return result;
  }();
  return all;
}

const Table& english() { return tables()[orv::app::AppSettings::EN]; }

// Returns every table but the English one, whose entries carry no translation to check.
std::vector<const Table*> translatedTables() {
  std::vector<const Table*> result;
  for (const auto& table : tables())
    if (table.language != "en")
      result.push_back(&table);
  return result;
}

// The cast to unsigned char is required: std::tolower is undefined for negative values, and bytes
// of UTF-8 text above 0x7f are negative where char is signed.
std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The printf conversions of a text in order ("%s", "%d", "%.1f"...); "%%" is no conversion.
std::vector<std::string> conversions(const std::string& text) {
  std::vector<std::string> found;
  // From each '%' the scan runs over flags, width, precision and length up to the conversion
  // letter. In "100%% at %.1f" the first '%' stops at once on the second, so nothing is stored,
  // while the later one passes ".1" and stores "%.1f". A blank counts as a flag, so "100% of"
  // yields "% o".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%')
      continue;
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.*hlLzjt", text[j]))
      ++j;
    if (j < text.size() && text[j] != '%')
      found.push_back(text.substr(i, j - i + 1));
    // Continues after the conversion letter or the second '%'. Otherwise that second '%' would be
    // read as the start of a new conversion.
    i = j;
  }
  return found;
}

// A text of nothing but blanks counts in full here and in trailingBlanks(), so " " gives 1 in
// both.
size_t leadingBlanks(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? s.size() : first;
}

size_t trailingBlanks(const std::string& s) {
  const auto last = s.find_last_not_of(' ');
  // For "Save" followed by two blanks the size is 6 and the last other character is at 3, which
  // gives 6 - 1 - 3 = 2.
  return last == std::string::npos ? s.size() : s.size() - 1 - last;
}

bool endsWith(const std::string& s, const std::string& end) {
  // The sizes are compared first because the unsigned subtraction would wrap around for a text
  // shorter than the ending.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(TranslationTables, EachTableHoldsTheSameTextsInCaseInsensitiveOrderFromIndexTwo) {
  ASSERT_EQ(tables().size(), 5u);
  const auto& originals = english().record;
  ASSERT_GT(originals.str_size(), 0);
  for (const auto& table : tables()) {
    SCOPED_TRACE(table.resource);
    const auto& record = table.record;
    // Has to be fatal: the loop below reads the English table at the same position.
    ASSERT_EQ(record.str_size(), originals.str_size());
    // Indexes begin at 2, so n entries end at n + 1. Three entries have 2, 3 and 4, and max_index
    // is 4.
    EXPECT_EQ(record.max_index(), static_cast<unsigned>(record.str_size() + 1));
    for (int i = 0; i < record.str_size(); ++i) {
      const auto& entry = record.str(i);
      SCOPED_TRACE(entry.original());
      EXPECT_EQ(entry.index(), static_cast<unsigned>(i + 2));
      EXPECT_EQ(entry.original(), originals.str(i).original());
      EXPECT_FALSE(entry.original().empty());
      EXPECT_FALSE(entry.has_hint());
      if (table.language == "en")
        EXPECT_FALSE(entry.has_translation());
      else
        EXPECT_FALSE(entry.translation().empty());
      if (i > 0) {
        const auto& previous = record.str(i - 1).original();
        // Texts that differ only in case compare equal here and may stand next to each other, so
        // the order isn't strict. The exact comparison after it then rejects identical neighbours.
        EXPECT_LE(lower(previous), lower(entry.original()));
        EXPECT_NE(previous, entry.original()) << "a text stands twice";
      }
    }
  }
}

TEST(TranslationTables, TranslationsKeepPlaceholdersBlanksEllipsesAndTooltipColons) {
  // The check itself, on texts whose placeholders are known.
  EXPECT_EQ(conversions("Tried to read CD, id=%s, names=%s"),
            (std::vector<std::string>{"%s", "%s"}));
  EXPECT_EQ(conversions("pc %d of 100%% at %.1f"), (std::vector<std::string>{"%d", "%.1f"}));

  for (const Table* table : translatedTables()) {
    SCOPED_TRACE(table->resource);
    for (const auto& entry : table->record.str()) {
      const std::string& original = entry.original();
      const std::string& translation = entry.translation();
      SCOPED_TRACE(original + " -> " + translation);
      // Compares the order as well as the number, because printf arguments are consumed by
      // position. A translation that swaps "%s" and "%d" would format the wrong values.
      EXPECT_EQ(conversions(translation), conversions(original));
      EXPECT_EQ(leadingBlanks(translation), leadingBlanks(original));
      EXPECT_EQ(trailingBlanks(translation), trailingBlanks(original));
      EXPECT_EQ(endsWith(translation, "..."), endsWith(original, "..."));
      // The help pane splits a tooltip at its first colon into title and explanation.
      EXPECT_EQ(translation.find(':') != std::string::npos,
                original.find(':') != std::string::npos);
    }
  }
}

TEST(TranslationTables, NonAsciiTextIsStoredAsOctalEscapes) {
  for (const auto& table : tables()) {
    SCOPED_TRACE(table.resource);
    const std::string& text = table.text;
    // Walks over the raw text of the resource before any parsing, since the parsed record no
    // longer shows how a character was written.
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Printable ASCII and line feeds are allowed, so tabs and carriage returns are rejected
      // along with bytes above 0x7e. It is fatal in order to report the first such byte and not
      // thousands.
      ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << int(c) << " at " << i;
      if (c != '\\')
        continue;
      ASSERT_LT(i + 1, text.size());
      // An octal escape needs exactly three digits, the first from 0 to 3 so that the value fits
      // in a byte: \377 is 255. \303 is 3 * 64 + 3 = 195, or 0xC3.
      const bool octal =
          i + 3 < text.size() && std::string("0123").find(text[i + 1]) != std::string::npos &&
          text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7';
      EXPECT_TRUE(octal || std::string("\"\\'ntr").find(text[i + 1]) != std::string::npos)
          << "escape at " << i << ": " << text.substr(i, 4);
      // Skips the escaped part. Without this the second half of an escaped backslash would look
      // like the start of another escape.
      i += octal ? 3 : 1;
    }

    // Printed back by protobuf's own printer, the table is ASCII too and reads back the same.
    std::string printed;
    ASSERT_TRUE(pb::TextFormat::PrintToString(table.record, &printed));
    EXPECT_TRUE(std::all_of(printed.begin(), printed.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // Reading the printed text back shows that the escaping loses nothing, which checking for
    // ASCII alone couldn't tell.
    orv::TranslatedStrings reread;
    ASSERT_TRUE(parse(printed, &reread));
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(reread, table.record));
  }

  // The escapes stand for UTF-8: the German "semitones".
  const auto& german = tables()[orv::app::AppSettings::DE];
  // The doubled backslashes search for the escapes as they are spelled in the resource. The parsed
  // entry below must hold the two real bytes instead.
  EXPECT_NE(german.text.find("Halbt\\303\\266ne"), std::string::npos);
  const auto semitones = std::find_if(german.record.str().begin(), german.record.str().end(),
                                      [](const auto& e) { return e.original() == "semitones"; });
  ASSERT_NE(semitones, german.record.str().end());
  EXPECT_EQ(semitones->translation(), "Halbt\xc3\xb6ne");
  EXPECT_EQ(orv::toJuce(semitones->translation()),
            juce::String(juce::CharPointer_UTF8("Halbt\xc3\xb6ne")));
}

// One text of the list the tables are generated from.
struct ListEntry {
  int line = 0;  // where it starts in the list
  // Language key to text, such as "en" or "de". Every key of the list other than "file" and "line"
  // ends up here.
  std::map<std::string, std::string> texts;
  std::string file;
  // The line of the text in `file`, which the tables store too. It is unrelated to `line` above.
  int sourceLine = 0;
};

// Removes the outer quotes and resolves escapes: \n becomes a line break, and any other escaped
// character stands for itself, such as a quote or a backslash. A value without quotes is reported,
// yet still loses its first and last character.
std::string unquote(const std::string& value) {
  EXPECT_TRUE(value.size() >= 2 && value.front() == '"' && value.back() == '"') << value;
  std::string result;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    // The increment inside the condition steps onto the escaped character, so the else branch
    // appends that one and the backslash is dropped.
    if (value[i] == '\\' && value[++i] == 'n')
      result += '\n';
    else
      result += value[i];
  }
  return result;
}

// Reads entries of "key value" lines that are separated by empty lines. If the file can't be
// opened the list comes back empty, which the calling test treats as fatal.
std::vector<ListEntry> readList(const juce::File& file) {
  std::vector<ListEntry> entries;
  std::ifstream in(file.getFullPathName().toStdString());
  EXPECT_TRUE(in.good()) << file.getFullPathName();
  ListEntry current;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A comment line is passed over without closing the entry around it. It still counts in the
    // line number, which the loop header advances.
    if (!line.empty() && line[0] == '#')
      continue;
    if (line.empty()) {
      // Several empty lines in a row, or some at the top, add nothing, because an entry is stored
      // only once it has a text.
      if (!current.texts.empty())
        entries.push_back(current);
      current = ListEntry();
      continue;
    }
    // Updated until the first text has been stored, after which the number stays as it is for the
    // rest of the entry.
    if (current.texts.empty())
      current.line = number;
    const auto blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (key == "file")
      current.file = unquote(value);
    else if (key == "line")
      current.sourceLine = std::stoi(value);
    else
      current.texts[key] = unquote(value);
  }
  // The last entry may end with the file instead of an empty line, so it has to be stored here.
  if (!current.texts.empty())
    entries.push_back(current);
  return entries;
}

TEST(TranslationTables, TablesAreUpToDateWithTheListTheyAreMadeFrom) {
  // Reads the list from the source tree, which therefore has to be present where the test runs.
  const auto list =
      readList(juce::File(ORV_SOURCE_DIR).getChildFile("resources/translations/Strings.txt"));
  ASSERT_FALSE(list.empty());
  for (const auto& table : tables()) {
    SCOPED_TRACE(table.resource + ": run resources/translations/make-tables");
    std::map<std::string, const orv::TranslatedString*> byOriginal;
    for (const auto& entry : table.record.str())
      byOriginal[entry.original()] = &entry;
    // The loop below goes through the list only, so a table entry that the list no longer has
    // shows up just in this count.
    EXPECT_EQ(byOriginal.size(), list.size());
    for (const auto& item : list) {
      SCOPED_TRACE("Strings.txt:" + std::to_string(item.line));
      const auto en = item.texts.find("en");
      ASSERT_NE(en, item.texts.end());
      const auto found = byOriginal.find(en->second);
      ASSERT_NE(found, byOriginal.end()) << en->second;
      const auto& entry = *found->second;
      // The original is the English text itself, so the English table must leave the translation
      // unset instead of repeating it.
      if (table.language == "en") {
        EXPECT_FALSE(entry.has_translation());
      } else {
        const auto text = item.texts.find(table.language);
        ASSERT_NE(text, item.texts.end());
        EXPECT_EQ(entry.translation(), text->second);
      }
      EXPECT_EQ(entry.file(), item.file);
      EXPECT_EQ(entry.line(), static_cast<unsigned>(item.sourceLine));
    }
  }
}

// The string fields of the built-in tables that the program shows to the user. A command's
// `desc.full` sentence is its description for the command manager, which no screen shows.
bool isShownText(const pb::FieldDescriptor& field) {
  static const std::set<std::string> shown = {
      "orv.gui.ComponentProto.tooltip", "orv.gui.SliderProto.caption",
      "orv.gui.TextProto.caption",      "orv.gui.ToggleButtonProto.caption",
      "orv.gui.LabelProto.text",        "orv.gui.ComboBoxProto.item",
      "orv.command.Description.menu",   "orv.command.Description.help",
      "orv.command.Command.category",   "orv.command.Command.submenu_name",
  };
  // Compares the full name with package and message, so a field called "text" in another message
  // isn't picked up. A new field that reaches the screen has to be added to the set, otherwise its
  // texts go unchecked.
  return shown.count(field.full_name()) > 0;
}

// Walks through a message by reflection, so it works for any of the table types without knowing
// their structure. Shown strings go into the set, and nested messages are visited recursively.
void collectShownTexts(const pb::Message& message, std::set<std::string>* texts) {
  const pb::Reflection* reflection = message.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  // Lists only fields that are set. Unset submessages are never entered, so the recursion ends
  // even for types that contain themselves.
  reflection->ListFields(message, &fields);
  for (const auto* field : fields) {
    const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
    for (int i = 0; i < count; ++i) {
      if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
        collectShownTexts(field->is_repeated() ? reflection->GetRepeatedMessage(message, field, i)
                                               : reflection->GetMessage(message, field),
                          texts);
      } else if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING && isShownText(*field)) {
        const std::string text = field->is_repeated()
                                     ? reflection->GetRepeatedString(message, field, i)
                                     : reflection->GetString(message, field);
        if (!text.empty())
          texts->insert(text);
      }
    }
  }
  // A menu without a display name is shown by its name with a capital first letter.
  if (const auto* menu = dynamic_cast<const orv::program::Menu*>(&message)) {
    if (menu->description().menu().empty() && !menu->description().name().empty()) {
      std::string name = menu->description().name();
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      texts->insert(name);
    }
  }
}

TEST(TranslationTables, EveryTextTheOtherBuiltInTablesShowIsTranslated) {
  // Layouts, commands and menus, whichever of the built-in tables they are.
  std::vector<std::unique_ptr<pb::Message>> kinds;
  kinds.push_back(std::make_unique<orv::gui::Layouts>());
  kinds.push_back(std::make_unique<orv::command::Commands>());
  kinds.push_back(std::make_unique<orv::program::Menus>());

  std::set<std::string> shown;
  std::vector<std::string> scanned;
  for (int i = 0; i < BinaryData::namedResourceListSize; ++i) {
    const std::string name = BinaryData::namedResourceList[i];
    // Only text tables carry this ending; the other resources aren't meant for the parser.
    if (!endsWith(name, "_def"))
      continue;
    const std::string text = getNamedResource(name);
    for (const auto& kind : kinds) {
      // Starts each attempt with an empty record, since a failed parse can leave part of a message
      // behind.
      std::unique_ptr<pb::Message> record(kind->New());
      // Tables don't state their type, so the first type that parses is taken; text format rejects
      // field names a type lacks. An empty text parses as any type, hence the size check. A table
      // that fits none is passed over silently.
      if (parse(text, record.get()) && record->ByteSizeLong() > 0) {
        collectShownTexts(*record, &shown);
        scanned.push_back(name);
        break;
      }
    }
  }
  // The loop reports nothing when it recognises no table, so a known layout and a known tooltip
  // prove that it did its work.
  EXPECT_NE(std::find(scanned.begin(), scanned.end(), "GainPanel_def"), scanned.end());
  EXPECT_TRUE(shown.count("Mute Button: Mute or unmute the sound.")) << "the scan found nothing";

  std::set<std::string> originals;
  for (const auto& entry : english().record.str())
    originals.insert(entry.original());
  for (const auto& text : shown)
    EXPECT_TRUE(originals.count(text)) << "not in the translation tables: \"" << text << '"';
}

// The sources with their comments blanked out (line breaks kept), and with the contents of
// their string and character literals blanked as well when `literals` is set.
std::string blanked(const std::string& code, bool literals) {
  // The result keeps the length and line breaks of the input. An offset found in one blanked copy
  // is therefore valid in another and in the source, and line numbers can still be counted.
  std::string result = code;
  enum { CODE, STRING, CHARACTER, LINE_COMMENT, BLOCK_COMMENT } state = CODE;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    const char next = i + 1 < code.size() ? code[i + 1] : '\0';
    const auto blank = [&result](size_t at) {
      if (at < result.size() && result[at] != '\n')
        result[at] = ' ';
    };
    switch (state) {
      case CODE:
        if (c == '"')
          state = STRING;
        else if (c == '\'')
          state = CHARACTER;
        else if (c == '/' && (next == '/' || next == '*')) {
          state = next == '/' ? LINE_COMMENT : BLOCK_COMMENT;
          blank(i);
          blank(++i);
        }
        break;
      case STRING:
      case CHARACTER:
        // Only the quote that opened the literal closes it, so an apostrophe inside a string
        // changes nothing. The quotes themselves are never blanked.
        if (c == (state == STRING ? '"' : '\'')) {
          state = CODE;
          break;
        }
        if (literals) {
          blank(i);
          if (c == '\\')
            blank(i + 1);
        }
        // Steps over the escaped character, so that \" doesn't end the string.
        if (c == '\\')
          ++i;
        break;
      case LINE_COMMENT:
        if (c == '\n')
          state = CODE;
        blank(i);
        break;
      case BLOCK_COMMENT:
        blank(i);
        // The closing slash is consumed together with the star; left to the CODE state, it could
        // open another comment with the character after it.
        if (c == '*' && next == '/') {
          blank(++i);
          state = CODE;
        }
        break;
    }
  }
  return result;
}

bool isIdentifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A text that a source file hands to a Trans as a literal.
struct SourceText {
  std::string where;  // file:line
  std::string text;
};

// The literals that start the arguments of a Trans in `code`: Trans("..."), Trans name("...")
// and the same with braces; adjacent literals are joined as the compiler joins them.
std::vector<SourceText> translatedLiterals(const std::string& path, const std::string& source) {
  // Two copies with equal offsets: "Trans" is searched for in `bare`, where strings and comments
  // can't match, and the literal is read from `code`, where its contents still stand.
  const std::string code = blanked(source, false);
  const std::string bare = blanked(source, true);  // where to look for "Trans"
  std::vector<SourceText> found;
  const auto skipBlanks = [&code](size_t i) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
      ++i;
    return i;
  };
  for (size_t at = bare.find("Trans"); at != std::string::npos; at = bare.find("Trans", at + 1)) {
    size_t i = at + 5;
    // Accepts only the whole word. "TransformPanel" fails on the "f" that follows, while
    // "orv::Trans" passes because a colon is no part of an identifier.
    if ((at > 0 && isIdentifier(code[at - 1])) || (i < code.size() && isIdentifier(code[i])))
      continue;
    i = skipBlanks(i);
    while (i < code.size() && isIdentifier(code[i]))  // the name of a variable
      ++i;
    i = skipBlanks(i);
    // Declarations and references drop out here: in "const Trans& t = t_A" the next character is
    // "&", not an opening bracket.
    if (i >= code.size() || (code[i] != '(' && code[i] != '{'))
      continue;
    i = skipBlanks(i + 1);
    // An argument that isn't a literal, as in Trans(name), has a text known only at run time and
    // can't be checked here.
    if (i >= code.size() || code[i] != '"')
      continue;
    std::string text;
    // Each round reads one literal and then skips the blanks after it. A further quote means an
    // adjacent literal that belongs to the same text, so "Say \"hi\"" followed by " now" gives one
    // text.
    while (i < code.size() && code[i] == '"') {
      for (++i; i < code.size() && code[i] != '"'; ++i) {
        if (code[i] != '\\') {
          text += code[i];
          continue;
        }
        const char escaped = code[++i];
        text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      }
      i = skipBlanks(i + 1);
    }
    const auto line = 1 + std::count(code.begin(), code.begin() + static_cast<long>(at), '\n');
    found.push_back({path + ":" + std::to_string(line), text});
  }
  return found;
}

TEST(TranslationTables, EveryTextTheSourcesWriteAsATransIsTranslated) {
  // The scan itself, on code whose texts are known.
  const std::string sample =
      "const Trans t_A(\"Open...\", __FILE__, __LINE__);  // Trans(\"commented\")\n"
      "/* Trans t_B(\"commented too\"); */ auto s = orv::Trans{\"Say \\\"hi\\\"\" \" now\"};\n"
      "TransformPanel(\"no text\"); Trans(name); const Trans& t = t_A; f(\"Trans(\\\"x\\\")\", "
      "'T');\n";
  // Only the first text and the one in braces may be found. The sample also has both kinds of
  // comment, a longer class name, a variable as argument, a reference and a "Trans" inside a
  // string, all of which must be ignored.
  const auto sampled = translatedLiterals("Sample.cpp", sample);
  ASSERT_EQ(sampled.size(), 2u);
  EXPECT_EQ(sampled[0].text, "Open...");
  EXPECT_EQ(sampled[0].where, "Sample.cpp:1");
  EXPECT_EQ(sampled[1].text, "Say \"hi\" now");
  EXPECT_EQ(sampled[1].where, "Sample.cpp:2");

  std::vector<SourceText> texts;
  const juce::File sources = juce::File(ORV_SOURCE_DIR).getChildFile("src");
  for (const auto& entry : juce::RangedDirectoryIterator(sources, true, "*.cpp;*.h")) {
    const juce::File file = entry.getFile();
    // Paths are relative to the source folder, so a failure names the same place on every machine.
    const auto found = translatedLiterals(file.getRelativePathFrom(sources).toStdString(),
                                          file.loadFileAsString().toStdString());
    texts.insert(texts.end(), found.begin(), found.end());
  }
  const auto named = [&texts](const std::string& text) {
    return std::any_of(texts.begin(), texts.end(),
                       [&text](const auto& t) { return t.text == text; });
  };
  // Guards against a scan that finds nothing, which would let the loop below pass without checking
  // a text.
  EXPECT_TRUE(named("OK") && named("Cancel")) << "the scan missed the shared buttons";

  std::set<std::string> originals;
  for (const auto& entry : english().record.str())
    originals.insert(entry.original());
  for (const auto& text : texts)
    EXPECT_TRUE(originals.count(text.text))
        << text.where << ": not in the translation tables: \"" << text.text << '"';
}

}  // namespace
