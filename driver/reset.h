// One reset of everything the program holds, statics included: the state a
// DOS program has when it is loaded. The entry point runs it first, and
// every in-process harness (tests, fuzzer, benchmarks) runs it before each
// program run.
#pragma once

void reset_program();
