#include "picopak/driver/entry_point.h"

int main(int argc, char** argv) { return picopak::EntryPoint(argc, argv); }
