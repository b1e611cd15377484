#pragma once

namespace kp {

// The keys of the wizard data bag, between the host, the selection page and the conversion.
// The product's settings object (Settings), stored by the host.
inline constexpr const char* kSettingsKey = "Reg";
// The archive the validation opened (ArchiveAccess), stored by the selection page.
inline constexpr const char* kArchiveKey = "auth";
// The archive's path: the selection page's path box, copied in by the wizard.
inline constexpr const char* kArchivePathKey = "DBPath";

}  // namespace kp
