// Malformed input end to end: every row edits a file made at test time
// (cjpeg output of a drawn picture, or a small file put together here), runs
// the viewer on the emulated machine with a report and a time bound, and
// checks the exit code, the message the viewer ends with, and that the
// machine got back what the viewer took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "core/messages.h"
#include "fuzz/fuzz_options.h"
#include "tests/support/support.h"

namespace {

using Bytes = std::string;

// Fills a fixed buffer and returns it as a string that ends at the first zero byte. A result that
// must hold a zero, such as a stuffed FF 00 pair, can't be made here and is written as Bytes with
// a length instead.
std::string format(const char* text, ...)
{
    // The row with the 65535-byte COM formats a comment of 4095 characters through here, and check
    // formats it again for its list of wanted outcomes. vsnprintf cuts what doesn't fit, so the
    // buffer must stay above the longest message or the comparison would run on a shortened text.
    char buffer[8192];
    va_list args;
    va_start(args, text);
    std::vsnprintf(buffer, sizeof(buffer), text, args);
    va_end(args);
    return buffer;
}

// Lets a row write format(msg::x, 5) for a catalogue entry. The arguments go on to a C variable
// argument list, where nothing converts them to the type the format names, so each must already
// match its conversion after the usual promotions (uint8_t arrives as int).
template <class... Arguments> std::string format(const msg::Fatal& message, Arguments... arguments)
{
    return format(message.format, arguments...);
}

// ---------------------------------------------------------------- outcomes

enum class Display { NotSetUp, SetUp, Either };

// One way a run may end. check first compares the exit code, and only then the message, so two
// outcomes may share a code and differ in text.
struct Outcome {
    int exit_code;
    std::string message; // UTF-8; empty: none checked
    bool last = true;    // the message is the last thing printed (a fatal stop)
};

// The outcomes are alternatives, but the display state is one demand on all of them: a run that
// may end with 0 or 3 must have the same display state in both cases.
struct Expect {
    std::vector<Outcome> accepted; // any one of them
    Display display = Display::NotSetUp;
};

// The default display is NotSetUp because a header error is expected before the screen is touched.
// Rows whose error lies in the entropy data, or in a second picture, pass Display::SetUp.
Expect fatal_stop(const std::string& message, int code, Display display = Display::NotSetUp)
{
    return {{{code, message, true}}, display};
}

// The code is written out rather than taken from the catalogue: a code that
// changes there changes what the viewer tells its callers.
Expect fatal_stop(const msg::Fatal& message, int code, Display display = Display::NotSetUp)
{
    // The format string is taken as it stands. A message with conversions in it has to go through
    // format first, with its numbers, or the row would look for the raw percent signs.
    return fatal_stop(std::string(message.format), code, display);
}

// The message may stand anywhere in the output, since a normal run can print more after it. With
// the default empty message only the exit code 0, the display and the report are checked.
Expect normal_end(const std::string& message = "", Display display = Display::SetUp)
{
    return {{{0, message, false}}, display};
}

// Decoding data that a corruption has made meaningless ends in one of the
// ways the entropy decoder knows, never otherwise.
Expect corrupt_data()
{
    // The two marker messages stop at the opening bracket because the byte that follows depends on
    // the damage. They are therefore marked as not last and are looked for inside the output,
    // while the message for data that ran out must close it.
    return {{{0, "", false},
             {3, "データ中にマーカー(", false},
             {3, "データ中に予期しないマーカー(", false},
             {3, msg::jpeg_ended_midway.format, true}},
            Display::SetUp};
}

// One run of the viewer. Rows fill this by position, so a new field belongs at the end or every
// row shifts. An empty list given in a row replaces the default: a row with {} in fourth place
// runs without -m0.
struct Probe {
    std::string label;
    Bytes file;
    Expect expect;
    std::vector<std::string> program_arguments = {"-m0"};
    std::vector<std::string> machine_options = {};
    // Lays out what the argument names instead of `file` (returns the
    // argument); for the runs whose argument is not a plain file.
    std::function<std::string(const support::TempDir&)> prepare = nullptr;
};

// ---------------------------------------------------------------- JPEG bytes

struct Segment {
    // A segment with a length field ends at offset + 2 + length, as the field counts its own two
    // bytes but not the marker. A DRI of length 4 takes 6 bytes.
    size_t offset; // of the FF
    uint8_t marker;
    size_t length; // the length field (0 for SOI, EOI)
};

// Offsets hold only for the exact bytes that layout was given. After an insertion, positions
// behind it are stale, so rows with several edits work from the back of the file to the front.
struct Layout {
    std::vector<Segment> segments; // SOI to SOS
    size_t data_start = 0;         // first byte of entropy-coded data
    size_t eoi = 0;                // offset of the final FF D9
    // Returns a pointer into segments, valid only while this Layout lives, or null when the file
    // has no such segment. Rows dereference it at once, which relies on the fixture having that
    // marker.
    const Segment* find(uint8_t marker, int nth = 0) const
    {
        // nth goes down only on a segment whose marker matches, because the right side of && is
        // not evaluated otherwise. With nth = 1 the first match turns it to 0 and the second match
        // is returned.
        for (const Segment& s : segments)
            if (s.marker == marker && nth-- == 0)
                return &s;
        return nullptr;
    }
};

// Steps from marker to marker by the length fields and stops behind the SOS header. It is meant
// for whole fixtures, not for damaged files: a byte other than FF where a marker is due, or a file
// that doesn't end with FF D9, throws and fails the test.
Layout layout(const Bytes& b)
{
    Layout l;
    // SOI is entered without looking at the bytes. It has no length field, so the walk can't step
    // over it by the rule used for the others and starts at offset 2.
    l.segments.push_back({0, 0xD8, 0});
    size_t i = 2;
    while (i + 4 <= b.size()) {
        if (static_cast<uint8_t>(b[i]) != 0xFF)
            throw std::runtime_error("layout: no marker");
        uint8_t m = static_cast<uint8_t>(b[i + 1]);
        // Big-endian: the bytes 00 43 give 67, and the next marker is then 2 + 67 = 69 bytes on.
        size_t len = static_cast<uint8_t>(b[i + 2]) << 8 | static_cast<uint8_t>(b[i + 3]);
        l.segments.push_back({i, m, len});
        // Done before the test for SOS, so that after the break i stands behind the scan header,
        // which is where the entropy data begins.
        i += 2 + len;
        if (m == 0xDA)
            break;
    }
    l.data_start = i;
    l.eoi = b.size() - 2;
    if (b.compare(l.eoi, 2, "\xFF\xD9") != 0)
        throw std::runtime_error("layout: no EOI at the end");
    return l;
}

// Builds marker, length and payload. The length includes its own two bytes, so a payload of 2 is
// written with 00 04, and 65533 is the largest payload the 16-bit field can express.
Bytes segment(uint8_t marker, const Bytes& payload)
{
    size_t len = payload.size() + 2;
    Bytes s = {'\xFF', static_cast<char>(marker), static_cast<char>(len >> 8), static_cast<char>(len & 0xFF)};
    return s + payload;
}

// Made from a list of two characters and not from a C string, so a zero byte survives: word(16) is
// 00 10. Negative or larger values keep their low 16 bits only.
Bytes word(unsigned v)
{
    return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

// This and the two setters take the file by value and return the changed copy, which lets rows
// nest them and leaves the shared fixture untouched. A position equal to the size appends; one
// beyond it throws.
Bytes insert(Bytes b, size_t at, const Bytes& what)
{
    return b.insert(at, what);
}

// at must lie inside the file, as the index isn't checked. Rows take it from a Layout of the same
// bytes.
Bytes set_byte(Bytes b, size_t at, uint8_t value)
{
    b[at] = static_cast<char>(value);
    return b;
}

// Overwrites two bytes, so the size and the offsets behind them stay the same. This is how a row
// changes a length field without changing what follows it.
Bytes set_word(Bytes b, size_t at, unsigned value)
{
    b.replace(at, 2, word(value));
    return b;
}

// A position inside the entropy data where a byte may be put without
// splitting a stuffed FF 00 pair.
size_t data_position(const Bytes& b, const Layout& l, double fraction)
{
    // Fraction 0 gives the first data byte and fraction 1 would give the EOI. The result is a byte
    // offset in the whole file, not in the data.
    size_t at = l.data_start + static_cast<size_t>((l.eoi - l.data_start) * fraction);
    // Moves on while the byte before is FF. In 12 FF 00 34, a start on the 00 ends on the 34, so
    // an inserted byte can't come between the FF and its 00, nor inside a restart marker. The
    // first data byte is taken as it is, since the byte before it belongs to the scan header.
    while (at > l.data_start && static_cast<uint8_t>(b[at - 1]) == 0xFF)
        ++at;
    return at;
}

// A greyscale 8 x 8 file put together by hand: quantisation all 1, the
// given DC and AC tables (16 counts then the symbols) and entropy data.
Bytes hand_made(const Bytes& dc_table, const Bytes& ac_table, const Bytes& data, unsigned width = 8,
                unsigned height = 8)
{
    // The pieces with zero bytes in them are given with an explicit length, because a string made
    // from a plain literal would end at the first zero. The frame lists height before width, then
    // one component: id 1, sampling 1 x 1, quantisation table 0. The scan uses DC table 0 and AC
    // table 0, so the default 8 x 8 size needs exactly one block.
    Bytes f = "\xFF\xD8";
    f += segment(0xDB, Bytes(1, '\0') + Bytes(64, '\x01'));
    f += segment(0xC0, Bytes("\x08", 1) + word(height) + word(width) + Bytes("\x01\x01\x11\x00", 4));
    f += segment(0xC4, Bytes(1, '\x00') + dc_table);
    f += segment(0xC4, Bytes(1, '\x10') + ac_table);
    f += segment(0xDA, Bytes("\x01\x01\x00\x00\x3F\x00", 6));
    return f + data + "\xFF\xD9";
}

// Sixteen code counts, then the symbols.
Bytes table(std::vector<int> counts, const Bytes& symbols)
{
    // Lengths not given count zero codes: table({1}, s) has a single code of length 1. The counts
    // aren't compared with the number of symbols, so a row can promise 5 symbols and supply 2.
    counts.resize(16, 0);
    Bytes t;
    for (int c : counts)
        t += static_cast<char>(c);
    return t + symbols;
}

// ---------------------------------------------------------------- fixtures

struct Fixtures {
    // Holds the pictures while they are made. The constructor reads the results into memory, so
    // the rows never touch these files again and each run gets a directory of its own.
    support::TempDir dir;
    Bytes colour;   // 64 x 48, 4:2:0, standard tables
    Bytes restarts; // the same with a restart marker after every MCU
    // Neither side is a multiple of 8, so the last column and row of blocks are only partly
    // visible: 5 x 9 blocks for 33 x 65 pixels.
    Bytes grey;     // 33 x 65 greyscale
    Bytes progressive;
    Bytes arithmetic;
    Fixtures()
    {
        // With 2x2 sampling an MCU covers 16 x 16 pixels, so 64 x 48 gives 4 x 3 = 12 MCUs without
        // padding. The restart rows and the all-ones rows depend on that number; another size here
        // means new counts there.
        support::Image picture = support::test_picture(64, 48, 3);
        colour = support::read_file(support::make_jpeg(dir, "colour", picture, {"-sample", "2x2"}));
        restarts = support::read_file(
            support::make_jpeg(dir, "restarts", picture, {"-sample", "2x2", "-restart", "1B"}));
        grey = support::read_file(
            support::make_jpeg(dir, "grey", support::grey(support::test_picture(33, 65, 4)), {}, true));
        progressive = support::read_file(support::make_jpeg(dir, "progressive", picture, {"-progressive"}));
        arithmetic = support::read_file(support::make_jpeg(dir, "arithmetic", picture, {"-arithmetic"}));
    }
};

// Built at the first call and kept, so the encoder runs once for the whole program however many
// cases are run. The prepare functions, which are handed only a directory, get at the same
// pictures through this call.
Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

// Serves the labels of the truncation rows only; an unlisted marker still gets a usable label, as
// the offset is printed with it.
const char* marker_name(uint8_t m)
{
    switch (m) {
    case 0xE0:
        return "APP0";
    case 0xDB:
        return "DQT";
    case 0xC0:
        return "SOF0";
    case 0xC4:
        return "DHT";
    case 0xDA:
        return "SOS";
    case 0xDD:
        return "DRI";
    default:
        return "segment";
    }
}

// ---------------------------------------------------------------- the table

struct Case {
    // Becomes part of the test name, for which gtest allows only letters, digits and underscores,
    // and it must be unique in the table.
    const char* name;
    std::function<std::vector<Probe>(Fixtures&)> runs;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"tiny_files",
         [](Fixtures&) {
             // Exit code 3 and a screen not yet set up: none of these inputs gets as far as a
             // picture. The 2000 bytes without SOI are searched to the end, which is why they end
             // like an empty file.
             Expect midway = fatal_stop(msg::jpeg_ended_midway, 3);
             return std::vector<Probe>{
                 {"0 bytes", "", midway},
                 {"1 byte FF", "\xFF", midway},
                 {"1 byte D8", "\xD8", midway},
                 {"SOI alone", "\xFF\xD8", midway},
                 {"no SOI in 2000 bytes", Bytes(2000, 'U'), midway},
                 {"SOI and a lone FF", "\xFF\xD8\xFF", midway},
             };
         }},

        {"file_argument_not_a_readable_file",
         [](Fixtures&) {
             Expect refused = fatal_stop(msg::cannot_open, 2);
             // The empty file content isn't written in these rows, since prepare returns the
             // argument to use. The names are relative to the run's directory, which check passes
             // to the emulated machine.
             std::vector<Probe> runs = {
                 {"missing",
                  "",
                  refused,
                  {"-m0"},
                  {},
                  [](const support::TempDir&) { return std::string("absent.jpg"); }},
                 {"directory",
                  "",
                  refused,
                  {},
                  {},
                  [](const support::TempDir& d) {
                      // The name ends in .jpg so that the refusal comes from what the object is
                      // and not from its extension. The same holds for the objects in the rows
                      // below.
                      mkdir(d.file("dir.jpg").c_str(), 0755);
                      return std::string("dir.jpg");
                  }},
                 {"character device",
                  "",
                  refused,
                  {},
                  {},
                  [](const support::TempDir& d) {
                      EXPECT_EQ(symlink("/dev/null", d.file("null.jpg").c_str()), 0);
                      return std::string("null.jpg");
                  }},
                 {"dangling symbolic link",
                  "",
                  refused,
                  {},
                  {},
                  [](const support::TempDir& d) {
                      EXPECT_EQ(symlink("nowhere.jpg", d.file("link.jpg").c_str()), 0);
                      return std::string("link.jpg");
                  }},
                 {"socket",
                  "",
                  refused,
                  {},
                  {},
                  [](const support::TempDir& d) {
                      int s = socket(AF_UNIX, SOCK_STREAM, 0);
                      sockaddr_un address{};
                      address.sun_family = AF_UNIX;
                      std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                                    d.file("sock.jpg").c_str());
                      // bind creates the socket's entry in the file system, and closing the
                      // descriptor leaves the entry there, so the viewer finds a socket that
                      // nobody listens on.
                      EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
                      close(s);
                      return std::string("sock.jpg");
                  }},
             };
             // Permission bits do not stop root, so this kind is left to
             // the runs as an ordinary user.
             if (geteuid() != 0)
                 runs.push_back({"no read permission", "", refused, {}, {}, [](const support::TempDir& d) {
                                     support::write_file(d.file("locked.jpg"), fixtures().colour);
                                     // Done after the write, as mode 0 would also keep the test
                                     // itself from filling the file. The content is a valid
                                     // picture, so only the missing permission can be the cause of
                                     // a refusal.
                                     chmod(d.file("locked.jpg").c_str(), 0);
                                     return std::string("locked.jpg");
                                 }});
             return runs;
         }},

