// Device control of the COM area: a memory shortage for task memory. Only
// tests and tools call this; the system's own code never does.
#pragma once

// The next `count` task-memory allocations of this process (CoTaskMemAlloc,
// CoTaskMemRealloc, and the BSTRs built on them) fail as if memory had run
// out; 0 ends the shortage.
void DevCtl_FailTaskMemAllocs(int count);
