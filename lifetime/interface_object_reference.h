// The roots of the module interface's class tree:
//
// - InterfaceObjectReference counts live objects of this module: every module and every object a
//   module hands out derives from it (virtually).
// - IExportable: an object a module hands out. The first one constructed arranges a check at exit
//   (priority 10) that breaks into an attached debugger when objects are still alive.
// - IModule: a module object. Destroying the last module waits up to about 10 milliseconds for
//   the other objects to go, and breaks into an attached debugger if some remain.
//
// The counter is one 64-bit word: the low half counts live IModule objects, the high half live
// InterfaceObjectReference objects (a module counts as one of those as well).
#pragma once

#include <cstdint>

namespace ozm::mi {

class InterfaceObjectReference {
  public:
    InterfaceObjectReference() noexcept;
    InterfaceObjectReference(const InterfaceObjectReference&) noexcept;
    InterfaceObjectReference& operator=(const InterfaceObjectReference&) noexcept { return *this; }
    ~InterfaceObjectReference();
};

class IExportable : public virtual InterfaceObjectReference {
  public:
    IExportable();
    virtual ~IExportable() = default;
    virtual bool IsValid() const { return true; }
};

class IModule : public virtual IExportable {
  public:
    IModule() noexcept;
    // A one-byte static object of the module, zero at the first call.
    virtual unsigned char& Descriptor();
    ~IModule() override;
};

namespace detail {

// The module's live-object word: IModule objects in the low 32 bits, objects in the high 32.
std::uint64_t live_objects() noexcept;
inline std::uint32_t live_module_count() noexcept {
    return static_cast<std::uint32_t>(live_objects());
}
inline std::uint32_t live_object_count() noexcept {
    return static_cast<std::uint32_t>(live_objects() >> 32);
}

}  // namespace detail

}  // namespace ozm::mi
