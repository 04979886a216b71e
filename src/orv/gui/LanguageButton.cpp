/*
 * Keeps the tooltip's untranslated text as the source, so that a language change translates it
 * afresh instead of working from an earlier translation. Construction, a new tooltip and a
 * language change all end in the same refresh.
 */
#include "orv/gui/LanguageButton.h"

#include "orv/base/Trans.h"
#include "orv/gui/AccessibleName.h"

namespace orv {
namespace gui {

LanguageButton::LanguageButton(const juce::String& name, const juce::String& tooltip,
                               juce::DrawableButton::ButtonStyle style)
    : juce::DrawableButton(name, style) {
  setEdgeIndent(3);
  setTooltip(tooltip);
}

void LanguageButton::setTooltip(const juce::String& text) {
  tooltip_ = text.toStdString();
  languageChanged();
}

void LanguageButton::languageChanged() {
  const juce::String translated = tooltip_.empty() ? juce::String() : juce::String(Trans(tooltip_));
  // The qualified name reaches JUCE's setter. Unqualified, the call would enter the override
  // above, which stores the translation as the source and calls back here without end.
  juce::DrawableButton::setTooltip(translated);
  setTitle(tooltipTitle(translated));
}

juce::DrawableButton::ButtonStyle toButtonStyle(ButtonProto::Style style) {
  switch (style) {
    case ButtonProto::ImageFitted: return juce::DrawableButton::ImageFitted;
    case ButtonProto::ImageRaw: return juce::DrawableButton::ImageRaw;
    case ButtonProto::ImageAboveTextLabel: return juce::DrawableButton::ImageAboveTextLabel;
    case ButtonProto::ImageOnButtonBackground: return juce::DrawableButton::ImageOnButtonBackground;
    case ButtonProto::ImageStretched: return juce::DrawableButton::ImageStretched;
  }
  // Reached only by a value outside the named styles.
  return juce::DrawableButton::ImageFitted;
}

}  // namespace gui
}  // namespace orv