        {"truncated_at_and_inside_every_segment",
         [](Fixtures& f) {
             std::vector<Probe> runs;
             // Both a colour and a grey file are cut, as they differ in the number of tables and
             // in the length of the frame and scan headers.
             for (const Bytes* base : {&f.colour, &f.grey}) {
                 Layout l = layout(*base);
                 for (const Segment& s : l.segments) {
                     // SOI has no length field for the cuts to aim at, and its own truncations are
                     // in tiny_files.
                     if (s.marker == 0xD8)
                         continue;
                     // From no marker at all, through a lone FF, a marker without length, half a
                     // length and a length without payload, to half a payload and all but the last
                     // byte. The segment ends at offset + 2 + length, so the largest cut, offset +
                     // 1 + length, still lacks one byte. The SOS header is never whole, hence no
                     // display.
                     for (size_t cut : {s.offset, s.offset + 1, s.offset + 2, s.offset + 3, s.offset + 4,
                                        s.offset + 2 + s.length / 2, s.offset + 1 + s.length})
                         runs.push_back({format("%s at %zu cut at %zu", marker_name(s.marker), s.offset, cut),
                                         base->substr(0, cut), fatal_stop(msg::jpeg_ended_midway, 3)});
                 }
             }
             return runs;
         }},

        {"truncated_inside_entropy_data",
         [](Fixtures& f) {
             std::vector<Probe> runs;
             for (const Bytes* base : {&f.colour, &f.grey, &f.restarts}) {
                 Layout l = layout(*base);
                 size_t size = l.eoi - l.data_start;
                 // Here the scan header is complete, so the display is up by the time the data
                 // runs out. The cuts go from no data byte at all to all but the last one; leaving
                 // out that last byte must already be noticed.
                 for (size_t cut : {l.data_start, l.data_start + 1, l.data_start + size / 4,
                                    l.data_start + size / 2, l.data_start + 3 * size / 4, l.eoi - 1})
                     runs.push_back({format("cut at %zu of %zu data bytes", cut - l.data_start, size),
                                     base->substr(0, cut),
                                     fatal_stop(msg::jpeg_ended_midway, 3, Display::SetUp)});
                 // All data there, then nothing: the picture is complete
                 // and nothing after it is read.
                 runs.push_back({"no EOI", base->substr(0, l.eoi), normal_end()});
                 // A lone FF after the data: the search for EOI runs out.
                 runs.push_back({"FF without D9", base->substr(0, l.eoi + 1),
                                 fatal_stop(msg::jpeg_ended_midway, 3, Display::SetUp)});
             }
             return runs;
         }},

