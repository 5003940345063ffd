#pragma once
#include <cstdint>
#include <string>

// Path of one of the engine's two pipes: the socket "<base><identifier as %08X><IB|OB>" in the
// per-user runtime folder. inbound true gives "IB" (requests, main program to engine), false "OB"
// (replies and notices). Empty when there is no usable runtime folder.
std::string BuildPipeName(bool inbound, const std::string& base, uint32_t identifier);
