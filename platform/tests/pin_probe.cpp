// A library for the pin test to load, pin and unload.
#if defined(_WIN32)
extern "C" __declspec(dllexport) int lumora_pin_probe() { return 7; }
#else
extern "C" __attribute__((visibility("default"))) int lumora_pin_probe() { return 7; }
#endif
