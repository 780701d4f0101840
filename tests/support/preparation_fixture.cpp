#include "support/preparation_fixture.h"

#include "engine/engine_state.h"
#include "qpz32d5.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {

void PreparationFixture::SetUp() {
  // A temporary folder of this process: the prepared and intermediate files
  // have fixed names, and tests run side by side.
  SetTempBase(TempDir(tag_ + "-tmp"));
  ATyp(200);
  ATyp(0);
  ASSERT_EQ(AInit(0) & 1, 0);
  dir = TempDir(tag_);
}

void PreparationFixture::TearDown() {
  // A test of the conversion mode leaves it to the next test otherwise.
  gEngine.player.KonvertMode = 0;
  AEnd();
  ClearTempBase();
}

}  // namespace qpz::test
