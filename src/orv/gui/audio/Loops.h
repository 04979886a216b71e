#pragma once

// The table of the current track's loop points: one row per loop point, a "Time" and a "Name"
// column. The table's row selection and the loop points' `selected` flags follow each other;
// names are edited in place, one undo step per edit; a double click plays that loop point's
// segment alone; while the table has the focus it is the target of cut, copy and paste.
//
// Every change the user makes is stored at once, undoably, and comes back through the record
// listener, which runs on the "updateData" thread under the message-manager lock; everything
// else runs on the message thread.

#include <functional>
#include <memory>

#include "orv/app/LanguageListener.h"
#include "orv/data/Address.h"
#include "orv/data/DataListener.h"
#include "orv/gui/TableController.h"
#include "orv/util/Cuttable.h"
#include "orv/util/Subscription.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace gui {
namespace audio {

class Loops;

// Cut, copy and paste of the table's selected loop points, in the clipboard's YAML form.
class LoopsCuttable : public util::Cuttable {
 public:
  explicit LoopsCuttable(Loops* loops) : loops_(loops) {}

  bool canCopy() const override;
  // At least two loop points selected, or one that is not the track's first (the first, at
  // the start, has no `time` and always stays).
  bool canCut() const override;
  bool canPaste(const std::string& text) const override;
  // Merges the pasted loop points into the track's, keeping the track's length and sample
  // rate; pasted points outside the track are dropped. False, changing nothing, when the text
  // is not a loop-point list or nothing of it lies inside the track.
  bool paste(const std::string& text) override;
  std::string cuttableName() const override { return "Loops"; }
  std::string copy() const override;
  // Removes the selected loop points but the first, which keeps its flag.
  void cut() override;

 private:
  Loops* const loops_;
};

class Loops : public TableController,
              public data::DataListener<widget::waveform::Viewport>,
              public app::LanguageListener,
              public util::HasCuttable {
 public:
  // Asks the program's player to run (it starts only when stopped).
  using PlayHook = std::function<void()>;

  // Named "Loops", bound to the current track's Viewport.
  explicit Loops(PlayHook play);
  ~Loops() override;

  int getNumRows() override;
  // Selects the clicked loop point's segment alone and starts playback.
  void cellDoubleClicked(int row, int columnId, const juce::MouseEvent& event) override;
  // The user changed the row selection: the loop points' flags follow it.
  void selectedRowsChanged(int lastRowSelected) override;

  void setFieldValue(int column, int row, const juce::String& text) override;
  juce::String displayText(int column, int row) const override;
  // The hint, and in a name cell the whole name on a line of its own.
  juce::String cellTooltip(int column, int row) const override;
  // A name takes at most util::MAX_LOOP_POINT_NAME_LENGTH characters.
  int maximumTextLength(int column) const override;
  bool selected(int row) const override;
  // Opens (true) or closes the undo group of one cell edit.
  void setEditing(bool editing) override;
  // The row selection follows the flags, then the rows are refreshed and repainted.
  void update() override;
  // The track and the time of the row's loop point.
  juce::String rowIdentity(int row) const override;

  void operator()(const widget::waveform::Viewport& viewport) override;
  void languageChanged() override;
  util::Cuttable* cuttable() override;

  // The column list every table starts from: Time (not editable) and Name.
  static const TableColumnList& defaultColumns();

 private:
  // The cell's address in the Viewport record.
  data::AddressProto getAddress(int column, int row) const;
  // The flags of every loop point set to `flag(index)`; true when any changed. Under the lock.
  template <typename Flag>
  bool setFlags(Flag flag);

  // The table's copy of the track's Viewport, and the track's record it came from.
  widget::waveform::Viewport viewport_;
  const void* source_ = nullptr;
  const data::Address base_;
  const PlayHook play_;
  std::unique_ptr<LoopsCuttable> cuttable_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::DataListener<widget::waveform::Viewport>> subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(Loops)
};

}  // namespace audio
}  // namespace gui
}  // namespace orv
