// Records as the dump prints them: one line a record, its fields in record order separated by
// tabs, integers in decimal, CHAR fields up to their first 0 byte, every LF (the line's end and
// any inside a CHAR field) written as CR LF.
//
// The printer works out once, from the field plan, the few steps each field takes: where its
// bits lie for each bit offset a record can start at, and which of a handful of loops prints it,
// chosen by the most digits its values can have.  Printing a record then runs those steps with
// nothing looked up per value.

#ifndef VELK_COMMANDS_RECORD_PRINTER_H_
#define VELK_COMMANDS_RECORD_PRINTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "record/field_plan.h"

namespace velk {

// How the lanes of AVX2 print a descriptor's records (record_printer_lanes.cc).
struct PrinterLanes;

class RecordPrinter {
 public:
  // The builds of the printer's loop: one for every processor, and on x86-64 one with the BMI1
  // and BMI2 instructions, whose shifts take their count from any register and keep the word
  // they shift.  The fields that share a word are then read from it as it was loaded, with no
  // load and no copy each.  AVX2 prints twelve records at once, one in each 64-bit lane of three
  // vectors, with no table (record_printer_lanes.cc): each lane takes a twelfth of a run of
  // records, whose texts are then put one after another.  Descriptors with fields the lanes do
  // not print (CHAR fields of more than 7 bytes, integers of more than 32 bits), and the few
  // records left after the runs, take the BMI2 loop.
  enum class Loop { ANY_PROCESSOR, BMI2, AVX2 };

  // The fastest loop this processor runs.
  static Loop FastestLoop();

  // Runs loop, or where the processor cannot, the fastest loop before it that it runs.
  explicit RecordPrinter(const FieldPlan& plan, Loop loop = FastestLoop());

  // The records the AVX2 loop prints at once, and the room between one's text and the next one's
  // while they are printed: its stores reach up to 16 bytes past a text.
  static constexpr std::size_t LANES = 12;
  static constexpr std::size_t LANE_GAP_BYTES = 32;

  // The bytes out must have for the lines of records records: the longest text they could make
  // (every CHAR byte a LF) and the room past it that the printer's whole-word stores take.
  std::size_t TextRoom(std::size_t records) const;

  // Writes the line of every record that starts within the first bits bits of stream at out,
  // and returns the end of the text.
  // Requires: stream is readable up to the end of the last field of the last such record and
  // STREAM_PADDING_BYTES past it; out has TextRoom(records) bytes.
  char* Print(const std::uint8_t* stream, std::size_t bits, char* out) const;

 private:
  // How a field is printed.  Integers are split by the most digits their values can have, so
  // that each loop takes the digits in groups of four from a table, with no branch a digit: U4
  // and S4 values have at most four digits, U8 and S8 at most eight, U10 and S10 at most ten.
  enum class Op : std::uint8_t {
    U4,
    S4,
    U8,
    S8,
    U10,
    S10,
    INT,  // any other integer: wider than 32 bits, or reaching into a ninth byte
    EMPTY_CHAR,
    CHAR,  // 1 to 7 bytes, read as one word
    LONG_CHAR,
    END_EMPTY,  // the line of a record without fields
    // A field of at most four digits, unsigned (U4) or signed (S4), and the field after it when
    // that lies in the word loaded at the first one's byte, printed by one step: the step after
    // this one holds the second field, where it lies in that word, and is never run itself.
    // The pairs come last, each first's in the order of PairWithLast's seconds.
    U4_U4,
    U4_S4,
    U4_U8,
    U4_S8,
    U4_U10,
    U4_S10,
    U4_CHAR,
    S4_U4,
    S4_S4,
    S4_U8,
    S4_S8,
    S4_U10,
    S4_S10,
    S4_CHAR,
  };
  static constexpr std::size_t OPS = 25;

  // What a field's step does once the field is printed.  The last field of a record turns its
  // tab into the line's end in its own step, rather than in a step of its own: a record's line
  // then costs one jump less.  The last record of a cycle (see steps) also moves on to the next
  // cycle's bytes and steps.
  enum class Ending : std::uint8_t { NONE, RECORD, CYCLE };
  static constexpr std::size_t ENDINGS = 3;

  struct Step {
    // The first byte of the word the field is read from, counted from the cycle's first byte:
    // the field's own first byte, or that of a field before it whose word holds this one too.
    std::uint32_t byteOffset;
    Op op;
    std::uint8_t shift;  // the field's first bit within that word
    std::uint8_t left;   // moves the field's top bit to bit 63 of the word
    std::uint8_t right;  // and then its lowest bit to bit 0: 64 - its width
    // The unsigned field's bits taken out of that word in one: the shift, then the mask's width
    // in the byte above it.
    std::uint16_t extract;
    Ending ending;
    // INT and LONG_CHAR: the field's index in the plan.  END_EMPTY: where the steps of the next
    // record begin, in bytes from the first step (a multiply less a record than an index).
    std::uint32_t field;
    // CHAR and LONG_CHAR: the field's length.  END_EMPTY: how far the next record's cycle
    // begins after this one's.
    std::uint32_t bytes;
    std::uint32_t cycleBytes;  // Ending::CYCLE: how far the next cycle begins after this one
    std::uint64_t mask;        // unsigned integers: the field's bits once shifted to bit 0
    const void* code;          // where the code of op begins, where steps jump to each other's
  };

  // The ops that read the word loaded at their step's byteOffset.
  static bool ReadsWord(Op op);
  // The ops that print two fields, whose second step never runs.
  static bool IsPair(Op op);

  // Makes the record's last step print step's field too, the next one, if the last step's field
  // has at most four digits and step's is one of a pair's seconds (U4, S4, U8, S8, U10, S10 or
  // CHAR); step is then pushed after it and never run.  Requires: step reads the word the last
  // step read.  recordFirst is where the record's steps begin.
  void PairWithLast(std::size_t recordFirst, const Step& step);

  // Print on records records, with the loop for every processor or the BMI2 one.  With codes
  // not null, they only tell where the code of each op begins if steps jump to each other's code
  // (else *codes is null): codes[op + OPS * ending] for a step that reads the word the step
  // before it loaded, codes[op + OPS * (ending + ENDINGS)] for one that loads its own.
  char* Run(const std::uint8_t* stream, std::size_t records, char* out,
            const void* const** codes) const;
  char* RunBmi2(const std::uint8_t* stream, std::size_t records, char* out,
                const void* const** codes) const;

  // The lanes' steps for the fields of plan, or null where the lanes cannot print them all or
  // the program has no lanes.
  static std::shared_ptr<const PrinterLanes> PlanLanes(const std::vector<PlannedField>& fields,
                                                       std::size_t recordBits,
                                                       std::size_t longestLine);
  // Prints records records with the lanes, and those left after their runs with the BMI2 loop.
  char* RunLanes(const std::uint8_t* stream, std::size_t records, char* out) const;

  bool bmi2 = false;  // runs RunBmi2
  std::shared_ptr<const PrinterLanes> lanes;  // runs RunLanes when not null
  std::size_t recordBits;
  std::size_t longestLine;
  // The steps of a cycle of records, those that begin at each bit offset a record can start at
  // within its first byte, in the order records come: each record's field steps, the last of
  // which ends its line.
  // Their bytes are counted from the cycle's first byte, so only the cycle's last record moves
  // on to the next record's bytes.
  std::vector<Step> steps;
  std::vector<PlannedField> fields;
};

}  // namespace velk

#endif  // VELK_COMMANDS_RECORD_PRINTER_H_
