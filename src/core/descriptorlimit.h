#pragma once

namespace jdl {

// The process's limit on open descriptors. The soft limit (often 1 024) is
// raised to the hard one once at start, so that the console's files,
// devices and network peers have room; what is listening on the network
// keeps its own caps well under whatever limit it finds.
//
// Raises the soft limit to the hard one; the soft limit after (or before,
// when it cannot be raised).
long raiseDescriptorLimit();
// The soft limit now; a large value when there is none.
long descriptorLimit();

} // namespace jdl
