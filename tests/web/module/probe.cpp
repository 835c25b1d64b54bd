// Built into two small test modules that differ only in what this function answers, so that a
// test can tell which of the two files was loaded.
extern "C" int loomway_remote_probe() { return LOOMWAY_REMOTE_PROBE; }
