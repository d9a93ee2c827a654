// The program's entry point: argument words in, exit code out.
#pragma once

namespace picopak {

int EntryPoint(int argc, char** argv);

}  // namespace picopak
