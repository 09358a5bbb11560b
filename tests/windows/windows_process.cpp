/*
 * Runs programs as child processes with their output captured, keeps a waiting child alive as a
 * dump target, and reads the resulting minidumps back. Process, pipe and file handles are held in
 * unique_handle, so they are closed on the paths that throw as well. Failed system calls in the
 * setup code become std::runtime_error through failure(), which has to run directly after the call
 * because it reads the thread's last error. A waiting child is this same executable started again
 * with a switch, so the program's main must pass that switch on to run_waiting_child().
 */
#include "windows_process.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ozm::windows_testing {
namespace {

// The error code is taken before any string is built, since an allocation could overwrite it. The
// name is widened character by character, which is right for ASCII only.
std::wstring last_error_text(const char* what) {
    const DWORD error = GetLastError();
    return std::wstring(what, what + std::strlen(what)) + L" failed, error " +
           std::to_wstring(error);
}

std::runtime_error failure(const char* what) {
    const std::wstring text = last_error_text(what);
    return std::runtime_error(std::string(text.begin(), text.end()));
}

std::wstring own_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means that the path was cut off: with 260 characters,
        // 259 is the longest path that fits. The buffer doubles until the path fits.
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw failure("GetModuleFileNameW");
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// One argument quoted for CommandLineToArgvW's rules: backslashes are literal unless they precede
// a quote, where they are doubled.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each backslash is doubled and one more escapes the quote itself, so a\"b
        // is written as "a\\\"b". Before other characters the count stays as it was.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int run_waiting_child() {
    // The limited sleep lets the child end by itself if the test program dies without terminating
    // it.
    Sleep(60 * 1000);
    return 0;
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The old handle moves into a local that closes it at the end of the block, after the new one is
// in place. Without the self-assignment test, that local would close the handle just stored again.
unique_handle& unique_handle::operator=(unique_handle&& other) noexcept {
    if (this != &other) {
        unique_handle old(handle_);
        handle_ = other.release();
    }
    return *this;
}

unique_handle::~unique_handle() {
    // Both values mean "no handle", because CreateFileW reports failure with INVALID_HANDLE_VALUE
    // and other calls with null.
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
    }
}

HANDLE unique_handle::release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
}

waiting_child waiting_child::start() {
    const std::wstring self = own_executable();
    const std::string mode = waiting_child_switch;
    // The switch has to be the only argument, because main looks for it only when argc is 2.
    std::wstring command = quoted(self) + L" " + std::wstring(mode.begin(), mode.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
        throw failure("CreateProcessW");
    }
    // Only the thread's id is kept; its handle is closed on return.
    unique_handle thread(info.hThread);
    return waiting_child(unique_handle(info.hProcess), info.dwProcessId, info.dwThreadId);
}

// TerminateProcess only starts the ending. The wait, of at most 10 seconds, keeps the child from
// showing up in a later test that counts processes by name.
waiting_child::~waiting_child() {
    if (process_.get() != nullptr) {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 10 * 1000);
    }
}

