// Bytes read so far as the kernel counts them (rchar of /proc/.../io: every
// read, whether the disk or the page cache served it).
#pragma once

#include <QtGlobal>

namespace test_support {

// By this process, by the calling thread alone, or by process `pid` (one
// of this user's); -1 when not known (the process is gone).
qint64 bytesReadByThisProcess();
qint64 bytesReadByThisThread();
qint64 bytesReadByProcess(qint64 pid);

}  // namespace test_support
