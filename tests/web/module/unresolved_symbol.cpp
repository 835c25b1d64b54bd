// Built into a test copy of the remote module only: a function that needs a symbol which the
// web program does not provide, as a module from a later build would.
extern "C" void loomway_program_function_of_a_later_build();

extern "C" void loomway_remote_test_calls_the_later_build() { loomway_program_function_of_a_later_build(); }