        {"bit_flips_in_entropy_data",
         [](Fixtures& f) {
             std::vector<Probe> runs;
             for (const Bytes* base : {&f.colour, &f.grey, &f.restarts}) {
                 Layout l = layout(*base);
                 // Six places times three bits: low, middle and high. A flip near the start shifts
                 // the reading of nearly all the data, while one at 0.99 leaves most of the
                 // picture decoded.
                 for (double at : {0.0, 0.1, 0.37, 0.5, 0.8, 0.99})
                     for (uint8_t bit : {0x01, 0x10, 0x80}) {
                         size_t p = data_position(*base, l, at);
                         Bytes b = *base;
                         // The flip can create or destroy an FF: FE with bit 01 turned becomes FF,
                         // and the byte after it is then read as a marker. That is why marker
                         // messages are among the accepted ends, next to a picture that decodes to
                         // the wrong pixels.
                         b[p] = static_cast<char>(b[p] ^ bit);
                         runs.push_back({format("flip %02X at %zu", bit, p), b, corrupt_data()});
                     }
                 // Every byte of the data flipped at once.
                 Bytes b = *base;
                 // An FF and the byte after it are left alone, which keeps stuffed pairs and
                 // restart markers in place. The test looks at the copy being changed, so an A5,
                 // which turns into FF (A5 xor 5A), also protects the byte behind it.
                 for (size_t p = l.data_start; p < l.eoi; ++p)
                     if (static_cast<uint8_t>(b[p]) != 0xFF && static_cast<uint8_t>(b[p - 1]) != 0xFF)
                         b[p] = static_cast<char>(b[p] ^ 0x5A);
                 runs.push_back({"every data byte", b, corrupt_data()});
             }
             return runs;
         }},

        {"length_fields_0_1_65535",
         [](Fixtures& f) {
             std::vector<Probe> runs;
             Layout l = layout(f.colour);
             const Segment* sof = l.find(0xC0);
             // Markers in this map are refused with a message of their own when the length exceeds
             // what the file holds. Those not in it, APP0, APP1 and COM in this case, fall to the
             // other branch below.
             std::map<uint8_t, msg::Fatal> too_long = {{0xC0, msg::sof_too_long}, {0xDA, msg::sos_too_long},
                                                       {0xC4, msg::dht_too_long}, {0xDB, msg::dqt_too_long},
                                                       {0xDD, msg::dri_too_long}, {0xDC, msg::dnl_too_long}};
             // Segments of the file, and DRI, DNL, APP1 and COM put in
             // before the frame.
             struct Place {
                 // A file with the position of the length field to overwrite, so that segments
                 // already present and segments put in can go through one loop.
                 uint8_t marker;
                 Bytes file;
                 size_t length_at;
             };
             std::vector<Place> places;
             for (uint8_t m : {0xE0, 0xDB, 0xC0, 0xC4, 0xDA})
                 places.push_back({m, f.colour, l.find(m)->offset + 2});
             // The new segment takes the place where the frame began, so its length field is at
             // the old frame offset + 2. l and sof still describe the file without the insertion,
             // which is right here because they are used for nothing behind it.
             for (uint8_t m : {0xDD, 0xDC, 0xE1, 0xFE})
                 places.push_back(
                     {m, insert(f.colour, sof->offset, segment(m, Bytes("\x00\x10", 2))), sof->offset + 2});
             for (const Place& p : places)
                 for (unsigned length : {0u, 1u, 65535u}) {
                     // The payload length as a 16-bit value, which is what the messages print. The
                     // lengths 0 and 1 are smaller than the field itself and wrap: 0 gives 65534
                     // and 1 gives 65535, while 65535 gives 65533. All three are thus too long for
                     // these small files.
                     unsigned n = (length - 2) & 0xFFFF;
                     auto it = too_long.find(p.marker);
                     // APPn and COM of any length are taken and skipped: in
                     // a small file the skip runs out of data.
                     Expect e = it != too_long.end() ? fatal_stop(format(it->second, n), 3)
                                                     : fatal_stop(msg::jpeg_ended_midway, 3);
                     runs.push_back({format("%02X length %u", p.marker, length),
                                     set_word(p.file, p.length_at, length), e});
                 }
             // Near the largest length, with the bytes there: skipped in full.
             Bytes app1 = segment(0xE1, Bytes(65533, 'x'));
             // The counterpart to the rows above: the same length value, but with the payload
             // present, so the skip must land exactly on the frame for the picture to be shown.
             runs.push_back(
                 {"APP1 of 65535 skipped in full", insert(f.colour, sof->offset, app1), normal_end()});
             Bytes com = segment(0xFE, Bytes(65533, 'c'));
             runs.push_back({"COM of 65535 keeps its first 4095 bytes", insert(f.colour, sof->offset, com),
                             normal_end(format(msg::comment, Bytes(4095, 'c').c_str()))});
             return runs;
         }},

