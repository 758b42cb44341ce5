/*
 * Fills an InstructionSet record by record and checks that order and repeated mnemonics survive.
 */
#include "common/instruction_set.hpp"

#include <gtest/gtest.h>

namespace {

using common::InstructionSet;

TEST(InstructionSet, KeepsEveryRecordInInsertionOrder) {
  std::string name = "ARM64";
  InstructionSet set(name);
  // Shows that the set holds its own copy of the name.
  name = "changed";
  EXPECT_EQ(set.architecture, "ARM64");
  EXPECT_TRUE(set.instructions.empty());

  set.add_instruction({"ADD", "first", 0xFF, 0x01, "a"});
  set.add_instruction({"SUB", "second", 0xFF, 0x01, "b"});
  // A repeated mnemonic gets its own slot at index 2 and leaves the first ADD as it was.
  set.add_instruction({"ADD", "third", 0xFF, 0x02, "c"});
  ASSERT_EQ(set.instructions.size(), 3u);
  EXPECT_EQ(set.instructions[0].description, "first");
  EXPECT_EQ(set.instructions[1].description, "second");
  EXPECT_EQ(set.instructions[2].description, "third");
  EXPECT_EQ(set.instructions[2].mnemonic, "ADD");
}

}  // namespace
