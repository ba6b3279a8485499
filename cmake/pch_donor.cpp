// Compiles nothing of its own: the target exists to build the precompiled
// header set that the project's targets reuse.
