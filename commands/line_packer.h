// Lines of a text record file packed into records a batch at a time, as the import packs them.
//
// The records of a batch are written from its first bit on, each field where the one before it
// ended.  Nearly every line is a plain one (field_scanner.h): its fields are parsed straight
// from the text and their bits gathered in a word, put out several fields at once.  Any other
// line is packed by the general splitter or the field scanner into a record of its own, which
// then goes on after the others: every line gives the same bits either way.
//
// Where the processor has AVX2, the same field of four plain lines in a row is parsed at once,
// one line in each 64-bit lane of a vector: every line of a batch has the same fields, so the
// four take the same steps.  A group with a field the lanes cannot value exactly (a blank, a
// plus sign, a byte that is no digit, more digits than the lanes take) is packed again a line at
// a time, which gives every line its bits whatever it holds.

#ifndef VELK_COMMANDS_LINE_PACKER_H_
#define VELK_COMMANDS_LINE_PACKER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "commands/field_scanner.h"
#include "record/bit_writer.h"
#include "record/field_plan.h"

namespace velk {

struct ImportBatch {
  // Lines as the file holds them, each with its LF but the text's last, and spare bytes after.
  std::vector<char> text;
  std::size_t textSize = 0;
  std::size_t lines = 0;
  // The records of the lines, packed from bit 0; only the pages they take are ever touched.
  std::unique_ptr<std::uint8_t[]> records;
  std::vector<std::uint64_t> stops;  // the block scanner's
  std::vector<std::uint32_t> ends;   // its window of the fields' ends
  std::vector<std::uint8_t> record;  // a line's record when it is not plain
  // Of four plain lines split together: their begins less 1, then the ends of their field 0,
  // of their field 1, and so on, four to a row; and their records' 64-bit words, four to a row.
  std::vector<std::uint32_t> laneEnds;
  std::vector<std::uint64_t> laneWords;
  int startQuote = 0;  // the quote state the lines were packed from
  int endQuote = 0;    // and the one they leave
};

// How a packer parses plain lines: one at a time on any processor, or four at a time in the
// lanes of AVX2 vectors.  Both give the same records.
enum class PackLoop { PORTABLE, AVX2 };

// The loops this processor runs, PORTABLE first; a packer uses the last unless told otherwise.
std::vector<PackLoop> PackLoopsHere();

// Makes the packers built from now on use one of PackLoopsHere() and returns the loop used
// before: tests and benchmarks run each.  Not while a packer is built on another thread.
PackLoop UsePackLoop(PackLoop loop);

// Turns lines into records; shared by the threads, and never changed once built.
class LinePacker {
 public:
  // batchRecordBytes: the most bytes of records a batch may hold.
  LinePacker(const RecordDescriptor& descriptor, std::size_t batchRecordBytes);

  std::size_t linesPerBatch() const { return batchLines; }
  // A batch may end after any multiple of this many lines: their records fill whole bytes.
  std::size_t linesPerCut() const { return cutLines; }

  // The bytes the batch's records take: ceil(n * B / 8), the bits after the last record 0.
  std::size_t RecordBytes(const ImportBatch& batch) const {
    return (batch.lines * recordBits + 7) / 8;
  }

  // Packs every line of the batch, the first from quote state quote.
  void PackBatch(ImportBatch& batch, int quote) const;

 private:
  // What a field of a plain line costs: one of a few ops, and where its bits go.
  enum class Op : std::uint8_t {
    NUMBER,       // an integer of up to 56 bits, gathered with the fields around it
    SHORT_CHAR,   // a CHAR field of up to 7 bytes, gathered too
    WIDE_NUMBER,  // an integer of 57 to 63 bits, put on its own
    LONG_CHAR,    // a CHAR field of 8 bytes or more, put 7 bytes at a time
  };
  struct Step {
    Op op;
    std::uint8_t shift;      // NUMBER and SHORT_CHAR: the field's first bit in the gathered word
    std::uint8_t flushBits;  // when not 0, the gathered word ends here and that many bits go out
    std::uint8_t bytes;      // CHAR: the field's length
    std::size_t bits;        // the field's width
    std::uint64_t mask;      // the field's bits, from bit 0; 0 for a LONG_CHAR field
  };

