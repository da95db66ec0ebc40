// A module that is not a plug-in: it lacks ULP_RegisterComponents.
extern "C" __attribute__((visibility("default"))) int RegisterSomethingElse() { return 0; }
