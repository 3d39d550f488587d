// A frame-hook module that lacks Process.
extern "C" int Configure(void**, int, char**) { return 0; }