  // A field of four plain lines in vector lanes: its bits go into the 64-bit words of their
  // records, each lane a record's.
  // Each value is held once for each of the four lanes, so that vector instructions take it
  // straight from memory.
  // With the word's end after the field or not, a step's op: 2 * its kind, + 1 when the word
  // ends (LaneOp).
  enum class LaneKind : std::uint8_t {
    UNSIGNED,     // an unsigned number whose text takes at most 8 bytes: no minus sign to read
    SIGNED,       // a signed one
    WIDE_NUMBER,  // either, in at most 16
    SHORT_CHAR,
  };
  struct LaneStep {
    std::uint64_t mask[4];   // NUMBER: the field's bits
    std::uint64_t shift[4];  // the field's first bit in its word
    // When the word ends within the field or just after it: 64 less the shift, the bits of the
    // field that go on into the next word; 64 gives none.
    std::uint64_t carry[4];
    std::uint64_t keptBits[4];  // SHORT_CHAR: 8 * (its length + 1)
    std::uint8_t op;            // LaneOp(kind, whether the word is complete after this field)
  };
  static constexpr std::uint8_t LaneOp(LaneKind kind, bool wordEnds) {
    return static_cast<std::uint8_t>(2 * static_cast<int>(kind) + (wordEnds ? 1 : 0));
  }
  // The lanes' constants, each in every lane, read from memory as the steps are.
  struct LaneConstants {
    std::uint64_t zeroDigits[4];  // '0' in every byte
    std::uint64_t minusAtTop[4];  // '-' in the top byte
    std::uint64_t digitPairs[4];  // 10 and 1 in every two bytes
    std::uint64_t digitFours[4];  // 100 and 1 in every two 16-bit words
    std::uint64_t tenThousand[4];
    std::uint64_t hundredMillion[4];
    std::uint64_t nines[4];         // 9 in every byte
    std::uint64_t recordStarts[4];  // the first bit of each lane's record in the four: r * B
  };
  // The registers of ValueLanes from field to field, for its steps.
  struct LaneState;
  template <std::uint8_t OP>
  static void ValueLane(const LaneStep& step, const LaneConstants& c, const char* text,
                        LaneState& s);

  // Packs the plain line whose fields end at ends[0], ends[1], ... (BlockScanner).
  void PackPlainLine(const char* text, const std::uint32_t* ends, BitWriter* writer) const;
  void PackOtherLine(ImportBatch& batch, BlockScanner& scanner, int* quote,
                     BitWriter& writer) const;
  // The next line, plain or not, alone.
  void PackNextLine(ImportBatch& batch, BlockScanner& scanner, int* quote, BitWriter& writer) const;
  // The lines of the batch one at a time, or four at a time in vector lanes.
  void PackLines(ImportBatch& batch, BlockScanner& scanner, int* quote, BitWriter& writer) const;
  void PackLinesInLanes(ImportBatch& batch, BlockScanner& scanner, int* quote,
                        BitWriter& writer) const;
  // Values the fields of the four lines laneEnds describes into the words of their records,
  // the words of each line four apart.  Returns false, having valued them only in part, when a
  // field is one the lanes cannot value.
  bool ValueLanes(const char* text, const std::uint32_t* laneEnds, std::uint64_t* words) const;
  // Puts the four records whose words ValueLanes gave, of WORDS words each (0: laneWords).
  template <std::size_t WORDS>
  void PutLaneRecords(const std::uint64_t* words, BitWriter* writer) const;
  // The same for records of WORDS <= 4 words when shiftedPutServes, each shifted to its place in
  // the vectors and stored a word at a time.
  template <std::size_t WORDS>
  void PutShiftedLaneRecords(const std::uint64_t* words, BitWriter* writer) const;

  FieldPlan plan;
  std::size_t recordBits;
  std::size_t batchLines;
  std::size_t cutLines = 1;
  // Plain lines are packed by steps only when the fields lie within the record, one after the
  // other; the bits after the last field are put as zeros.
  bool stepsServe;
  // Plain lines are packed in lanes when this processor has them and every field is a NUMBER
  // of up to 16 bytes of text or a SHORT_CHAR.
  bool lanesServe = false;
  std::vector<Step> steps;
  std::vector<LaneStep> laneSteps;
  LaneConstants laneConstants;
  std::size_t laneWords = 0;     // 64-bit words of a record that hold its fields
  std::size_t lastWordBits = 0;  // the fields' bits in the last of them: 0 to 64
  std::size_t unusedBits;
  // The records of four lines go out shifted in vectors when they take 8 bits or more, 4 words
  // at most, and the record's bits in its last word, its unused ones included, leave room for a
  // shift by 7 (lastRecordBits <= 56).
  bool shiftedPutServes = false;
  std::size_t lastRecordBits = 0;
  std::size_t recordRoom;  // bytes of a line's own record
};

}  // namespace velk

#endif  // VELK_COMMANDS_LINE_PACKER_H_
