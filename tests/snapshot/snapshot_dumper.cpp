// snapshot_dumper PID FILE: captures a snapshot of PID, prints "ready" and "writing",
// then writes a full-memory dump from the snapshot into FILE and releases it as the tool does.
// The tests kill it at chosen moments to see that no clone survives it.
#include <windows.h>
#include <dbghelp.h>
#include <processsnapshot.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

BOOL CALLBACK snapshot_callback(PVOID, PMINIDUMP_CALLBACK_INPUT input,
                                PMINIDUMP_CALLBACK_OUTPUT output) {
    if (input->CallbackType == IsProcessSnapshotCallback) {
        output->Status = S_FALSE;
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const auto pid = static_cast<DWORD>(std::atol(argv[1]));
    const std::string path = argv[2];
    HANDLE process = OpenProcess(MAXIMUM_ALLOWED, FALSE, pid);
    HANDLE file =
        CreateFileW(std::wstring(path.begin(), path.end()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HPSS snapshot = nullptr;
    if (process == nullptr || file == INVALID_HANDLE_VALUE ||
        PssCaptureSnapshot(process, static_cast<PSS_CAPTURE_FLAGS>(0x13FD), CONTEXT_ALL,
                           &snapshot) != ERROR_SUCCESS) {
        return 3;
    }
    PSS_VA_CLONE_INFORMATION clone{};
    PssQuerySnapshot(snapshot, PSS_QUERY_VA_CLONE_INFORMATION, &clone, sizeof(clone));
    std::printf("ready\nwriting\n");
    std::fflush(stdout);
    MINIDUMP_CALLBACK_INFORMATION callback{&snapshot_callback, nullptr};
    const BOOL ok =
        MiniDumpWriteDump(snapshot, pid, file, MiniDumpWithFullMemory, nullptr, nullptr, &callback);
    TerminateProcess(clone.VaCloneHandle, 1);
    PssFreeSnapshot(GetCurrentProcess(), snapshot);
    CloseHandle(file);
    CloseHandle(process);
    std::printf("done %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
