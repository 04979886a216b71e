#include "orv/drav/callbacks/Callbacks.h"

#include "orv/drav/callbacks/ApplyCallbacks.h"
#include "orv/drav/callbacks/GlobalCallbacks.h"
#include "orv/drav/callbacks/InstanceCallbacks.h"
#include "orv/drav/callbacks/Plain.h"
#include "orv/drav/callbacks/RepeatedCallbacks.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/drav/commands/DravProgram.h"
#include "orv/util/Cuttable.h"
#include "orv/util/Undo.h"
#include "orv/util/cd/CD.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

void copy() { util::copyToClipboard(); }
void cut() { util::cutToClipboard(); }
void del() { util::cutNoClipboard(); }
void paste() { util::pasteFromClipboard(); }

// The clipboard, undo and CD commands of the layers below.
void registerFoundationCallbacks(program::Program* program) {
  addPlain(program, Command::COPY, &copy);
  addPlain(program, Command::CUT, &cut);
  addPlain(program, Command::DEL, &del);
  addPlain(program, Command::EJECT_CDS, &util::cd::ejectAll);
  addPlain(program, Command::PASTE, &paste);
  addPlain(program, Command::REDO, &util::redo);
  addPlain(program, Command::UNDO, &util::undo);
}

}  // namespace

void registerAll(DravProgram* program) {
  registerGlobalCallbacks(program);
  registerFoundationCallbacks(program);
  registerInstanceCallbacks(program);
  registerApplyCallbacks(program);
  registerRepeatedCallbacks(program);
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
