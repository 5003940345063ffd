// The main program's own main under another name, so that a tool can run the program unchanged
// after setting up its surroundings.
#define main RunOrvikaPCTool
#include "app/shell/main.cpp"
#undef main