        {"bad_table_ids_and_precisions",
         [](Fixtures& f) {
             Layout l = layout(f.colour);
             // A segment's payload starts 4 bytes after its FF: two for the marker and two for the
             // length. All four offsets here point at a payload's first byte.
             size_t dht = l.find(0xC4)->offset + 4; // Tc/Th of the first table
             size_t dqt = l.find(0xDB)->offset + 4; // Pq/Tq of the first table
             size_t sof = l.find(0xC0)->offset + 4; // P
             size_t sos = l.find(0xDA)->offset + 4; // Ns
             // sof points at the precision, so sof - 3 is the second byte of the marker. Turning
             // C0 into C1 changes the frame type and nothing else.
             Bytes sof1 = set_byte(f.colour, sof - 3, 0xC1);
             // The Huffman messages print the whole table byte, not the id: 12h is reported as 18
             // and 20h as 32. The quantisation messages print one half of it: 20h gives precision
             // 2. In the frame, P, Y, X and Nf take 6 bytes, so sof + 8 is the first component's
             // table id, after its own id and its sampling. In the scan, sos + 2 holds the DC
             // table in the high half and the AC table in the low half.
             return std::vector<Probe>{
                 {"DHT id 2", set_byte(f.colour, dht, 0x02),
                  fatal_stop(format(msg::bad_dc_table_number, 2), 3)},
                 {"DHT id 15", set_byte(f.colour, dht, 0x0F),
                  fatal_stop(format(msg::bad_dc_table_number, 15), 3)},
                 {"DHT AC id 2", set_byte(f.colour, dht, 0x12),
                  fatal_stop(format(msg::bad_ac_table_number, 18), 3)},
                 {"DHT class 2", set_byte(f.colour, dht, 0x20),
                  fatal_stop(format(msg::bad_ac_table_number, 32), 3)},
                 {"DHT FF", set_byte(f.colour, dht, 0xFF),
                  fatal_stop(format(msg::bad_ac_table_number, 255), 3)},
                 {"DQT id 4", set_byte(f.colour, dqt, 0x04),
                  fatal_stop(format(msg::bad_quant_table_number, 4), 3)},
                 {"DQT precision 2", set_byte(f.colour, dqt, 0x20),
                  fatal_stop(format(msg::bad_quant_precision, 2), 3)},
                 {"DQT precision 15", set_byte(f.colour, dqt, 0xF0),
                  fatal_stop(format(msg::bad_quant_precision, 15), 3)},
                 {"SOF0 precision 12", set_byte(f.colour, sof, 12),
                  fatal_stop(format(msg::bad_precision, 12), 3)},
                 {"SOF0 precision 0", set_byte(f.colour, sof, 0),
                  fatal_stop(format(msg::bad_precision, 0), 3)},
                 {"SOF1 precision 12", set_byte(sof1, sof, 12), fatal_stop(msg::twelve_bit_unsupported, 3)},
                 {"SOF1 precision 8 is shown", sof1, normal_end(format(msg::picture_size, 64, 48))},
                 {"frame table id 4", set_byte(f.colour, sof + 8, 4),
                  fatal_stop(format(msg::bad_quant_id, 4), 3)},
                 {"frame table 3 undefined", set_byte(f.colour, sof + 8, 3),
                  fatal_stop(format(msg::undefined_quant_table, 3), 3)},
                 {"scan component id 9", set_byte(f.colour, sos + 1, 9),
                  fatal_stop(format(msg::undefined_component, 9), 3)},
                 {"scan DC table 2", set_byte(f.colour, sos + 2, 0x20),
                  fatal_stop(format(msg::undefined_dc_table, 2), 3)},
                 {"scan DC table 15", set_byte(f.colour, sos + 2, 0xF0),
                  fatal_stop(format(msg::undefined_dc_table, 15), 3)},
                 {"scan AC table 2", set_byte(f.colour, sos + 2, 0x02),
                  fatal_stop(format(msg::undefined_ac_table, 2), 3)},
             };
         }},

        {"bad_sampling_factors",
         [](Fixtures& f) {
             Layout l = layout(f.colour);
             // Past P, Y, X and Nf (6 bytes) and the component's id. Each component has 3 bytes,
             // so the next one's factors are 3 further on.
             size_t y = l.find(0xC0)->offset + 4 + 7; // Hi/Vi of the first component
             size_t cb = y + 3;
             std::vector<Probe> runs;
             // The valid vertical factor 2 is kept, so only the horizontal one, 0, 5, 7 or 15, can
             // be the reason for the message.
             for (uint8_t hv : {0x02, 0x52, 0x72, 0xF2})
                 runs.push_back({format("H V = %02X", hv), set_byte(f.colour, y, hv),
                                 fatal_stop(format(msg::bad_h_sampling, hv >> 4), 3)});
             // The other way round: H stays 2 and V is 0, 5 or 15.
             for (uint8_t hv : {0x20, 0x25, 0x2F})
                 runs.push_back({format("H V = %02X", hv), set_byte(f.colour, y, hv),
                                 fatal_stop(format(msg::bad_v_sampling, hv & 15), 3)});
             runs.push_back({"second component H 0", set_byte(f.colour, cb, 0x01),
                             fatal_stop(format(msg::bad_h_sampling, 0), 3)});
             // Valid factors that do not match the data: decoded as far as
             // it goes, in every output mode.
             for (uint8_t hv : {0x44, 0x41, 0x14, 0x11, 0x12})
                 for (const char* mode : {"-m0", "-m1", "-m3", "-m6", "-m8"})
                     runs.push_back({format("H V = %02X %s", hv, mode),
                                     set_byte(f.colour, y, hv),
                                     corrupt_data(),
                                     {mode}});
             runs.push_back(
                 {"chroma above luma", set_byte(set_byte(f.colour, y, 0x11), cb, 0x22), corrupt_data()});
             return runs;
         }},

        {"picture_sizes",
         [](Fixtures& f) {
             size_t colour_sof = layout(f.colour).find(0xC0)->offset + 5; // Y, then X
             size_t grey_sof = layout(f.grey).find(0xC0)->offset + 5;
             // Takes width before height, while the file stores height first. Only the header
             // changes: the entropy data stays that of the small picture.
             auto sized = [](const Bytes& b, size_t at, unsigned w, unsigned h) {
                 return set_word(set_word(b, at, h), at + 2, w);
             };
             Expect memory = fatal_stop(msg::out_of_memory, 4);
             // For sizes that are accepted. The data of the small picture runs out long before the
             // claimed size is reached, and the decoder then meets the EOI inside the data.
             Expect data_ends = fatal_stop(format(msg::marker_in_data, 0xD9), 3, Display::SetUp);
             // Refused sizes appear in the message as signed 16-bit numbers: 8000h as -32768 and
             // FFFFh as -1. The memory limit is probed from both sides after rounding up to whole
             // MCUs: in 4:2:0 both 10913 and 10922 become 10928 and are refused, while 10912 is
             // already a multiple of 16 and passes. In grey, with units of 8, 10920 passes and
             // 10921 becomes 10928.
             return std::vector<Probe>{
                 {"width 0", sized(f.colour, colour_sof, 0, 48),
                  fatal_stop(format(msg::bad_picture_size, 0, 48), 3)},
                 {"height 0 (DNL)", sized(f.colour, colour_sof, 64, 0),
                  fatal_stop(format(msg::bad_picture_size, 64, 0), 3)},
                 {"height 32768", sized(f.colour, colour_sof, 64, 0x8000),
                  fatal_stop(format(msg::bad_picture_size, 64, -32768), 3)},
                 {"width 65535", sized(f.colour, colour_sof, 0xFFFF, 48),
                  fatal_stop(format(msg::bad_picture_size, -1, 48), 3)},
                 {"32767 x 32767", sized(f.colour, colour_sof, 32767, 32767), memory},
                 {"4:2:0 width 10922 (10928 aligned)", sized(f.colour, colour_sof, 10922, 48), memory},
                 {"4:2:0 width 10913", sized(f.colour, colour_sof, 10913, 48), memory},
                 {"4:2:0 width 10912", sized(f.colour, colour_sof, 10912, 48), data_ends},
                 {"grey width 10921", sized(f.grey, grey_sof, 10921, 65), memory},
                 {"grey width 10920", sized(f.grey, grey_sof, 10920, 65), data_ends},
                 {"grey 10920 x 32767 in every mode",
                  sized(f.grey, grey_sof, 10920, 32767),
                  data_ends,
                  {"-m8"}},
                 {"far heap of 64 KB",
                  sized(f.colour, colour_sof, 2000, 48),
                  memory,
                  {"-m0"},
                  {"--far-heap=64"}},
                 {"1 x 1 from 64 x 48 data", sized(f.colour, colour_sof, 1, 1), normal_end()},
                 {"tall on a 1 MB board without EMS",
                  sized(f.colour, colour_sof, 64, 20000),
                  data_ends,
                  {"-m0"},
                  {"--vram=1", "--ems=none"}},
                 {"tall with 1 EMS page",
                  sized(f.colour, colour_sof, 640, 20000),
                  data_ends,
                  {"-m0"},
                  {"--vram=1", "--ems=1"}},
             };
         }},

