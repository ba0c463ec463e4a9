// Names of the hidden temporary files that outputs are written to before
// they replace their target: of bounded length whatever the target's name,
// and telling which process made them, so that the files of writers that
// were killed can be found and removed.
#pragma once

#include <filesystem>
#include <string>

namespace veltro::temporary_name {

// ".{target's name, cut to 128 bytes}.tmp-{key}-{pid}-{n}-{r}", at most 190
// bytes: key is 16 hex digits standing for the target's whole name and for
// this system's processes (its boot and process namespace), so that a name
// is only ever taken for one of this system's processes; n and r keep the
// names of one process apart.
std::string for_target(const std::filesystem::path& target);

// Removes the temporary files of `target` in its folder whose process no
// longer runs on this system. Files of other targets, of other systems or
// boots, of processes still running, and every name not made by
// for_target stay. Does nothing where the system cannot be told apart (no
// /proc). Failures are ignored.
void remove_abandoned(const std::filesystem::path& target) noexcept;

}  // namespace veltro::temporary_name
