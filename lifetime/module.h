// Bases for a library's module and for the objects it hands out:
//
//   class ILogModule : public virtual ozm::mi::IModule { ... };
//   class LogModule : public ozm::mi::Module<ILogModule> { ... };
//
//   class ILogger : public virtual ozm::mi::IExportable { ... };
//   class Logger : public ozm::mi::Exportable<ILogger> { ... };
#pragma once

#include "lifetime/interface_object_reference.h"

namespace ozm::mi {

template <class I>
class Module : public virtual I {};

template <class I>
class Exportable : public virtual I {};

}  // namespace ozm::mi