        {"component_counts",
         [](Fixtures& f) {
             // Payload offset 5, behind the precision and the two size words.
             size_t nf = layout(f.colour).find(0xC0)->offset + 9;
             size_t ns = layout(f.colour).find(0xDA)->offset + 4;
             size_t grey_ns = layout(f.grey).find(0xDA)->offset + 4;
             // Changing only a count leaves the rest of the header in place, so the rows show
             // which check comes first. With Nf 0 the scan's first component, 1, is unknown; with
             // Nf 2 components 1 and 2 are found and 3 is not. With Nf 2 and Ns 2 both headers
             // agree, and the refusal comes later, from the colour space, with exit code 4 and not
             // 3.
             return std::vector<Probe>{
                 {"Nf 5", set_byte(f.colour, nf, 5), fatal_stop(format(msg::too_many_components, 5), 3)},
                 {"Nf 255", set_byte(f.colour, nf, 255),
                  fatal_stop(format(msg::too_many_components, 255), 3)},
                 {"Nf 0", set_byte(f.colour, nf, 0), fatal_stop(format(msg::undefined_component, 1), 3)},
                 {"Nf 2, Ns 3", set_byte(f.colour, nf, 2),
                  fatal_stop(format(msg::undefined_component, 3), 3)},
                 {"Nf 2, Ns 2", set_byte(set_byte(f.colour, nf, 2), ns, 2),
                  fatal_stop(msg::unknown_colour_space, 4)},
                 {"Ns 5", set_byte(f.colour, ns, 5), fatal_stop(format(msg::too_many_scans, 5), 3)},
                 {"Ns 1 of 3", set_byte(f.colour, ns, 1), fatal_stop(msg::non_interleave_unsupported, 4)},
                 // A scan of no component is refused with the scan header's
                 // message, whatever the frame.
                 {"Ns 0 of 3", set_byte(f.colour, ns, 0), fatal_stop(format(msg::too_many_scans, 0), 3)},
                 {"grey Ns 0", set_byte(f.grey, grey_ns, 0), fatal_stop(format(msg::too_many_scans, 0), 3)},
             };
         }},

        {"markers_in_the_wrong_place",
         [](Fixtures& f) {
             Layout l = layout(f.colour);
             size_t sof = l.find(0xC0)->offset;
             size_t dht = l.find(0xC4)->offset;
             size_t eoi = l.eoi;
             // Insertion at sof puts something before the frame, insertion at dht puts it right
             // after, as the first Huffman table follows the frame header in this file. For the
             // same reason the bytes from sof to dht are a complete second frame. The row with
             // three insertions nests them from the last position to the first, so that no offset
             // is moved before it is used.
             std::vector<Probe> runs = {
                 {"progressive", f.progressive, fatal_stop(format(msg::unsupported_format, 0xC2), 3)},
                 {"arithmetic", f.arithmetic, fatal_stop(format(msg::no_frame, 0xC9), 3)},
                 {"SOI EOI", "\xFF\xD8\xFF\xD9", normal_end(msg::no_picture, Display::NotSetUp)},
                 {"frame without scan", f.colour.substr(0, l.find(0xDA)->offset) + "\xFF\xD9",
                  normal_end(msg::no_sos, Display::NotSetUp)},
                 {"SOS before the frame", insert(f.colour, sof, "\xFF\xDA"),
                  fatal_stop(format(msg::no_frame, 0xDA), 3)},
                 {"SOI before the frame", insert(f.colour, sof, "\xFF\xD8"),
                  fatal_stop(format(msg::no_frame, 0xD8), 3)},
                 {"RST3 before the frame", insert(f.colour, sof, "\xFF\xD3"),
                  fatal_stop(format(msg::no_frame, 0xD3), 3)},
                 {"SOI after the frame", insert(f.colour, dht, "\xFF\xD8"),
                  fatal_stop(format(msg::unexpected_marker, 0xD8), 3)},
                 {"second frame after the frame", insert(f.colour, dht, f.colour.substr(sof, dht - sof)),
                  fatal_stop(format(msg::unexpected_marker, 0xC0), 3)},
                 {"stuffed zero between segments", insert(f.colour, sof, Bytes("\xFF\x00", 2)), normal_end()},
                 {"junk between segments", insert(f.colour, sof, "junk\x01\x02"), normal_end()},
                 {"junk before SOI", insert(f.colour, 0, Bytes(5000, '\xD8')), normal_end()},
                 {"5000 fill bytes before each marker",
                  insert(insert(insert(f.colour, eoi, Bytes(5000, '\xFF')), dht, Bytes(5000, '\xFF')), sof,
                         Bytes(5000, '\xFF')),
                  normal_end()},
                 {"DNL after the data", insert(f.colour, eoi, segment(0xDC, word(20))), normal_end()},
                 // Between the frame and its scan a DNL sets the height, and
                 // the frame header's check holds for it.
                 {"DNL 0 before the scan", insert(f.colour, l.find(0xDA)->offset, segment(0xDC, word(0))),
                  fatal_stop(format(msg::bad_picture_size, 64, 0), 3)},
                 {"DNL FFFFh before the scan",
                  insert(f.colour, l.find(0xDA)->offset, segment(0xDC, word(0xFFFF))),
                  fatal_stop(format(msg::bad_picture_size, 64, -1), 3)},
                 {"DNL 8000h before the scan",
                  insert(f.colour, l.find(0xDA)->offset, segment(0xDC, word(0x8000))),
                  fatal_stop(format(msg::bad_picture_size, 64, -32768), 3)},
                 {"DNL 16 before the scan", insert(f.colour, l.find(0xDA)->offset, segment(0xDC, word(16))),
                  normal_end(format(msg::picture_size, 64, 48))},
                 {"comment after the data", insert(f.colour, eoi, segment(0xFE, "late")), normal_end()},
             };
             // Only the marker's second byte is replaced, so the segment stays well formed and the
             // frame type alone decides. These four share the message of the progressive file.
             for (uint8_t m : {0xC3, 0xC5, 0xC6, 0xC7})
                 runs.push_back({format("SOF %02X", m), set_byte(f.colour, sof + 1, m),
                                 fatal_stop(format(msg::unsupported_format, m), 3)});
             // These types end in the other message, the one the arithmetic file gets, because the
             // viewer treats them as a marker that came before any frame.
             for (uint8_t m : {0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF})
                 runs.push_back({format("SOF %02X", m), set_byte(f.colour, sof + 1, m),
                                 fatal_stop(format(msg::no_frame, m), 3)});
             // Each is given a length and two payload bytes, so a viewer that skipped it as an
             // ordinary segment would show the picture and fail the row.
             for (uint8_t m : {0x01, 0x02, 0x7F, 0xBF, 0xC8, 0xCC, 0xDE, 0xDF, 0xF0, 0xF7, 0xFD})
                 runs.push_back({format("marker %02X before the frame", m),
                                 insert(f.colour, sof, segment(m, Bytes(2, '\0'))),
                                 fatal_stop(format(msg::uninterpretable_marker, m), 3)});
             return runs;
         }},

        {"markers_inside_entropy_data",
         [](Fixtures& f) {
             std::vector<Probe> runs;
             for (const Bytes* base : {&f.colour, &f.grey}) {
                 Layout l = layout(*base);
                 // The places stop at 0.9. A marker at the very end would come after the last
                 // block, when the picture is complete, and end normally like the row with DNL
                 // after the data.
                 for (double at : {0.0, 0.5, 0.9})
                     for (uint8_t m : {0xD9, 0xD8, 0xC4, 0xDA, 0xE0, 0xD0, 0xD7, 0x01}) {
                         size_t p = data_position(*base, l, at);
                         runs.push_back({format("FF %02X at %zu", m, p),
                                         insert(*base, p, {'\xFF', static_cast<char>(m)}),
                                         fatal_stop(format(msg::marker_in_data, m), 3, Display::SetUp)});
                     }
                 // Fill bytes inside the data read as a marker FF.
                 size_t p = data_position(*base, l, 0.5);
                 // The byte after the first FF is itself FF, and that is the value the message
                 // prints. Before a restart marker that is due, the same run of FF is skipped, as
                 // a row of the restart case shows.
                 runs.push_back({"fill bytes in the data", insert(*base, p, Bytes(3000, '\xFF')),
                                 fatal_stop(format(msg::marker_in_data, 0xFF), 3, Display::SetUp)});
                 // Data that stops early and goes straight to EOI.
                 runs.push_back({"EOI halfway", base->substr(0, p) + "\xFF\xD9",
                                 fatal_stop(format(msg::marker_in_data, 0xD9), 3, Display::SetUp)});
             }
             return runs;
         }},

