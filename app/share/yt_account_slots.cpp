/*
 * Reads and writes the default account's index through a profile object made for each call, and
 * gathers the account names by asking the token store for one slot after another. Nothing is
 * cached here.
 */
#include "app/share/yt_account_slots.h"

#include "platform/profile/profile.h"
#include "uploader/token_store.h"
#include "uploader/yt_service_settings.h"

namespace {

constexpr const char* kDefaultValue = "DefaultYT";

}  // namespace

int32_t ReadDefaultYT() {
    platform::Profile profile;
    const std::optional<uint32_t> value = profile.GetDword(kUploaderSettingsKey, kDefaultValue);
    // A stored -1 sits in the unsigned DWORD as 0xFFFFFFFF; the cast turns it back into -1, the
    // same answer as for an absent value.
    return value ? static_cast<int32_t>(*value) : -1;
}

bool WriteDefaultYT(int32_t index) {
    platform::Profile profile;
    return profile.SetDword(kUploaderSettingsKey, kDefaultValue, static_cast<uint32_t>(index));
}

std::array<std::optional<std::string>, kYtAccountSlots> LoadYtAccountNames() {
    std::array<std::optional<std::string>, kYtAccountSlots> names;
    for (int slot = 0; slot < kYtAccountSlots; ++slot) {
        if (std::optional<StoredAccount> account = LoadTokens(slot)) names[static_cast<size_t>(slot)] = std::move(account->name);
    }
    return names;
}
