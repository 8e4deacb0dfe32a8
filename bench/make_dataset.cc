// Writes the benchmark's data sets, the same bytes on every run: a pseudo-random generator with
// a fixed seed fills every field, so timings taken on different days read the same records.
//
//   make_dataset OUTDIR
//
// OUTDIR/big/   big.ini (one section [BIG]), BIG.VKD (its descriptor), BIG.BIN (about 100 MB),
//               BIG.DIF (BIG.BIN with 1% of its bytes changed)
// OUTDIR/mid/   mid.ini, MID.VKD, MID.BIN: the same layout, about 10 MB
// OUTDIR/small/ small.ini with 200 small sections S000..S199, bin/S000.BIN .., and vkd/S000.VKD ..,
//               the descriptor of each, for timing the dumps alone
//
// The records are packed here with a bit writer of its own rather than velk's codec, so that a
// fault in the codec cannot hide in data made by the same code.  CHAR fields hold letters and
// digits followed by 0 bytes, which is text that velk's import packs back to the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Field {
  bool isChar;
  int width;  // bits of an integer (negative: signed), bytes of a CHAR field
};

// 196 bits, fifteen fields: neither the record width nor most field starts are multiples of 8,
// and many integers cross a 16-bit word (the 32-bit one spans three).
const std::vector<Field> BIG_LAYOUT = {
    {false, 7},  {false, -13}, {false, 17}, {true, 4},  {false, 1},
    {false, -20}, {false, 9},  {false, -32}, {false, -5}, {true, 2},
    {false, 11}, {false, -16}, {false, 3},  {false, 10}, {false, 4},
};

constexpr std::uint64_t BIG_RECORDS = 4081632;  // 99,999,984 bytes, a whole number of groups
constexpr std::uint64_t MID_RECORDS = 408160;
constexpr int SMALL_SECTIONS = 200;

// splitmix64: tiny, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }

 private:
  std::uint64_t state;
};

int RecordBits(const std::vector<Field>& layout) {
  int bits = 0;
  for (const Field& f : layout) bits += f.isChar ? 8 * f.width : std::abs(f.width);
  return bits;
}

// Sets stream bits [bitPos, bitPos + bits) to the low bits of value, one bit at a time.
void PutBits(std::vector<std::uint8_t>& stream, std::uint64_t bitPos, int bits,
             std::uint64_t value) {
  for (int j = 0; j < bits; ++j) {
    std::uint64_t k = bitPos + static_cast<std::uint64_t>(j);
    auto bit = static_cast<std::uint8_t>(1u << (k & 7));
    if ((value >> j) & 1) {
      stream[k >> 3] |= bit;
    } else {
      stream[k >> 3] &= static_cast<std::uint8_t>(~bit);
    }
  }
}

// Integers are drawn so that short and long decimal forms both occur, as in real tables: mostly
// the field's full range, sometimes fewer significant bits; then a random sign for signed fields.
std::uint64_t RandomInt(Random& rng, int width) {
  int bits = std::abs(width);
  int used = rng.Below(4) != 0 ? bits : 1 + static_cast<int>(rng.Below(static_cast<std::uint64_t>(bits)));
  std::uint64_t v = rng.Next() & ((std::uint64_t{1} << used) - 1);
  if (width < 0 && (rng.Next() & 1) != 0) v = 0 - v;
  return v & ((std::uint64_t{1} << bits) - 1);
}