        {"restart_markers_missing_or_wrong",
         [](Fixtures& f) {
             const Bytes& r = f.restarts;
             Layout l = layout(r);
             std::vector<size_t> rst; // offsets of the RST markers in the data
             // In entropy data an FF that belongs to the data is followed by 00, so FF with D0 to
             // D7 can only be a restart marker. The mask F8 clears the three bits of the number.
             for (size_t i = l.data_start; i + 1 < l.eoi; ++i)
                 if (static_cast<uint8_t>(r[i]) == 0xFF && (static_cast<uint8_t>(r[i + 1]) & 0xF8) == 0xD0)
                     rst.push_back(i);
             // The rows below index rst up to 10. EXPECT is used because the ASSERT macros return
             // nothing and can't stand in a function that returns a value.
             EXPECT_EQ(rst.size(), 11u); // 12 MCUs, one restart after each but the last
             // Rebuilds the file with each marker replaced by what the function returns for its
             // index, which may be shorter or longer than two bytes, or empty.
             auto with_markers = [&](const std::function<Bytes(int)>& marker) {
                 Bytes b = r;
                 // From the last marker to the first: a replacement of another length moves only
                 // what lies behind it, so the offsets still to be used stay right.
                 for (size_t k = rst.size(); k-- > 0;)
                     b.replace(rst[k], 2, marker(static_cast<int>(k)));
                 return b;
             };
             // What process_restart finds when the marker is not where the
             // interval ends: it drops bytes up to the next FF, skips the
             // FF run, and names the byte after it.
             auto found_after = [](const Bytes& b, size_t from) {
                 // Finds an FF at the latest in the EOI, which these edited files keep, so neither
                 // the search nor the loop leaves the data.
                 size_t i = b.find('\xFF', from);
                 while (static_cast<uint8_t>(b[i]) == 0xFF)
                     ++i;
                 return static_cast<uint8_t>(b[i]);
             };
             // A byte that is itself a restart marker is taken as the one
             // due, and decoding goes on out of step with the data.
             auto missing = [&](const Bytes& b) {
                 // Nothing before the first marker was changed, so its old offset is also the
                 // place in the edited copy where the first interval ends. The expected byte is
                 // worked out from the file because it depends on what the encoder wrote there.
                 uint8_t m = found_after(b, rst[0]);
                 if ((m & 0xF8) == 0xD0)
                     return corrupt_data();
                 return fatal_stop(format(msg::unexpected_marker_in_data, m), 3, Display::SetUp);
             };
             // The number runs from 0 to 7 and starts again: marker 8 is D0 once more. Only index
             // 0 is dropped; the others are written back as they were.
             Bytes first_gone =
                 with_markers([](int k) { return k == 0 ? Bytes() : format("\xFF%c", 0xD0 + k % 8); });
             Bytes all_gone = with_markers([](int) { return Bytes(); });
             // Ends the file in front of the marker with index 5, so the EOI stands exactly where
             // that marker is due.
             Bytes fifth_eoi = r.substr(0, rst[5]) + "\xFF\xD9";
             size_t dri = l.find(0xDD)->offset;
             // The DRI segment is 6 bytes long: marker, length and the interval. Without it the
             // decoder expects no markers and takes the first one as a marker inside the data.
             Bytes no_dri = r.substr(0, dri) + r.substr(dri + 6);
             Bytes long_interval = set_word(r, dri + 4, 0xFFFF);
             Bytes interval_2 = set_word(r, dri + 4, 2);
             // The first rows show that a marker's number isn't compared and that bytes in front
             // of it are dropped, so those pictures end normally. The rows with another interval
             // make the decoder look for the marker in the wrong place, and it then meets RST0,
             // the first one, in the middle of decoding.
             std::vector<Probe> runs = {
                 {"all RST0", with_markers([](int) { return Bytes("\xFF\xD0"); }), normal_end()},
                 {"numbers backwards", with_markers([](int k) { return format("\xFF%c", 0xD7 - k % 8); }),
                  normal_end()},
                 {"3000 fill bytes before each",
                  with_markers([](int k) { return Bytes(3000, '\xFF') + format("\xFF%c", 0xD0 + k % 8); }),
                  normal_end()},
                 {"stray bytes before each", with_markers([](int k) {
                      return Bytes("\x12\x00\x34", 3) + format("\xFF%c", 0xD0 + k % 8);
                  }),
                  normal_end()},
                 {"first missing", first_gone, missing(first_gone)},
                 {"all missing", all_gone, missing(all_gone)},
                 {"EOI where RST5 is due", fifth_eoi,
                  fatal_stop(format(msg::unexpected_marker_in_data, 0xD9), 3, Display::SetUp)},
                 {"markers without DRI", no_dri,
                  fatal_stop(format(msg::marker_in_data, 0xD0), 3, Display::SetUp)},
                 {"interval 65535", long_interval,
                  fatal_stop(format(msg::marker_in_data, 0xD0), 3, Display::SetUp)},
                 // The second MCU runs into the marker that ends the first.
                 {"interval 2 against markers every MCU", interval_2,
                  fatal_stop(format(msg::marker_in_data, 0xD0), 3, Display::SetUp)},
                 {"DRI interval 0", set_word(r, dri + 4, 0),
                  fatal_stop(format(msg::marker_in_data, 0xD0), 3, Display::SetUp)},
             };
             // First, middle and last marker. Index 10 is an RST2, as the label's k % 8 shows.
             // APP0 stands exactly where the restart is due, so the message is the one for an
             // unexpected marker and not the one for a marker inside the data.
             for (size_t k : {size_t{0}, size_t{4}, size_t{10}})
                 runs.push_back(
                     {format("RST%zu replaced by APP0", k % 8), set_byte(r, rst[k] + 1, 0xE0),
                      fatal_stop(format(msg::unexpected_marker_in_data, 0xE0), 3, Display::SetUp)});
             return runs;
         }},

        {"corrupt_codes",
         [](Fixtures& f) {
             // The decoder's answer to a code that no table holds is symbol
             // 0 (a DC difference of 0, or end of block), after 16 bits. With
             // the standard tables, all one bits are no code at all: every
             // block then takes 16 + 16 bits.
             Layout l = layout(f.colour);
             // The headers up to and including the scan header, so the standard tables stay and
             // only the entropy data is new.
             Bytes head = f.colour.substr(0, l.data_start);
             // Counts data bytes, not file bytes: each FF needs a 00 after it to be read as data,
             // so ones(288) is 576 bytes long.
             auto ones = [](size_t bytes) {
                 Bytes b;
                 for (size_t i = 0; i < bytes; ++i)
                     b += Bytes("\xFF\x00", 2);
                 return b;
             };
             const size_t blocks = 12 * 6; // 12 MCUs of 4 + 1 + 1 blocks
             // 16 bits for DC and 16 for end of block make 4 bytes a block, so 72 blocks take 288
             // bytes. One byte less and the last block meets the EOI. In the row of zero bits, the
             // standard luminance tables need 2 + 63 x 3 = 191 bits for the first block alone,
             // more than the 128 given.
             return std::vector<Probe>{
                 {"all ones: every code unknown", head + ones(4 * blocks) + "\xFF\xD9", normal_end()},
                 {"all ones, short", head + ones(4 * blocks - 1) + "\xFF\xD9",
                  fatal_stop(format(msg::marker_in_data, 0xD9), 3, Display::SetUp)},
                 {"all zero bits, short", head + Bytes(16, '\0') + "\xFF\xD9",
                  fatal_stop(format(msg::marker_in_data, 0xD9), 3, Display::SetUp)},
                 {"all ones in eighth size", head + ones(4 * blocks) + "\xFF\xD9", normal_end(), {"-m8"}},
                 {"all ones in monochrome", head + ones(4 * blocks) + "\xFF\xD9", normal_end(), {"-m1"}},
                 {"all ones in block mode", head + ones(4 * blocks) + "\xFF\xD9", normal_end(), {"-m3"}},
             };
         }},

