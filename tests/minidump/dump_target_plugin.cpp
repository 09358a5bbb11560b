// A shared object the dump target links, so that dumps hold a module of our own making.
extern "C" __attribute__((visibility("default"), noinline)) int dump_target_plugin_value(int x) {
    return x * 3 + 1;
}
