// A shared object that only carries a version resource, for detection's tie rules.
extern "C" __attribute__((visibility("default"))) int branding_plugin_marker() {
    return 42;
}
