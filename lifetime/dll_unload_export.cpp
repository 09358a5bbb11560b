/*
 * Exports the unload entry that hands a fixed priority bound to the at-exit run.
 */
#include "lifetime/at_exit.h"
#include "lifetime/connector_exports.h"

extern "C" {

void on_tarvo_dll_unload() {
    ozm::lifetime::run_at_exit_actions(100000);
}
}
