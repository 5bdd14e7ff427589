#include <cstdio>

#include "platform/Paths.h"

int main() {
  std::printf("Vellumor: the program folder is %s.\n"
              "The message store is being built; the window and the board link are not yet.\n",
              vellumor::ProgramFolder().c_str());
  return 0;
}
