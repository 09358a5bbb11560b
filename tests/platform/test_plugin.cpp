// A shared object for the module tests: one exported function.
extern "C" __attribute__((visibility("default"))) int ozm_test_plugin_answer() {
    return 42;
}
