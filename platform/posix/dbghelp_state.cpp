/*
 * Keeps a log of dump calls together with the settings that tests use to steer them. Code that
 * writes a dump first passes its arguments to record, which stores them and says whether this call
 * must fail, and may then flag the same entry through mark_snapshot. The ozm_testing functions set
 * up failures and the snapshot mode, and read the log back by index. All of this state sits behind
 * one mutex and lasts until ozm_testing_dbghelp_reset restores the defaults.
 */
#include "dbghelp_state.h"

#include <platform/testing_dbghelp.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace ozm::platform::dbghelp_state {

namespace {
std::mutex lock;
unsigned failures_left = 0;
DWORD failure_code = 0;
std::vector<call> calls;
pss_mode mode = pss_normal;
DWORD mode_error = ERROR_NOT_SUPPORTED;
}  // namespace

bool record(const call& c, DWORD& error) {
    std::lock_guard guard(lock);
    // Stored before the failure check, so calls that are made to fail appear in the log too. After
    // a setup with times 2, the next two calls return true and the third returns false with error
    // untouched.
    calls.push_back(c);
    if (failures_left == 0) {
        return false;
    }
    --failures_left;
    error = failure_code;
    return true;
}

void mark_snapshot() {
    std::lock_guard guard(lock);
    if (!calls.empty()) {
        calls.back().snapshot = true;
    }
}

pss_mode pss() {
    std::lock_guard guard(lock);
    return mode;
}

DWORD pss_error() {
    std::lock_guard guard(lock);
    return mode_error;
}

}  // namespace ozm::platform::dbghelp_state

using namespace ozm::platform::dbghelp_state;

extern "C" {

void ozm_testing_dbghelp_fail(unsigned times, DWORD error) {
    std::lock_guard guard(lock);
    failures_left = times;
    failure_code = error;
}

void ozm_testing_dbghelp_reset() {
    std::lock_guard guard(lock);
    failures_left = 0;
    failure_code = 0;
    calls.clear();
    mode = pss_normal;
    mode_error = ERROR_NOT_SUPPORTED;
}

std::size_t ozm_testing_dbghelp_call_count() {
    std::lock_guard guard(lock);
    return calls.size();
}

std::size_t ozm_testing_dbghelp_call(std::size_t index, DWORD* dump_type, DWORD* process_id,
                                     BOOL* exception, BOOL* callback, BOOL* snapshot,
                                     WCHAR* comment, std::size_t size) {
    std::lock_guard guard(lock);
    if (index >= calls.size()) {
        return static_cast<std::size_t>(-1);
    }
    const call& c = calls[index];
    if (dump_type)
        *dump_type = c.dump_type;
    if (process_id)
        *process_id = c.process_id;
    if (exception)
        *exception = c.exception ? TRUE : FALSE;
    if (callback)
        *callback = c.callback ? TRUE : FALSE;
    if (snapshot)
        *snapshot = c.snapshot ? TRUE : FALSE;
    if (comment != nullptr && size > 0) {
        // One place is kept for the terminator: size 4 and a comment of 10 characters copy 3 and
        // end with a zero. The full length, 10, is returned either way, so a caller can detect the
        // cut or ask for the size first.
        const std::size_t n = std::min(size - 1, c.comment.size());
        std::copy_n(c.comment.data(), n, comment);
        comment[n] = L'\0';
    }
    return c.comment.size();
}

void ozm_testing_dbghelp_set_pss(int m, DWORD error) {
    std::lock_guard guard(lock);
    // Any value other than 1 or 2 selects the normal mode.
    mode = m == 1 ? pss_hidden : (m == 2 ? pss_failing : pss_normal);
    mode_error = error;
}
}
