#include "player/player.h"

// The command line is read by the capture library at load; the window is
// shown normally.
int main() { return PlayerWinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL); }