std::vector<std::uint8_t> MakeRecords(const std::vector<Field>& layout, std::uint64_t records,
                                      Random& rng) {
  static const char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  int recordBits = RecordBits(layout);
  std::uint64_t totalBits = records * static_cast<std::uint64_t>(recordBits);
  std::vector<std::uint8_t> stream((totalBits + 7) / 8, 0);
  std::uint64_t pos = 0;
  for (std::uint64_t r = 0; r < records; ++r) {
    for (const Field& f : layout) {
      if (f.isChar) {
        int length = static_cast<int>(rng.Below(static_cast<std::uint64_t>(f.width) + 1));
        for (int m = 0; m < f.width; ++m) {
          std::uint64_t byte = m < length ? static_cast<unsigned char>(ALPHABET[rng.Below(64)]) : 0;
          PutBits(stream, pos + 8 * static_cast<std::uint64_t>(m), 8, byte);
        }
        pos += 8 * static_cast<std::uint64_t>(f.width);
      } else {
        PutBits(stream, pos, std::abs(f.width), RandomInt(rng, f.width));
        pos += static_cast<std::uint64_t>(std::abs(f.width));
      }
    }
  }
  return stream;
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::fprintf(stderr, "make_dataset: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, text.data(), text.size());
}

std::string LayoutRows(const std::vector<Field>& layout) {
  std::string rows;
  for (const Field& f : layout) {
    rows += f.isChar ? "CHAR\t" : "INT\t";
    rows += std::to_string(f.width) + "\n";
  }
  return rows;
}

std::vector<std::uint8_t> Descriptor(const std::vector<Field>& layout) {
  int bits = RecordBits(layout);
  std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(bits & 0xFF),
                                 static_cast<std::uint8_t>((bits >> 8) & 0xFF)};
  for (const Field& f : layout) {
    d.push_back(static_cast<std::uint8_t>(f.isChar ? 64 + f.width : f.width));
  }
  d.push_back(0);
  return d;
}

void WriteSection(const std::string& dir, const std::string& name,
                  const std::vector<Field>& layout, std::uint64_t records, Random& rng) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  WriteText(dir + "/" + lower + ".ini", "[" + name + "]\n" + LayoutRows(layout));
  std::vector<std::uint8_t> descriptor = Descriptor(layout);
  WriteFile(dir + "/" + name + ".VKD", descriptor.data(), descriptor.size());
  std::vector<std::uint8_t> stream = MakeRecords(layout, records, rng);
  WriteFile(dir + "/" + name + ".BIN", stream.data(), stream.size());
  if (name == "BIG") {
    // 1% of the bytes changed, at random places, each to another value.
    for (std::size_t n = stream.size() / 100; n > 0; --n) {
      std::size_t at = static_cast<std::size_t>(rng.Below(stream.size()));
      stream[at] = static_cast<std::uint8_t>(stream[at] ^ (1 + rng.Below(255)));
    }
    WriteFile(dir + "/BIG.DIF", stream.data(), stream.size());
  }
}

// Small sections of a few shapes, each a few hundred records: what a data set of many tables
// looks like.  The per-section cost of the export and the import shows here, not the per-byte
// cost.
void WriteSmallSections(const std::string& dir, Random& rng) {
  const std::vector<std::vector<Field>> shapes = {
      BIG_LAYOUT,
      {{false, 8}, {false, -4}, {true, 3}},
      {{false, 16}, {false, 16}, {false, -12}, {true, 8}, {false, 5}, {false, 3}},
      {{true, 12}, {false, 31}, {false, -7}, {false, 2}, {false, 1}, {false, 1}},
  };
  std::string ini;
  for (int s = 0; s < SMALL_SECTIONS; ++s) {
    char name[8];
    std::snprintf(name, sizeof name, "S%03d", s);
    const std::vector<Field>& layout = shapes[static_cast<std::size_t>(s) % shapes.size()];
    ini += std::string("[") + name + "]\n" + LayoutRows(layout);
    std::uint64_t records = 16 * (4 + rng.Below(16));
    std::vector<std::uint8_t> stream = MakeRecords(layout, records, rng);
    WriteFile(dir + "/bin/" + name + ".BIN", stream.data(), stream.size());
    std::vector<std::uint8_t> descriptor = Descriptor(layout);
    WriteFile(dir + "/vkd/" + name + ".VKD", descriptor.data(), descriptor.size());
  }
  WriteText(dir + "/small.ini", ini);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_dataset OUTDIR\n");
    return 2;
  }
  std::string out = argv[1];
  Random rng(20021104);
  WriteSection(out + "/big", "BIG", BIG_LAYOUT, BIG_RECORDS, rng);
  WriteSection(out + "/mid", "MID", BIG_LAYOUT, MID_RECORDS, rng);
  WriteSmallSections(out + "/small", rng);
  return 0;
}
