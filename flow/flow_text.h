// Small texts every flow state shares: where a version's patches live on the content servers,
// and how an update error is shown to the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flow/state.h"

namespace vh::flow {

// "patchs/<version>/<name>": the game version as it is, the launcher version with "." as "_".
std::string PatchPath(UpdateTarget target, const std::string& gameVersion,
                      const std::string& launcherVersion, const std::string& name);

// The error text of the update-error dialog: the code and a line feed when there is a code, the
// message, then the detail in parentheses when there is one.
std::string ComposeUpdateErrorText(int32_t code, const std::string& message,
                                   const std::string& detail);

// A byte count for the launcher log: "12.3 MiB (12897484 bytes)", or "512 bytes".
std::string SizeInWords(int64_t bytes);

// Addresses as one text, separated by blanks.
std::string JoinAddresses(const std::vector<std::string>& addresses);

// The version a manifest document names, in either layout: the text of its "version" member, or
// the "md5" of a "version" entry. Empty when there is none.
std::string ManifestTextVersion(const std::string& text);

}  // namespace vh::flow