bool waiting_child::running() const {
    // A zero timeout only polls: a process handle is signalled once the process has ended, so a
    // timeout means that it still runs.
    return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

program_run run_program(const std::wstring& program, const std::vector<std::wstring>& arguments,
                        const std::wstring& folder) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        throw failure("CreatePipe");
    }
    unique_handle reader(read_end);
    unique_handle writer(write_end);
    // Both ends were created inheritable. The child should get only the write end, so the flag is
    // taken off the read end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    // Standard input is the null device, so a program that reads it meets the end of the input at
    // once and does not wait.
    unique_handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr));

    std::wstring command = quoted(program);
    for (const std::wstring& argument : arguments) {
        command += L" " + quoted(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    // Output and errors share one pipe, so they arrive in `output` in the order in which they were
    // written.
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info{};
    // Handles must be inherited here for the pipe to reach the child. An empty folder leaves the
    // child in this process's current folder.
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        throw failure("CreateProcessW");
    }
    unique_handle process(info.hProcess);
    unique_handle thread(info.hThread);
    // Only the child holds the write end now, so the read below ends when the child does.
    writer = unique_handle();

    program_run run;
    char buffer[4096];
    DWORD got = 0;
    // The pipe is emptied before the wait below: a child that filled it would block in its write
    // and never end. ReadFile fails once the last write end is closed, which ends the loop.
    while (ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.output.append(buffer, got);
    }
    // The two minutes start when the output has ended, not when the program starts.
    if (WaitForSingleObject(process.get(), 120 * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        throw std::runtime_error("the program did not end within two minutes");
    }
    GetExitCodeProcess(process.get(), &run.exit_code);
    return run;
}

std::wstring tool_executable() {
    // Wine runs the build tree's programs from drive Z:, which is the Linux root; a Windows build
    // tree already has a drive-letter path.
    std::wstring path(OZM_TOOL_EXECUTABLE, OZM_TOOL_EXECUTABLE + std::strlen(OZM_TOOL_EXECUTABLE));
    // For example, "/build/tool.exe" becomes "Z:/build/tool.exe" here and "Z:\build\tool.exe"
    // after the loop.
    if (!path.empty() && path.front() == L'/') {
        path.insert(0, L"Z:");
    }
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

scratch_folder::scratch_folder() {
    // The counter separates folders made within the same clock tick, and being atomic it does so
    // across threads too.
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // A length above MAX_PATH is the size that the call would have needed; the buffer then holds
    // no path. On success the path ends in a backslash, so the name can follow directly.
    if (length == 0 || length > MAX_PATH) {
        throw failure("GetTempPathW");
    }
    path_ = std::wstring(temp, length) + L"ozm-windows-test-" +
            std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
            std::to_wstring(GetTickCount64());
    // Creation fails if the name already exists, so a test starts with an empty folder.
    if (!CreateDirectoryW(path_.c_str(), nullptr)) {
        throw failure("CreateDirectoryW");
    }
}

scratch_folder::~scratch_folder() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

bool file_exists(const std::wstring& path) {
    // This is true for a folder as well as for a file.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void set_age(const std::wstring& path, int minutes_ago) {
    unique_handle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        throw failure("CreateFileW");
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER when;
    when.LowPart = now.dwLowDateTime;
    when.HighPart = now.dwHighDateTime;
    // Whole seconds, as the tool's clock has them: a marker written at the same second as the
    // tool's "now" must not count as a fraction of a second younger.
    constexpr ULONGLONG second = 10000000ULL;
    when.QuadPart -= when.QuadPart % second;
    // File times count 100-nanosecond steps: 61 minutes are 36,600,000,000 of them. A negative age
    // wraps around in the unsigned cast, and subtracting it moves the time forward, so -10 gives a
    // time ten minutes ahead.
    when.QuadPart -= static_cast<ULONGLONG>(static_cast<LONGLONG>(minutes_ago) * 60 *
                                            static_cast<LONGLONG>(second));
    FILETIME written{when.LowPart, when.HighPart};
    // Only the last-write time changes; the null arguments leave the creation and access times
    // alone.
    if (!SetFileTime(file.get(), nullptr, nullptr, &written)) {
        throw failure("SetFileTime");
    }
}

minidump_file::minidump_file(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("the dump file cannot be opened");
    }
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    constexpr std::uint32_t signature = 0x504d444d;  // "MDMP", little-endian
    // A file shorter than four bytes already throws inside read_u32.
    if (read_u32(0) != signature) {
        throw std::runtime_error("the file is no minidump");
    }
}

std::uint32_t minidump_file::read_u32(std::size_t offset) const {
    // Comparing the offset first keeps the subtraction from wrapping when it lies beyond the end.
    if (offset > bytes_.size() || bytes_.size() - offset < 4) {
        throw std::runtime_error("the minidump points outside the file");
    }
    std::uint32_t value;
    // The bytes are copied because an offset from the file need not be aligned for a 32-bit read.
    std::memcpy(&value, bytes_.data() + offset, 4);
    return value;
}

std::vector<std::uint32_t> minidump_file::stream_types() const {
    // Header: signature, version, number of streams, offset of the directory; each directory
    // entry: type, size, offset.
    const std::uint32_t count = read_u32(8);
    const std::uint32_t directory = read_u32(12);
    std::vector<std::uint32_t> types;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes long, so with the directory at 32, entry 2 starts at 56. A count
        // larger than the file can hold ends in read_u32's exception.
        types.push_back(read_u32(directory + std::size_t{i} * 12));
    }
    return types;
}

// Returns a copy of the first stream of this type; later ones of the same type are ignored. No
// such stream gives nullopt, while a stream of size 0 gives an empty vector.
std::optional<std::vector<unsigned char>> minidump_file::stream(std::uint32_t type) const {
    const std::uint32_t count = read_u32(8);
    const std::uint32_t directory = read_u32(12);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + std::size_t{i} * 12;
        if (read_u32(entry) != type) {
            continue;
        }
        const std::uint32_t size = read_u32(entry + 4);
        const std::uint32_t offset = read_u32(entry + 8);
        // The range is checked before the iterators are formed, since the size and the offset both
        // come from the file.
        if (offset > bytes_.size() || bytes_.size() - offset < size) {
            throw std::runtime_error("a stream runs past the end of the minidump");
        }
        return std::vector<unsigned char>(bytes_.begin() + offset, bytes_.begin() + offset + size);
    }
    return std::nullopt;
}

std::optional<std::wstring> minidump_file::comment() const {
    constexpr std::uint32_t comment_stream_w = 11;
    const auto data = stream(comment_stream_w);
    if (!data) {
        return std::nullopt;
    }
    // The division drops an odd last byte: 5 bytes give 2 characters. The copy below uses the
    // rounded size, so it stays within both buffers.
    std::wstring text(data->size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data->data(), text.size() * sizeof(wchar_t));
    // One closing NUL is removed, so that the text compares equal to an ordinary string. A comment
    // stored without one is kept whole.
    if (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

}  // namespace ozm::windows_testing
