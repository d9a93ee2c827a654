// FileList: the file names of the command line, last named first.
#pragma once

#include "picopak/common/linked_stack.h"

namespace picopak {

// Each entry refers to a command-line word (after wildcard expansion) that the entry point keeps
// alive for the whole invocation; the list never copies or releases the words.
using FileList = LinkedStack<const char>;

}  // namespace picopak
