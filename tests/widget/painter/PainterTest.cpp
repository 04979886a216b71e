// The widget painter on an image's graphics context: background, foreground and font from the
// widget's record, the palette chosen from a table by mouse state and selection, the old font
// back afterwards; the graphics-state guard; and fonts made from font descriptions.

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <string>

#include "orv/gui/Font.h"
#include "orv/widget/Painter.h"
#include "support/TextRecord.h"

namespace orv {
namespace widget {
namespace {

using test::textRecord;

gui::Colors palette(juce::uint32 background, juce::uint32 foreground) {
  gui::Colors colors;
  colors.add_color()->set_argb(background);
  colors.add_color()->set_argb(foreground);
  return colors;
}

constexpr juce::uint32 CANVAS = 0xFF203040;

// A 10 x 10 image filled with CANVAS and drawn on with its own font.
struct Canvas {
  juce::Image image{juce::Image::ARGB, 10, 10, true};
  juce::Graphics g{image};
  const juce::Font font{"DejaVu Serif", 7.0f, juce::Font::italic};

  Canvas() {
    g.fillAll(juce::Colour(CANVAS));
    g.setFont(font);
  }
  juce::uint32 at(int x, int y) const { return image.getPixelAt(x, y).getARGB(); }
};

TEST(Painter, PaintsTheBackgroundUnlessTransparentAndRestoresTheFont) {
  struct Case {
    const char* widget;
    juce::uint32 background;  // the pixel after the painter was made
    juce::uint32 foreground;  // the colour a fill takes within the painter
  };
  const Case cases[] = {
      {"colors { color { argb: 0xFF112233 } color { argb: 0xFF445566 } }", 0xFF112233, 0xFF445566},
      // No colours: the built-in palette, white on light blue.
      {"", 0xFFFFFFFF, 0xFFADD8E6},
      {"transparent: true colors { color { argb: 0xFF112233 } color { argb: 0xFF445566 } }", CANVAS,
       0xFF445566},
      {"transparent: true", CANVAS, 0xFFADD8E6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.widget);
    Canvas canvas;
    const Widget widget = textRecord<Widget>(std::string(c.widget) +
                                             " font { name: 'DejaVu Sans' "
                                             "font_height: 12 }");
    {
      Painter painter(widget, &canvas.g);
      EXPECT_EQ(canvas.at(3, 3), c.background);
      EXPECT_EQ(canvas.g.getCurrentFont(), gui::getFont(widget.font()));
      EXPECT_EQ(painter.margin(), 2u);
      canvas.g.fillRect(0, 0, 2, 2);
      EXPECT_EQ(canvas.at(0, 0), c.foreground);
      painter.setColor(5);
      canvas.g.fillRect(8, 8, 2, 2);
      EXPECT_EQ(canvas.at(9, 9), 0xFFFF0000u);
    }
    EXPECT_EQ(canvas.g.getCurrentFont(), canvas.font);
  }
}

TEST(Painter, PaletteFromTheTableByMouseStateAndSelection) {
  // Each palette's background tells which one was chosen: 0xFF0000ms for table[m][s].
  const auto entry = [](int m, int s) { return palette(0xFF000000 | (m << 4) | s, 0xFFFFFFFF); };
  const juce::uint32 own = 0xFFABCDEF;

  struct Case {
    const char* state;
    bool filled[3][2];  // which table entries have colours
    juce::uint32 background;
  };
  const Case cases[] = {
      {"mouse: HOVERING selected: true", {{1, 1}, {1, 1}, {1, 1}}, 0xFF000021},
      {"mouse: HOVERING selected: true", {{1, 1}, {1, 1}, {1, 0}}, 0xFF000020},
      {"mouse: HOVERING selected: true", {{1, 1}, {1, 1}, {0, 0}}, 0xFF000011},
      {"mouse: HOVERING selected: true", {{1, 1}, {1, 0}, {0, 0}}, 0xFF000010},
      {"mouse: HOVERING", {{1, 1}, {0, 1}, {0, 1}}, own},
      {"mouse: DOWN selected: true", {{1, 1}, {0, 0}, {1, 1}}, own},
      {"mouse: DOWN", {{1, 1}, {1, 1}, {1, 1}}, 0xFF000010},
      // Rows 1 and 2 empty: a hovering widget keeps its own palette, row 0 is not tried.
      {"mouse: HOVERING", {{1, 1}, {0, 0}, {0, 0}}, own},
      {"selected: true", {{1, 1}, {1, 1}, {1, 1}}, 0xFF000001},
      {"selected: true", {{1, 0}, {1, 1}, {1, 1}}, 0xFF000000},
      {"selected: true", {{0, 0}, {1, 1}, {1, 1}}, own},
      {"", {{0, 1}, {1, 1}, {1, 1}}, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Painter::Table table;
    for (int m = 0; m < 3; ++m)
      for (int s = 0; s < 2; ++s)
        if (c.filled[m][s])
          table[m][s] = entry(m, s);
    Widget widget = textRecord<Widget>(std::string("state { ") + c.state + " }");
    *widget.mutable_colors() = palette(own, 0xFF000000);
    Canvas canvas;
    Painter painter(widget, &canvas.g, &table);
    EXPECT_EQ(canvas.at(5, 5), c.background);
  }
}

TEST(Restorer, RestoresTheSavedStateOnce) {
  Canvas canvas;
  canvas.g.setColour(juce::Colours::red);
  {
    Restorer outer(&canvas.g);
    canvas.g.setColour(juce::Colours::green);
    {
      Restorer inner(&canvas.g);
      canvas.g.setColour(juce::Colours::blue);
      canvas.g.setOrigin(4, 4);
      inner.restore();
      // Restored at once, and the end of `inner` doesn't restore `outer`'s state too.
      canvas.g.fillRect(0, 0, 1, 1);
      EXPECT_EQ(canvas.image.getPixelAt(0, 0), juce::Colours::green);
    }
    canvas.g.fillRect(1, 0, 1, 1);
    EXPECT_EQ(canvas.image.getPixelAt(1, 0), juce::Colours::green);
  }
  canvas.g.fillRect(2, 0, 1, 1);
  EXPECT_EQ(canvas.image.getPixelAt(2, 0), juce::Colours::red);
}

TEST(Font, FontsFromDescriptions) {
  struct Case {
    const char* desc;
    juce::String typeface;
    float height;
    int style;
  };
  const Case cases[] = {
      {"", juce::Font::getDefaultSansSerifFontName(), 18.0f, juce::Font::plain},
      {"type: SANS_SERIF", juce::Font::getDefaultSansSerifFontName(), 18.0f, juce::Font::plain},
      {"type: SERIF font_height: 9.5", juce::Font::getDefaultSerifFontName(), 9.5f,
       juce::Font::plain},
      {"type: MONOSPACE style { italic: true }", juce::Font::getDefaultMonospacedFontName(), 18.0f,
       juce::Font::italic},
      {"name: 'DejaVu Sans Mono' type: SERIF style { bold: false }", "DejaVu Sans Mono", 18.0f,
       juce::Font::plain},
      {"name: 'DejaVu Serif' style { bold: true underlined: true }", "DejaVu Serif", 18.0f,
       juce::Font::bold | juce::Font::underlined},
      {"style { bold: true italic: true underlined: true }",
       juce::Font::getDefaultSansSerifFontName(), 18.0f,
       juce::Font::bold | juce::Font::italic | juce::Font::underlined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const juce::Font font = gui::getFont(textRecord<gui::FontDesc>(c.desc));
    EXPECT_EQ(font.getTypefaceName(), c.typeface);
    EXPECT_EQ(font.getHeight(), c.height);
    EXPECT_EQ(font.getStyleFlags(), c.style);
  }
}

TEST(Font, TheDefaultFamiliesAreSystemFontsThatDrawText) {
  // Whatever fonts the machine has: each default is one of them, and it draws the text.
  const juce::StringArray installed = juce::Font::findAllTypefaceNames();
  for (const auto type :
       {gui::FontDesc::SANS_SERIF, gui::FontDesc::SERIF, gui::FontDesc::MONOSPACE}) {
    SCOPED_TRACE(gui::FontDesc::Type_Name(type));
    gui::FontDesc desc;
    desc.set_type(type);
    const juce::Font font = gui::getFont(desc);
    const juce::String family = font.getTypefacePtr()->getName();
    EXPECT_TRUE(installed.contains(family)) << family;
    EXPECT_GT(font.getStringWidthFloat("Dravonel"), 30.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, "Dravonel", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath(outline);
    EXPECT_FALSE(outline.getBounds().isEmpty()) << family;
  }
}

}  // namespace
}  // namespace widget
}  // namespace orv
