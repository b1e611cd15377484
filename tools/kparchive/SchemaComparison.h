#pragma once

#include "tools/kparchive/ArchiveSchema.h"
#include "tools/kparchive/DifferenceList.h"

namespace kp::tools {

// Compares the archive's schema with the one expected of it, the backup's schema as the conversion
// changes it, and adds every difference to the list: a table, column or key that is missing, in
// excess or defined otherwise, and columns in another order. A table, column or key that is as the
// backup had it, where the conversion would change it, is no difference here: it is one of the
// conversion's changes that the archive lacks.
void CompareSchemas(const ArchiveSchema& backup, const ArchiveSchema& expected, const ArchiveSchema& archive,
                    DifferenceList& differences);

}  // namespace kp::tools
