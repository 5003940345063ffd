#pragma once
#include <cstdint>
#include <string>

// The base name of the engine's pipes and of its lock.
inline constexpr const char* kEnginePipeBaseName = "decode";

// Path of one of the engine's two pipes: the socket "<base><identifier as %08X><IB|OB>" in the
// per-user runtime folder. inbound true gives "IB" (requests, main program to engine), false "OB"
// (replies and notices). Empty when there is no usable runtime folder.
std::string BuildPipeName(bool inbound, const std::string& base, uint32_t identifier);

// Name of the instance lock (platform::InstanceLock) of the engine that serves the pipes of
// `base` and `identifier`: "<base><identifier as %08X>", so one engine at a time serves a pair.
std::string BuildPipeLockName(const std::string& base, uint32_t identifier);