        {"hand_made_tables",
         [](Fixtures&) {
             // One code of one bit whose symbol is 0, so a single 0 bit makes a valid DC value and
             // the row can concentrate on its AC table.
             Bytes dc0 = table({1}, Bytes(1, '\0')); // "0" -> DC category 0
             // In the row with DC category 16, the bits are 0 for the DC code, then 16 ones for
             // the difference (7 in 7F, 8 in FF, whose 00 is stuffing, and 1 in BF), and the next
             // 0 in BF is this end of block.
             Bytes eob = table({1}, Bytes(1, '\0')); // "0" -> end of block
             // Rows that end normally must also print the size, so an exit code of 0 without the
             // picture having been taken up doesn't pass.
             Bytes size = format(msg::picture_size, 8, 8);
             // The byte 07 is 0 for DC, then four 0 codes of 16 coefficients each: 64, where the
             // block has room for 63. With AC size 15 each coefficient takes 1 + 15 bits, so 1 +
             // 63 x 16 = 1009 bits fit in the 127 bytes given. In the last row the payload is 1
             // id, 16 counts and 2 symbols, the 19 in the message.
             return std::vector<Probe>{
                 // "0" ZRL, "1" run 15 size 1: four of either pass the block's end.
                 {"ZRL past the block end", hand_made(dc0, table({2}, "\xF0\xF1"), "\x07"), normal_end(size)},
                 {"run past the block end", hand_made(dc0, table({2}, "\xF0\xF1"), Bytes("\x7F\xFF\x00", 3)),
                  normal_end(size)},
                 // DC categories 16 and 17 exist only in a corrupt table.
                 {"DC category 16", hand_made(table({1}, "\x10"), eob, Bytes("\x7F\xFF\x00\xBF", 4)),
                  normal_end(size)},
                 {"DC category 17", hand_made(table({1}, "\x11"), eob, Bytes(1, '\0')), normal_end(size)},
                 {"AC size 15", hand_made(dc0, table({1}, "\x0F"), Bytes(127, '\0')), normal_end(size)},
                 // Three codes of length 1: more than the code space holds.
                 {"over-subscribed counts",
                  hand_made(table({3}, Bytes(3, '\0')), table({3}, Bytes(3, '\0')), "\x55"),
                  normal_end(size)},
                 {"255 codes of length 16",
                  hand_made(dc0, table({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, Bytes(255, '\0')),
                            Bytes(40, '\0')),
                  normal_end(size)},
                 {"no codes at all",
                  hand_made(table({}, Bytes(1, '\0')), table({}, Bytes(1, '\0')), Bytes(8, '\0')),
                  normal_end(size)},
                 {"DC with 17 symbols", hand_made(table({0, 17}, Bytes(17, '\0')), eob, Bytes(1, '\0')),
                  fatal_stop(format(msg::too_many_huffman_symbols, 17), 3)},
                 {"AC with 300 symbols",
                  hand_made(dc0,
                            table({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 150, 150}, Bytes(300, '\0')),
                            Bytes(1, '\0')),
                  fatal_stop(format(msg::too_many_huffman_symbols, 300), 3)},
                 {"symbols past the segment end",
                  hand_made(table({0, 5}, Bytes(2, '\0')), eob, Bytes(1, '\0')),
                  fatal_stop(format(msg::dht_too_short, 19), 3)},
             };
         }},

        {"short_and_odd_tables",
         [](Fixtures& f) {
             Layout l = layout(f.colour);
             size_t sof = l.find(0xC0)->offset;
             size_t dqt = l.find(0xDB)->offset;
             // The high half of the first byte asks for 16-bit steps, 128 bytes, but only 64
             // follow. The message prints the payload length, 1 + 64 = 65.
             Bytes sixteen_short = segment(0xDB, Bytes(1, '\x10') + Bytes(64, '\x01'));
             // The extra tables go in before the frame, behind the file's own, so a normal end
             // shows that the viewer got past them to the picture. The DQT of 64 bytes is one
             // short of an id and 64 steps; the DHT of 17 has room for an id and the counts, but
             // no symbol. The last row cuts out the first DQT whole, marker included, and leaves
             // the other table.
             return std::vector<Probe>{
                 {"16-bit DQT cut short", insert(f.colour, sof, sixteen_short),
                  fatal_stop(format(msg::dqt_too_short, 65), 3)},
                 {"16-bit DQT with zero steps",
                  insert(f.colour, sof, segment(0xDB, Bytes(1, '\x10') + Bytes(128, '\0'))), normal_end()},
                 {"DQT with 64 bytes left over", insert(f.colour, sof, segment(0xDB, Bytes(64, '\x07'))),
                  normal_end()},
                 {"DHT with 17 bytes left over", insert(f.colour, sof, segment(0xC4, Bytes(17, '\x01'))),
                  normal_end()},
                 {"empty DHT", insert(f.colour, sof, segment(0xC4, "")), normal_end()},
                 {"no DQT", f.colour.substr(0, dqt) + f.colour.substr(dqt + 2 + l.find(0xDB)->length),
                  fatal_stop(format(msg::undefined_quant_table, 0), 3)},
             };
         }},

        {"later_pictures_and_files",
         [](Fixtures& f) {
             Layout l = layout(f.colour);
             // The first picture is complete and shown, so although this is a header error the
             // display is expected to be set up, unlike the same error in a single file.
             Bytes bad_second = f.colour + set_byte(f.colour, l.find(0xC0)->offset + 4, 9);
             // The end is the middle of the entropy data, counted in the second copy, so its
             // headers are whole and its decoding has begun.
             Bytes cut_second = f.colour + f.colour.substr(0, (l.data_start + l.eoi) / 2);
             std::vector<Probe> runs = {
                 {"-y: second picture of bad precision",
                  bad_second,
                  fatal_stop(format(msg::bad_precision, 9), 3, Display::SetUp),
                  {"-m0", "-y"}},
                 {"-y: second picture cut short",
                  cut_second,
                  fatal_stop(msg::jpeg_ended_midway, 3, Display::SetUp),
                  {"-m0", "-y"}},
                 {"-y: trailing junk", f.colour + Bytes(3000, '\x55'), normal_end(), {"-m0", "-y"}},
                 {"wildcard: second file cut short",
                  "",
                  fatal_stop(msg::jpeg_ended_midway, 3, Display::SetUp),
                  {"-m0"},
                  {},
                  [](const support::TempDir& d) {
                      Bytes c = fixtures().colour;
                      support::write_file(d.file("a.jpg"), c);
                      // Takes off the EOI and the end of the data, so the second picture can't be
                      // completed.
                      support::write_file(d.file("b.jpg"), c.substr(0, c.size() - 100));
                      return std::string("*.jpg");
                  }},
                 {"wildcard: second file a directory",
                  "",
                  normal_end(),
                  {"-m0"},
                  {},
                  [](const support::TempDir& d) {
                      support::write_file(d.file("a.jpg"), fixtures().colour);
                      // A directory that a wildcard happens to match is passed over and the run
                      // ends normally. Named directly, as in the earlier case, it is refused with
                      // exit code 2.
                      mkdir(d.file("b.jpg").c_str(), 0755);
                      return std::string("*.jpg");
                  }},
             };
             return runs;
         }},

        {"fuzz_findings_replayed",
         [](Fixtures&) {
             // Inputs the fuzzer once failed on, run the way fuzz_viewer.cpp
             // runs them: three option bytes, then the file, decoded as
             // fuzz/fuzz_options.h decodes them there.
             Expect any_end = {{{0, "", false},
                                {1, "", false},
                                {2, "", false},
                                {3, "", false},
                                {4, "", false},
                                {5, "", false}},
                               Display::Either};
             std::vector<std::filesystem::path> files;
             for (const auto& entry :
                  std::filesystem::directory_iterator(KIRIMON_SOURCE_DIR "/fuzz/crashers"))
                 if (entry.is_regular_file())
                     files.push_back(entry.path());
             // The order in which a directory is listed isn't defined; sorting keeps the runs in
             // the same order everywhere.
             std::sort(files.begin(), files.end());
             std::vector<Probe> runs;
             for (const auto& path : files) {
                 Bytes b = support::read_file(path.string());
                 // A file of fewer than three bytes has its missing option bytes read as 0, so
                 // that even an empty one can be replayed.
                 uint8_t b0 = b.size() > 0 ? static_cast<uint8_t>(b[0]) : 0;
                 uint8_t b1 = b.size() > 1 ? static_cast<uint8_t>(b[1]) : 0;
                 uint8_t b2 = b.size() > 2 ? static_cast<uint8_t>(b[2]) : 0;
                 // The start is limited to the size because substr throws beyond the end. A file
                 // of three bytes or fewer leaves an empty picture.
                 Probe p{path.filename().string(), b.substr(std::min<size_t>(b.size(), 3)), any_end, {}, {}};
                 const fuzz::FuzzOptions options = fuzz::decode_options(b0, b1, b2);
                 p.program_arguments = options.arguments;
                 p.machine_options = {"--vram=" + std::to_string(options.vram_mb),
                                      options.ems_pages ? "--ems=" + std::to_string(options.ems_pages)
                                                        : std::string("--ems=none")};
                 // keys may be null, meaning no key presses, and then the option is left out.
                 if (options.keys)
                     p.machine_options.push_back(std::string("--keys=") + options.keys);
                 // 560 is also the limit check assumes when it finds no such option, so the two
                 // numbers must change together.
                 if (options.far_heap_kb != 560)
                     p.machine_options.push_back("--far-heap=" + std::to_string(options.far_heap_kb));
                 runs.push_back(p);
             }
             return runs;
         }},
    };
    return all;
}

