// Core's public C API, which belongs to no module.
extern "C" int CoreCount();
