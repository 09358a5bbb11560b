// A process captured so that its dump can be written while it runs on: every thread is frozen,
// its registers are read, a stopped copy-on-write clone of the process is forked inside it (see
// fork_injection.h), and the threads are let go. The clone keeps the memory, the mappings and the
// descriptors of the moment of the freeze for as long as it lives, which is until
// release_clone, or until the thread that captured it exits.
//
//   captured_process captured;
//   if (fork_result r = capture_with_clone(pid, captured); r.refusal != clone_refusal::none)
//       ...dump the live process instead...
//   dump_captured(captured, fd, request);      // see dump_clone.h
//   release_clone(captured);
#pragma once

#include "minidump/capture/fork_injection.h"
#include "minidump/snapshot/process_snapshot.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace ozm::minidump {

struct captured_process {
    pid_t pid = 0;                         // the process that was captured
    pid_t clone = 0;                       // its stopped clone; 0 once released
    std::vector<thread_snapshot> threads;  // ids and registers at the freeze, main thread first
    std::string executable;                // the path of its executable
};

// Captures `pid` as described above. On a refusal nothing is left behind and the process runs
// on as before.
fork_result capture_with_clone(pid_t pid, captured_process& out);

// Kills the clone and collects it, here and (stopping one of its threads for a moment) inside
// the captured process, so that not even a zombie remains. Safe to call twice.
void release_clone(captured_process& captured);

}  // namespace ozm::minidump
