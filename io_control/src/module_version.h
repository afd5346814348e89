#pragma once
// The control module's version and title, as the about box shows them.
namespace vlr::ioctl {
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 28;
inline constexpr const char* kModuleTitle = "Vlr6261A";
}  // namespace vlr::ioctl
