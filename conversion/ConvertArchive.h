#pragma once

#include "conversion/ConversionProgress.h"
#include "platform/MessageBox.h"
#include "wizard/WizardData.h"

namespace kp {

// Converts the archive that the bag holds ("auth": the opened ArchiveAccess; "DBPath": its
// path; "Reg": the settings with the maintenance account) to schema 02.00.00, and shows the
// outcome through messages. An error before the transaction leaves the run unhandled.
void ConvertArchive(WizardData& bag, MessageBox& messages, const ProgressCallback& progress = {});

}  // namespace kp
