/*
 * Checks that LinkedStack works as a last-in, first-out stack of pointers it does not own.
 * PopFront returns the latest push, or nullptr once the stack is empty. CopyFrom builds a stack
 * that pops in the same order, and the source keeps its own items.
 */
#include "picopak/common/linked_stack.h"

#include <gtest/gtest.h>

namespace picopak {
namespace {

TEST(LinkedStack, PopsInReverseOrderOfPushes) {
  int a = 1, b = 2, c = 3;
  LinkedStack<int> stack;
  EXPECT_EQ(stack.PopFront(), nullptr);
  ASSERT_TRUE(stack.PushFront(&a));
  ASSERT_TRUE(stack.PushFront(&b));
  ASSERT_TRUE(stack.PushFront(&c));
  EXPECT_EQ(stack.PopFront(), &c);
  EXPECT_EQ(stack.PopFront(), &b);
  EXPECT_EQ(stack.PopFront(), &a);
  EXPECT_EQ(stack.PopFront(), nullptr);
  EXPECT_TRUE(stack.Empty());
}

TEST(LinkedStack, CopyIsIndependentAndKeepsOrder) {
  int a = 1, b = 2;
  LinkedStack<int> stack;
  ASSERT_TRUE(stack.PushFront(&a));
  ASSERT_TRUE(stack.PushFront(&b));
  LinkedStack<int> copy;
  // CopyFrom can fail, so its result is asserted before the copy is popped.
  ASSERT_TRUE(copy.CopyFrom(stack));
  EXPECT_EQ(copy.PopFront(), &b);
  EXPECT_EQ(copy.PopFront(), &a);
  EXPECT_EQ(copy.PopFront(), nullptr);
  // The original still holds both, and clearing it leaves the items alone.
  EXPECT_EQ(stack.PopFront(), &b);
  stack.Clear();
  EXPECT_TRUE(stack.Empty());
  EXPECT_EQ(a, 1);
}

}  // namespace
}  // namespace picopak
