// Redirects one imported function of the running program to a replacement, the way the Windows
// forms of the platform layer's test seams make a system call fail on purpose: the program's own
// calls go through its import address table, and the seam swaps the table entry.
//
//   import_patch patch("advapi32.dll", "CryptAcquireContextW",
//                      reinterpret_cast<void*>(&failing_acquire));
//   ...                               // the program's calls now reach failing_acquire
//   patch.restore();                  // or when the patch goes
#pragma once

namespace ozm::windows_testing {

class import_patch {
  public:
    // Patches the main executable's import of `function` from `library` (case-insensitive).
    // Throws std::runtime_error when the executable does not import it by name.
    import_patch(const char* library, const char* function, void* replacement);
    import_patch(const import_patch&) = delete;
    import_patch& operator=(const import_patch&) = delete;
    ~import_patch() { restore(); }

    void restore();
    // The function the entry held before.
    void* original() const { return original_; }

  private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace ozm::windows_testing