// ---------------------------------------------------------------- running

struct Report {
    std::string text;
    // Looks the key up by pattern in the report's text. A string value keeps its quotes, which is
    // why the monitor is compared with "98" in quotes, while numbers, true and null come as bare
    // text. The key goes into the pattern unescaped, so it has to be a plain name. A missing key
    // gives no value, which equals none of the expected texts.
    std::optional<std::string> value(const std::string& key) const
    {
        std::smatch m;
        // A value is either a quoted string or all that comes before the next comma or line end,
        // so nested objects can't be read this way.
        std::regex re("\"" + key + "\": (\"[^\"]*\"|[^,\\n]+)");
        if (!std::regex_search(text, m, re))
            return std::nullopt;
        return m[1].str();
    }
};

std::string printable(const std::string& label)
{
    return label.size() > 120 ? label.substr(0, 120) + "..." : label;
}

// Runs one probe and checks it in three steps: that it ended in time, that exit code and message
// match an accepted outcome, and that the report shows the machine restored. An ASSERT leaves only
// this function, so the next probe still runs.
void check(const Probe& run)
{
    // A new directory for each run, so a wildcard sees only the files of its own row and no report
    // of an earlier run can be read by mistake.
    support::TempDir dir;
    std::string argument = "in.jpg";
    if (run.prepare)
        argument = run.prepare(dir);
    else
        support::write_file(dir.file(argument), run.file);
    std::vector<std::string> program = run.program_arguments;
    program.push_back(argument);
    // The console is asked for Shift JIS and converted to UTF-8 below, as the expected messages
    // are UTF-8. The row's own machine options come after these.
    std::vector<std::string> machine = {"--display=none", "--console=sjis",
                                        "--report=" + dir.file("report.json")};
    machine.insert(machine.end(), run.machine_options.begin(), run.machine_options.end());

    support::RunResult result = support::run_pc98(machine, program, dir.path(), 30);
    ASSERT_FALSE(result.timed_out) << "no end within 30 s";
    std::string out = support::cp932_to_utf8(result.out);
    // The viewing loop rings the bell; it is no part of any message.
    std::string text = out;
    // Without this a message that has to be the last thing printed would not be found at the end
    // of the text.
    while (!text.empty() && text.back() == '\a')
        text.pop_back();

    bool matched = false;
    for (const Outcome& o : run.expect.accepted) {
        if (o.exit_code != result.exit_code)
            continue;
        // An empty message accepts whatever was printed. For a last message the size is compared
        // first, since the subtraction that follows would wrap on a shorter text.
        if (o.message.empty() ||
            (o.last ? text.size() >= o.message.size() &&
                          text.compare(text.size() - o.message.size(), o.message.size(), o.message) == 0
                    : text.find(o.message) != std::string::npos)) {
            matched = true;
            break;
        }
        // A prefix for the data messages whose byte varies.
        if (o.last == false && o.exit_code == 3 && text.rfind('\n') != std::string::npos) {
            // Finds where the last line starts. Searching from size - 2 steps over the newline
            // that ends it: in "a\nbc\n" the search begins at index 3, finds the newline at 1, and
            // the last line is "bc\n".
            size_t line = text.rfind('\n', text.size() - 2);
            std::string last = text.substr(line == std::string::npos ? 0 : line + 1);
            if (last.compare(0, o.message.size(), o.message) == 0) {
                matched = true;
                break;
            }
        }
    }
    std::string wanted;
    for (const Outcome& o : run.expect.accepted)
        wanted += format("[exit %d: %s] ", o.exit_code, o.message.c_str());
    EXPECT_TRUE(matched) << "exit " << result.exit_code << ", output:\n"
                         << out.substr(out.size() > 600 ? out.size() - 600 : 0) << "\nwanted one of "
                         << wanted << "\nstderr: " << result.err;

    // The report is written by the emulated machine, so it tells what state the viewer left
    // behind, also after a fatal stop.
    Report report{support::read_file(dir.file("report.json"))};
    ASSERT_FALSE(report.text.empty()) << "no report";
    EXPECT_EQ(report.value("exit_code"), std::to_string(result.exit_code));
    EXPECT_EQ(report.value("monitor"), "\"98\"");
    // Holds for each run whatever its outcome: an error path that forgets to restore the keys or
    // to free its EMS handle fails here even if its message is right.
    EXPECT_EQ(report.value("key_definitions_restored"), "true");
    EXPECT_EQ(report.value("ems_handles_open"), "0");
    // The display expectation is read from this entry: 1 where the row wants the display set up,
    // null where it must not have been touched.
    std::optional<std::string> port = report.value("port_6a");
    if (run.expect.display == Display::SetUp)
        EXPECT_EQ(port, "1");
    else if (run.expect.display == Display::NotSetUp)
        EXPECT_EQ(port, "null");
    else
        EXPECT_TRUE(port == "1" || port == "null") << *port;
    // The far heap never gives more than it has.
    unsigned long long limit = 560 * 1024;
    for (const std::string& o : run.machine_options)
        if (o.rfind("--far-heap=", 0) == 0)
            limit = std::stoull(o.substr(11)) * 1024;
    std::optional<std::string> peak = report.value("far_heap_peak_bytes");
    // Must stop here if the entry is missing, because the next line reads the value.
    ASSERT_TRUE(peak);
    EXPECT_LE(std::stoull(*peak), limit);
}

// gtest finds this by its name and argument type and uses it when it prints a parameter; without
// it a Case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Malformed : public testing::TestWithParam<Case> {};

// One test for each Case. Its probes are made here, when the fixtures are first needed, and run
// one after another.
TEST_P(Malformed, EndsAsExpectedAndGivesTheMachineBack)
{
    std::vector<Probe> runs = GetParam().runs(fixtures());
    // Guards against a case that passes because it ran nothing, for example when the directory of
    // replayed inputs has no files in it.
    ASSERT_FALSE(runs.empty());
    for (const Probe& run : runs) {
        // Adds the probe's label to any failure reported inside check, which would otherwise not
        // show which of the many rows failed.
        SCOPED_TRACE(printable(run.label));
        check(run);
    }
    RecordProperty("runs", static_cast<int>(runs.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, Malformed, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Replaces gtest's running numbers with the case name, so a single
                             // case can be picked by a filter that stays valid when rows are
                             // added.
                             return std::string(info.param.name);
                         });

} // namespace
