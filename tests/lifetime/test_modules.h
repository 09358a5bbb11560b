// Small module interfaces and modules for the module framework's tests; N makes distinct types,
// so that every test has its own holders.
#pragma once

#include "lifetime/module.h"

#include <atomic>

namespace lifetime_test {

template <int N>
class ITestModule : public virtual ozm::mi::IModule {
  public:
    virtual int Number() = 0;
};

class IOtherModule : public virtual ozm::mi::IModule {};

class OtherModule : public ozm::mi::Module<IOtherModule> {};

inline std::atomic<int> modules_destroyed{0};

template <int N>
class TestModule : public ozm::mi::Module<ITestModule<N>> {
  public:
    ~TestModule() override { modules_destroyed.fetch_add(1); }
    int Number() override { return N; }
};

class IThing : public virtual ozm::mi::IExportable {};
class Thing : public ozm::mi::Exportable<IThing> {};

}  // namespace lifetime_test
