// The record printer's loop built a second time, for processors with the BMI1 and BMI2
// instructions, which the printer picks where the processor has them.  Only the loop is built here,
// and every function it calls is inlined into it, so all of its code takes the same instructions.

#include "commands/record_printer.h"

// Every header the loop's source includes comes first, built for every processor: the target
// below is to reach the loop alone, never code that other files share.
#include <algorithm>
#include <numeric>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "commands/printer_digits.h"
#include "record/decimal.h"
#include "record/field_codec.h"
#include "record/little_words.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VELK_STEPS_ONLY 1
#define VELK_RUN RunBmi2
#define VELK_RUN_TARGET __attribute__((target("bmi,bmi2")))
#define VELK_EXTRACT_BITS 1
#include "commands/record_printer.cc"  // NOLINT: the same source, built again
#endif
