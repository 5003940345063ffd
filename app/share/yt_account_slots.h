#pragma once
// The main program's view of the stored video-service accounts: slots YT00-YT04 of the token
// store (uploader/token_store.h: LoadTokens, SaveTokens, DeleteTokens) and the default account
// DefaultYT, a DWORD under the settings key. Every failure is quiet. UI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr int kYtAccountSlots = 5;

// The default account's slot; -1 for none, also when the value is absent. It may name an empty
// slot (readers then select nothing).
int32_t ReadDefaultYT();
// Stores the default account's slot (-1 for none). False when the profile could not be written.
bool WriteDefaultYT(int32_t index);

// The name of each slot's account; none for an empty or unreadable slot.
std::array<std::optional<std::string>, kYtAccountSlots> LoadYtAccountNames();
