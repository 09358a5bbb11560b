// Test seams of the debug help family: make MiniDumpWriteDump fail a given number of times with a
// given code (without touching the file), see the calls it received, and hide the process
// snapshot functions or make them fail, so the tool's retry ladder and its snapshot fallback can
// be tested without a real failure.
//
//   ozm::platform::testing::dbghelp_seams seams;        // resets everything at both ends
//   seams.fail_next(2, ERROR_DISK_FULL);               // the third call writes the dump
//   ...code under test...
//   auto calls = seams.calls();                        // calls[i].dump_type, .comment, ...
//   seams.set_pss(ozm::platform::testing::pss_mode::failing, ERROR_ACCESS_DENIED);
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

extern "C" {
// The next `times` calls fail with `error` before doing anything; 0 turns failing off.
OZM_PLATFORM_API void ozm_testing_dbghelp_fail(unsigned times, DWORD error);
// Forgets the recorded calls, the failures and the snapshot mode.
OZM_PLATFORM_API void ozm_testing_dbghelp_reset();
// Calls of MiniDumpWriteDump since the last reset, failed ones included.
OZM_PLATFORM_API std::size_t ozm_testing_dbghelp_call_count();
// What call `index` received: its dump type, whether exception, callback and user stream
// information were given and whether the callback called the handle a snapshot; the comment
// stream's text (NUL-terminated, cut to `size` characters) and its full length, or (size_t)-1
// when there is no such call.
OZM_PLATFORM_API std::size_t ozm_testing_dbghelp_call(std::size_t index, DWORD* dump_type,
                                                      DWORD* process_id, BOOL* exception,
                                                      BOOL* callback, BOOL* snapshot,
                                                      WCHAR* comment, std::size_t size);
// 0: the snapshot functions as built; 1: hidden (GetProcAddress finds none); 2: present, and
// PssCaptureSnapshot fails with `error`.
OZM_PLATFORM_API void ozm_testing_dbghelp_set_pss(int mode, DWORD error);
}

namespace ozm::platform::testing {

enum class pss_mode { normal = 0, hidden = 1, failing = 2 };

struct minidump_call {
    DWORD dump_type = 0;
    DWORD process_id = 0;
    bool exception = false;
    bool callback = false;
    bool snapshot = false;  // the callback answered that the handle is a snapshot
    std::wstring comment;
};

class dbghelp_seams {
  public:
    dbghelp_seams() { ozm_testing_dbghelp_reset(); }
    ~dbghelp_seams() { ozm_testing_dbghelp_reset(); }
    dbghelp_seams(const dbghelp_seams&) = delete;
    dbghelp_seams& operator=(const dbghelp_seams&) = delete;

    void fail_next(unsigned times, DWORD error) { ozm_testing_dbghelp_fail(times, error); }
    void set_pss(pss_mode mode, DWORD error = ERROR_NOT_SUPPORTED) {
        ozm_testing_dbghelp_set_pss(static_cast<int>(mode), error);
    }
    std::vector<minidump_call> calls() const {
        std::vector<minidump_call> out;
        for (std::size_t i = 0; i < ozm_testing_dbghelp_call_count(); ++i) {
            minidump_call c;
            BOOL exception = FALSE, callback = FALSE, snapshot = FALSE;
            const std::size_t length = ozm_testing_dbghelp_call(
                i, &c.dump_type, &c.process_id, &exception, &callback, &snapshot, nullptr, 0);
            std::vector<WCHAR> text(length + 1);
            ozm_testing_dbghelp_call(i, &c.dump_type, &c.process_id, &exception, &callback,
                                     &snapshot, text.data(), text.size());
            c.comment.assign(text.data(), length);
            c.exception = exception != FALSE;
            c.callback = callback != FALSE;
            c.snapshot = snapshot != FALSE;
            out.push_back(std::move(c));
        }
        return out;
    }
};

}  // namespace ozm::platform::testing
