// The program's model as the source of the layouts: its layout table, its constants and the
// program's resizer field, for as long as the model lives.

#include <gtest/gtest.h>

#include "orv/gui/proto/Constants.h"
#include "orv/gui/proto/Layout.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

TEST_F(ModelTest, IsTheLayoutSourceWhileItLives) {
  EXPECT_EQ(gui::getLayoutSource(), nullptr);
  build();
  ASSERT_EQ(gui::getLayoutSource(), model_.get());
  const gui::LayoutSource& source = *gui::getLayoutSource();
  EXPECT_EQ(&source.constants(), &model_->impl()->constants());
  EXPECT_EQ(source.constants().getDouble("RESIZER_SIZE"), 7);
  EXPECT_EQ(&source.resizerAddress(), &program_->resizerAddress());

  EXPECT_EQ(gui::makeLayout("NoSuchLayout", nullptr), nullptr);

  model_.reset();
  EXPECT_EQ(gui::getLayoutSource(), nullptr);
  EXPECT_EQ(gui::makeLayout("NoSuchLayout", nullptr), nullptr);
  const std::vector<std::string> made = errors();
  ASSERT_GE(made.size(), 2u);
  EXPECT_EQ(made[made.size() - 2], "Can't make layout NoSuchLayout");
  EXPECT_EQ(made.back(), "Can't make layout NoSuchLayout");
}

// A model without tables has no layouts, and an empty table of constants.
TEST(PlainModel, HasNoLayouts) {
  program::JuceModel model;
  EXPECT_EQ(model.getLayout("GainPanel"), nullptr);
  EXPECT_EQ(model.constants().getMaker("Waveform"), nullptr);
  EXPECT_EQ(gui::getLayoutSource(), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace orv
