// The calling thread's kernel id, cached per thread (gettid is a system call; critical sections
// record their owner on every entry).
//
//   DWORD me = current_thread_id();
#pragma once

#include <windows.h>

namespace ozm::platform {

// The kernel id of the calling thread; correct in a forked child too.
DWORD current_thread_id();

}  // namespace ozm::platform
