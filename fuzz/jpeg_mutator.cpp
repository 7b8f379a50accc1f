/*
 * Mutates and crosses fuzzer inputs by their JPEG structure instead of as plain bytes. The option
 * bytes in front are set apart, the file behind them is split into pieces (segments, lone markers,
 * entropy data, stray bytes), the pieces are changed, and all is joined again. A segment keeps its
 * length field apart from its payload, so that the two can be made to disagree on purpose. The
 * choices made here come from one generator started with the caller's seed, so the order of the
 * draws is part of the result.
 */
#include "fuzz/jpeg_mutator.h"

#include <algorithm>
#include <cstring>
#include <random>

// libFuzzer's own mutations of a buffer in place (with the dictionary and
// the comparison operands it has seen); returns the new size.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace fuzz {

namespace {

// Must agree with the option bytes that LLVMFuzzerTestOneInput takes off the front, else the split
// would start inside the file or before it.
constexpr size_t OPTION_BYTES = 3;

constexpr uint8_t DHT = 0xC4, SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DQT = 0xDB, DNL = 0xDC, DRI = 0xDD,
                  COM = 0xFE;

// Markers without a length field: 0x01, the restart markers D0 to D7, SOI and EOI. For the others
// split_jpeg reads the next two bytes as a length.
bool standalone(uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
}

// The frame headers share the range C0 to CF with three markers that are none: DHT (C4), C8 and
// CC.
bool frame_marker(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != DHT && marker != 0xC8 && marker != 0xCC;
}

// Entropy data runs up to the first 0xFF that is neither stuffed (FF 00)
// nor a restart marker; a last lone 0xFF stays with it.
size_t entropy_end(const uint8_t* data, size_t size, size_t at)
{
    while (at < size) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        if (at + 1 == size)
            return size;
        const uint8_t next = data[at + 1];
        // Both pairs belong to the data and are stepped over whole: in 12 FF 00 34 FF D9 the scan
        // passes FF 00 and stops at offset 4, before the end marker.
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            at += 2;
            continue;
        }
        return at;
    }
    return at;
}

using Rng = std::minstd_rand;

// An n of 0 gives 0 and draws nothing from the generator, so the result is an index only when the
// caller knows that the container is not empty.
size_t below(Rng& rng, size_t n)
{
    return n == 0 ? 0 : static_cast<size_t>(rng() % n);
}

// True about once in `one_in` draws; `one_in` must not be 0, as it is the divisor.
bool chance(Rng& rng, unsigned one_in)
{
    return rng() % one_in == 0;
}

// One of four ways with equal chance: a listed value, `near` moved by -4 to 4, `near` with one bit
// flipped, or a random one. Sums wrap at 16 bits: near 1 moved by -4 gives 0xFFFD.
uint16_t interesting16(Rng& rng, uint16_t near)
{
    static const uint16_t values[] = {0,    1,    2,    3,     4,     7,      8,      9,      15,
                                      16,   17,   63,   64,    65,    255,    256,    640,    1024,
                                      2044, 2045, 4096, 10922, 10928, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    switch (below(rng, 4)) {
    case 0:
        return values[below(rng, sizeof values / sizeof values[0])];
    case 1:
        return static_cast<uint16_t>(near + below(rng, 9) - 4);
    case 2:
        return static_cast<uint16_t>(near ^ (1u << below(rng, 16)));
    default:
        return static_cast<uint16_t>(rng());
    }
}

// The same four ways for a byte, with a step of -2 to 2 around `near`. The table holds single
// bytes, so its sizeof is also its count.
uint8_t interesting8(Rng& rng, uint8_t near)
{
    static const uint8_t values[] = {0, 1, 2, 3, 4, 8, 12, 15, 16, 17, 0x3F, 0x40, 0x7F, 0x80, 0xFE, 0xFF};
    switch (below(rng, 4)) {
    case 0:
        return values[below(rng, sizeof values)];
    case 1:
        return static_cast<uint8_t>(near + below(rng, 5) - 2);
    case 2:
        return static_cast<uint8_t>(near ^ (1u << below(rng, 8)));
    default:
        return static_cast<uint8_t>(rng());
    }
}

// The horizontal factor is in the high four bits, the vertical one in the low four. JPEG allows 1
// to 4 for each, so 0x21 is legal while 0x00, 0x51 and 0xFF are not.
uint8_t sampling(Rng& rng)
{
    static const uint8_t values[] = {0x11, 0x21, 0x12, 0x22, 0x41, 0x14, 0x44, 0x42, 0x24, 0x31,
                                     0x13, 0x33, 0x00, 0x10, 0x01, 0x51, 0x15, 0x55, 0xFF};
    return chance(rng, 8) ? static_cast<uint8_t>(rng()) : values[below(rng, sizeof values)];
}

// Serves both bytes that pack two four-bit numbers: the DC and AC table of a scan's component, and
// the class and id at the head of a Huffman table.
uint8_t table_selector(Rng& rng)
{
    static const uint8_t values[] = {0x00, 0x11, 0x01, 0x10, 0x22, 0x02, 0x20, 0x33, 0x44, 0xFF};
    return values[below(rng, sizeof values)];
}

// High byte first, as JPEG stores numbers. Both bytes are written or neither, so callers may pass
// an offset past the end of a short payload.
void put16(std::string& s, size_t at, uint16_t v)
{
    if (at + 2 <= s.size()) {
        s[at] = static_cast<char>(v >> 8);
        s[at + 1] = static_cast<char>(v & 0xFF);
    }
}

uint16_t get16(const std::string& s, size_t at)
{
    if (at + 2 > s.size())
        return 0;
    // Through uint8_t first: where char is signed, a byte of 0x80 or more would otherwise fill the
    // upper bits with ones.
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]));
}

void set_byte(std::string& s, size_t at, uint8_t v)
{
    if (at < s.size())
        s[at] = static_cast<char>(v);
}

uint8_t byte_at(const std::string& s, size_t at)
{
    return at < s.size() ? static_cast<uint8_t>(s[at]) : 0;
}

// The length field counts its own two bytes but not the marker, so a restart interval of two bytes
// gets length 4. The cast would wrap for payloads above 65533 bytes; the generators here stay far
// below that.
Piece segment(uint8_t marker, std::string payload)
{
    Piece p;
    p.kind = Piece::Kind::Segment;
    p.marker = marker;
    p.length = static_cast<uint16_t>(payload.size() + 2);
    p.bytes = std::move(payload);
    return p;
}

// A payload too long for the field keeps all its bytes and gets 0xFFFF. When the joined file is
// split again, the bytes beyond that length are no longer part of the segment.
void fix_length(Piece& p)
{
    p.length = static_cast<uint16_t>(std::min<size_t>(p.bytes.size() + 2, 0xFFFF));
}

// A Huffman table of `count` codes for the class and id byte `tc_th`:
// lengths from a random spread, symbols random or ascending.
std::string huffman_table(Rng& rng, uint8_t tc_th)
{
    std::string t(1, static_cast<char>(tc_th));
    uint8_t counts[16] = {};
    size_t total = 0;
    // Bit 0x10 marks an AC table. 162 and 12 are the symbol counts of full AC and DC tables for
    // 8-bit samples; one table in four may ask for up to 299 codes, or for none.
    const size_t wanted = chance(rng, 4) ? below(rng, 300) : 1 + below(rng, (tc_th & 0x10) ? 162 : 12);
    unsigned long room = 2; // codes still free at this length
    for (int length = 0; length < 16 && total < wanted; ++length) {
        // Below 16 bits one code stays free, since longer codes need it as their prefix. At the
        // first length there is room for 2, so at most 1 is used; the code left over becomes 2 at
        // the next length.
        size_t n = std::min<unsigned long>(room - (length < 15 ? 1 : 0), below(rng, 1 + wanted - total));
        // Now and then a count that ignores the room, so that some tables hold more codes than
        // their lengths allow.
        if (chance(rng, 16))
            n = below(rng, 256);
        counts[length] = static_cast<uint8_t>(std::min<size_t>(n, 255));
        total += counts[length];
        // The inner min stops an overfull count from taking the unsigned room below zero.
        room = (room - std::min<unsigned long>(room, counts[length])) * 2;
    }
    t.append(reinterpret_cast<const char*>(counts), 16);
    // As many symbols as the stored counts add up to, so a fresh table is consistent in its size
    // even when its codes are overfull.
    for (size_t i = 0; i < total; ++i)
        t.push_back(static_cast<char>(chance(rng, 2) ? i : rng()));
    return t;
}

std::string quant_table(Rng& rng)
{
    // High four bits 1 means 16-bit entries, low four the table's id: 0x12 is table 2 with 128
    // bytes of entries, 129 in all. Ids above 3, which JPEG does not allow, come up now and then.
    const uint8_t pq_tq =
        static_cast<uint8_t>((chance(rng, 4) ? 0x10 : 0) | below(rng, chance(rng, 8) ? 16 : 4));
    std::string t(1, static_cast<char>(pq_tq));
    const size_t entries = (pq_tq >> 4) ? 128 : 64;
    const uint8_t fill = interesting8(rng, 16);
    for (size_t i = 0; i < entries; ++i)
        t.push_back(static_cast<char>(chance(rng, 3) ? fill : rng()));
    return t;
}

// The frame's component ids, for a scan that names them.
std::vector<uint8_t> frame_ids(const std::vector<Piece>& pieces)
{
    for (const Piece& p : pieces)
        if (p.kind == Piece::Kind::Segment && frame_marker(p.marker)) {
            std::vector<uint8_t> ids;
            // Components start at byte 6, three bytes each with the id first: a payload of 15
            // bytes gives the ids at 6, 9 and 12. At most four are taken.
            for (size_t at = 6; at + 2 < p.bytes.size() + 1 && ids.size() < 4; at += 3)
                ids.push_back(byte_at(p.bytes, at));
            return ids;
        }
    // Without a frame, the ids that new_frame would give to three components.
    return {1, 2, 3};
}

Piece new_frame(Rng& rng)
{
    // One component in a third of the cases, else mostly three; the rest have 0 to 5.
    const size_t n = chance(rng, 3) ? 1 : (chance(rng, 8) ? below(rng, 6) : 3);
    std::string f(1, static_cast<char>(chance(rng, 8) ? interesting8(rng, 8) : 8));
    f.resize(5);
    // The payload is precision, lines (bytes 1 and 2), samples per line (3 and 4) and component
    // count, then id, sampling and quantization table for each component. Half the draws stay
    // within 1 to 64.
    put16(f, 1, chance(rng, 2) ? static_cast<uint16_t>(1 + below(rng, 64)) : interesting16(rng, 48));
    put16(f, 3, chance(rng, 2) ? static_cast<uint16_t>(1 + below(rng, 64)) : interesting16(rng, 64));
    f.push_back(static_cast<char>(n));
    for (size_t i = 0; i < n; ++i) {
        f.push_back(static_cast<char>(i + 1));
        f.push_back(static_cast<char>(i == 0 ? sampling(rng) : (chance(rng, 2) ? 0x11 : sampling(rng))));
        f.push_back(static_cast<char>(i == 0 ? 0 : (chance(rng, 4) ? below(rng, 5) : 1)));
    }
    // Repeated entries raise the odds: baseline (C0) comes up three times in eleven, C1 twice.
    static const uint8_t markers[] = {0xC0, 0xC0, 0xC0, 0xC1, 0xC1, 0xC2, 0xC3, 0xC5, 0xC9, 0xCB, 0xCF};
    return segment(markers[below(rng, sizeof markers)], f);
}

// Names the components of the first frame in `pieces`, so that the scan usually fits it. One time
// in four the count is drawn freely from 0 to 5, and ids beyond the frame's are random.
Piece new_scan(Rng& rng, const std::vector<Piece>& pieces)
{
    std::vector<uint8_t> ids = frame_ids(pieces);
    size_t n = chance(rng, 4) ? below(rng, 6) : ids.size();
    std::string s(1, static_cast<char>(n));
    for (size_t i = 0; i < n; ++i) {
        s.push_back(static_cast<char>(i < ids.size() && !chance(rng, 8) ? ids[i] : rng()));
        s.push_back(static_cast<char>(i == 0 ? 0x00 : table_selector(rng)));
    }
    // Spectral band 0 to 63 and no successive approximation, the values of a sequential scan.
    s.push_back(0x00);
    s.push_back(0x3F);
    s.push_back(0x00);
    return segment(SOS, s);
}

Piece new_segment(Rng& rng, const std::vector<Piece>& pieces)
{
    switch (below(rng, 9)) {
    case 0:
        return segment(DQT, quant_table(rng));
    case 1: {
        static const uint8_t ids[] = {0x00, 0x10, 0x01, 0x11, 0x02, 0x12, 0x20, 0x13};
        std::string t = huffman_table(rng, ids[below(rng, sizeof ids)]);
        // One DHT segment may hold several tables one after the other.
        if (chance(rng, 3))
            t += huffman_table(rng, ids[below(rng, sizeof ids)]);
        return segment(DHT, t);
    }
    case 2:
        return new_frame(rng);
    case 3:
        return new_scan(rng, pieces);
    case 4: {
        std::string d(2, '\0');
        put16(d, 0, chance(rng, 2) ? static_cast<uint16_t>(below(rng, 8)) : interesting16(rng, 1));
        return segment(DRI, d);
    }
    case 5: {
        std::string d(2, '\0');
        put16(d, 0, interesting16(rng, 16));
        return segment(DNL, d);
    }
    case 6: {
        std::string c;
        const size_t n = below(rng, 40);
        for (size_t i = 0; i < n; ++i)
            c.push_back(static_cast<char>(chance(rng, 3) ? rng() : 'a' + below(rng, 26)));
        return segment(COM, c);
    }
    case 7:
        return segment(static_cast<uint8_t>(0xE0 + below(rng, 16)), std::string(below(rng, 20), 'x'));
    default: {
        Piece p;
        p.kind = Piece::Kind::Standalone;
        // Half restart markers, a quarter each EOI and SOI.
        p.marker = static_cast<uint8_t>(chance(rng, 2) ? 0xD0 + below(rng, 8) : (chance(rng, 2) ? EOI : SOI));
        return p;
    }
    }
}

// Field edits of the segment kinds the viewer interprets.
void edit_segment(Rng& rng, Piece& p, const std::vector<Piece>& pieces)
{
    std::string& b = p.bytes;
    if (frame_marker(p.marker)) {
        switch (below(rng, 7)) {
        case 0:
            set_byte(b, 0, interesting8(rng, 8)); // precision
            break;
        case 1:
            put16(b, 1, interesting16(rng, get16(b, 1))); // lines
            break;
        case 2:
            put16(b, 3, interesting16(rng, get16(b, 3))); // samples per line
            break;
        case 3: { // component count, with or without the components
            const uint8_t n =
                chance(rng, 2) ? static_cast<uint8_t>(below(rng, 5)) : interesting8(rng, byte_at(b, 5));
            set_byte(b, 5, n);
            // Half the time the payload follows the new count: with n = 2 a frame of 15 bytes is
            // cut to 12. Otherwise count and payload disagree. The limit of 16 keeps a large count
            // from growing the segment.
            if (chance(rng, 2) && n <= 16)
                b.resize(std::min<size_t>(b.size(), 6) + 3u * n, '\x11');
            break;
        }
        case 4:
            // The sampling bytes are at 7, 10, 13 and so on; 15 bytes hold three of them. With 8
            // bytes the division gives 0, below() returns 0 and byte 7 is changed.
            if (b.size() > 7)
                set_byte(b, 7 + 3 * below(rng, (b.size() - 6) / 3), sampling(rng));
            break;
        case 5:
            if (b.size() > 8)
                set_byte(b, 8 + 3 * below(rng, (b.size() - 6) / 3),
                         static_cast<uint8_t>(chance(rng, 2) ? below(rng, 4) : rng()));
            break;
        default: { // another frame type
            static const uint8_t markers[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6,
                                              0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCF};
            p.marker = markers[below(rng, sizeof markers)];
            break;
        }
        }
        return;
    }
    switch (p.marker) {
    case SOS:
        switch (below(rng, 5)) {
        case 0: {
            const uint8_t n = static_cast<uint8_t>(chance(rng, 2) ? below(rng, 6) : rng());
            set_byte(b, 0, n);
            // One count byte, two bytes for each component and three at the end: n = 3 makes 10
            // bytes.
            if (chance(rng, 2) && n <= 8)
                b.resize(1 + 2u * n + 3, '\0');
            break;
        }
        case 1:
            if (b.size() > 1)
                set_byte(b, 1 + 2 * below(rng, (b.size() - 1) / 2), interesting8(rng, 1));
            break;
        case 2:
            if (b.size() > 2)
                set_byte(b, 2 + 2 * below(rng, (b.size() - 1) / 2), table_selector(rng));
            break;
        case 3: // Ss, Se, Ah/Al
            // Counted from the end, so that the three are found whatever the component count says.
            if (b.size() >= 3)
                set_byte(b, b.size() - 1 - below(rng, 3), interesting8(rng, 0));
            break;
        default:
            // The new scan is complete before it is assigned, so reading `pieces`, which holds
            // `p`, is no conflict.
            p = new_scan(rng, pieces);
            break;
        }
        return;
    case DHT:
        switch (below(rng, 5)) {
        case 0:
            set_byte(b, 0, table_selector(rng));
            break;
        case 1: // one count; the symbols no longer match it
            if (b.size() > 1)
                set_byte(b, 1 + below(rng, std::min<size_t>(16, b.size() - 1)), interesting8(rng, 1));
            break;
        // The symbols follow the id byte and the 16 counts. Where the segment holds a second
        // table, the offset can also land in that one.
        case 2:
            if (b.size() > 17)
                set_byte(b, 17 + below(rng, b.size() - 17), static_cast<uint8_t>(rng()));
            break;
        case 3:
            b += huffman_table(rng, table_selector(rng));
            break;
        default:
            b = huffman_table(rng, static_cast<uint8_t>(b.empty() ? 0 : b[0]));
            break;
        }
        return;
    case DQT:
        switch (below(rng, 4)) {
        case 0:
            set_byte(b, 0,
                     static_cast<uint8_t>((chance(rng, 3) ? 0x10 : 0) | below(rng, chance(rng, 4) ? 16 : 4)));
            break;
        case 1:
            if (b.size() > 1)
                set_byte(b, 1 + below(rng, b.size() - 1), interesting8(rng, 16));
            break;
        case 2:
            b += quant_table(rng);
            break;
        default:
            b = quant_table(rng);
            break;
        }
        return;
    case DRI:
    case DNL:
        // Two bytes is the proper size; one edit in eight also resizes a payload that had it. With
        // 0 or 1 bytes left, put16 below changes nothing.
        if (b.size() < 2 || chance(rng, 8))
            b.resize(chance(rng, 2) ? 2 : below(rng, 5), '\0');
        put16(b, 0, interesting16(rng, get16(b, 0)));
        return;
    default:
        if (!b.empty())
            set_byte(b, below(rng, b.size()), static_cast<uint8_t>(rng()));
        return;
    }
}

void edit_entropy(Rng& rng, std::string& d, const std::vector<Piece>& pieces)
{
    // May equal the size, so that an insertion can also go behind the last byte.
    const size_t at = below(rng, d.size() + 1);
    switch (below(rng, 7)) {
    case 0: { // a restart marker
        const uint8_t n = static_cast<uint8_t>(below(rng, 8));
        d.insert(at, std::string{'\xFF', static_cast<char>(0xD0 + n)});
        break;
    }
    case 1:
        d.insert(at, chance(rng, 2) ? std::string{'\xFF', '\0'} : std::string(1 + below(rng, 3), '\xFF'));
        break;
    case 2: // a marker the data must not hold
        d.insert(at, std::string{'\xFF', static_cast<char>(chance(rng, 2) ? 0xC0 + below(rng, 64) : rng())});
        break;
    case 3:
        d.resize(at);
        break;
    case 4: { // data of another scan, or a part of it
        std::vector<const std::string*> others;
        // Compared by address, because `d` lies in one of these pieces; another piece with equal
        // bytes still counts.
        for (const Piece& p : pieces)
            if (p.kind == Piece::Kind::Entropy && &p.bytes != &d)
                others.push_back(&p.bytes);
        if (others.empty())
            break;
        const std::string& o = *others[below(rng, others.size())];
        const size_t from = below(rng, o.size() + 1);
        // The tail from `at` on gives way to a stretch of the other data: 100 bytes cut at 40,
        // with o of 30 bytes read from 10, end up with 40 to 60.
        d.replace(at, d.size() - at, o, from, below(rng, o.size() - from + 1));
        break;
    }
    // 0x7F instead of 0xFF for the ones, since 0xFF would start a marker; each byte therefore
    // begins with a zero bit.
    case 5: // runs of zero or one bits: long end-of-block runs, long codes
        d.insert(at, std::string(1 + below(rng, 64), chance(rng, 2) ? '\0' : '\x7F'));
        break;
    default:
        if (!d.empty()) {
            const size_t n = 1 + below(rng, 4);
            for (size_t k = 0; k < n; ++k) {
                uint8_t& c = reinterpret_cast<uint8_t&>(d[below(rng, d.size())]);
                c = static_cast<uint8_t>(c ^ (1u << below(rng, 8)));
                if (c == 0xFF)
                    c = 0xFE; // not a marker by accident
            }
        }
        break;
    }
}

// One structural change; false when it found nothing to change.
bool mutate_pieces(Rng& rng, std::vector<Piece>& pieces)
{
    // The cases below index into the list, so an empty file gets a start marker first. It stays
    // even when the change itself then fails.
    if (pieces.empty()) {
        Piece soi;
        soi.kind = Piece::Kind::Standalone;
        soi.marker = SOI;
        pieces.push_back(soi);
    }
    const size_t i = below(rng, pieces.size());
    switch (below(rng, 10)) {
    case 0: { // a length field that no longer matches the payload
        std::vector<size_t> segments;
        for (size_t k = 0; k < pieces.size(); ++k)
            if (pieces[k].kind == Piece::Kind::Segment)
                segments.push_back(k);
        if (segments.empty())
            return false;
        Piece& p = pieces[segments[below(rng, segments.size())]];
        p.length = interesting16(rng, p.length);
        return true;
    }
    case 1:
        // The inserted piece is an element of the same vector; vector::insert allows that for a
        // single element passed by reference.
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(below(rng, pieces.size() + 1)), pieces[i]);
        return true;
    case 2:
        // The last piece is never taken out, so the list does not become empty here.
        if (pieces.size() < 2)
            return false;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    case 3: {
        const size_t j = below(rng, pieces.size());
        if (i == j)
            return false;
        std::swap(pieces[i], pieces[j]);
        return true;
    }
    case 4: {
        Piece p = new_segment(rng, pieces);
        // Behind the first piece at the earliest, so a start marker at the head stays there.
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(1 + below(rng, pieces.size())), p);
        return true;
    }
    case 5:
    case 6:
    case 7: { // a field of a segment
        std::vector<size_t> segments;
        for (size_t k = 0; k < pieces.size(); ++k)
            if (pieces[k].kind == Piece::Kind::Segment)
                segments.push_back(k);
        if (segments.empty())
            return false;
        Piece& p = pieces[segments[below(rng, segments.size())]];
        edit_segment(rng, p, pieces);
        // With the length right again the edited field reaches the parser as part of its segment.
        // This also mends a length that was wrong before; case 0 is where wrong ones are made.
        fix_length(p);
        return true;
    }
    default: { // entropy data
        std::vector<size_t> data;
        for (size_t k = 0; k < pieces.size(); ++k)
            if (pieces[k].kind == Piece::Kind::Entropy)
                data.push_back(k);
        if (data.empty())
            return false;
        edit_entropy(rng, pieces[data[below(rng, data.size())]].bytes, pieces);
        return true;
    }
    }
}

// Writes everything or nothing. 0 means it did not fit and cannot mean success, as the options
// alone are three bytes. `out` may be the buffer the input came from, since both strings are
// copies.
size_t put(const std::string& options, const std::string& file, uint8_t* out, size_t max_size)
{
    if (options.size() + file.size() > max_size)
        return 0;
    std::memcpy(out, options.data(), options.size());
    std::memcpy(out + options.size(), file.data(), file.size());
    return options.size() + file.size();
}

} // namespace

// Loses nothing: joining the unchanged pieces gives back the same bytes, even for a file cut short
// or with a wrong length field.
std::vector<Piece> split_jpeg(const uint8_t* data, size_t size)
{
    std::vector<Piece> pieces;
    // Neighbouring stray bytes gather in one piece.
    auto raw = [&](uint8_t byte) {
        if (pieces.empty() || pieces.back().kind != Piece::Kind::Raw)
            pieces.push_back(Piece{});
        pieces.back().bytes.push_back(static_cast<char>(byte));
    };
    size_t at = 0;
    while (at < size) {
        // Of two 0xFF in a row only the first is stray; the second is looked at again as the
        // possible start of a marker.
        if (data[at] != 0xFF || at + 1 >= size || data[at + 1] == 0x00 || data[at + 1] == 0xFF) {
            raw(data[at++]);
            continue;
        }
        const uint8_t marker = data[at + 1];
        if (standalone(marker)) {
            Piece p;
            p.kind = Piece::Kind::Standalone;
            p.marker = marker;
            pieces.push_back(p);
            at += 2;
            continue;
        }
        // The length field itself is cut off, so the 0xFF goes to the stray bytes and the scan
        // goes on behind it.
        if (at + 4 > size) {
            raw(data[at++]);
            continue;
        }
        Piece p;
        p.kind = Piece::Kind::Segment;
        p.marker = marker;
        p.length = static_cast<uint16_t>(data[at + 2] << 8 | data[at + 3]);
        // The length is counted from its own first byte: a marker at 10 with length 4 ends at 16
        // and has two bytes of payload. Values of 0 and 1 are treated as 2 here, which keeps `end`
        // from falling before the payload, while p.length keeps the value found.
        const size_t end = std::min(size, at + 2 + std::max<size_t>(p.length, 2));
        p.bytes.assign(reinterpret_cast<const char*>(data + at + 4), end - (at + 4));
        pieces.push_back(std::move(p));
        at = end;
        if (marker == SOS) {
            // Only a scan header is followed by entropy data, and the restart markers inside it
            // stay in that piece. Elsewhere they become pieces of their own.
            const size_t stop = entropy_end(data, size, at);
            if (stop > at) {
                Piece e;
                e.kind = Piece::Kind::Entropy;
                e.bytes.assign(reinterpret_cast<const char*>(data + at), stop - at);
                pieces.push_back(std::move(e));
            }
            at = stop;
        }
    }
    return pieces;
}

std::string join_jpeg(const std::vector<Piece>& pieces)
{
    std::string out;
    for (const Piece& p : pieces) {
        switch (p.kind) {
        case Piece::Kind::Segment:
            // The stored length is written even where it disagrees with the payload; correcting it
            // here would undo the edits that falsify it.
            out.push_back('\xFF');
            out.push_back(static_cast<char>(p.marker));
            out.push_back(static_cast<char>(p.length >> 8));
            out.push_back(static_cast<char>(p.length & 0xFF));
            out += p.bytes;
            break;
        case Piece::Kind::Standalone:
            out.push_back('\xFF');
            out.push_back(static_cast<char>(p.marker));
            break;
        case Piece::Kind::Entropy:
        case Piece::Kind::Raw:
            out += p.bytes;
            break;
        }
    }
    return out;
}

// Of sixteen draws, six go to libFuzzer over the whole input, one flips an option bit, one lets
// libFuzzer change a single piece and eight change the structure. An input too short for its
// options goes to libFuzzer whole.
size_t mutate_jpeg_input(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    Rng rng(seed);
    // Half the time libFuzzer's own mutations (they know the dictionary and
    // the comparisons the viewer made), over the whole input or one piece.
    const unsigned what = static_cast<unsigned>(below(rng, 16));
    if (what < 6 || size < OPTION_BYTES)
        return LLVMFuzzerMutate(data, size, max_size);
    std::string options(reinterpret_cast<const char*>(data), OPTION_BYTES);
    if (what == 6) {
        options[below(rng, OPTION_BYTES)] ^= static_cast<char>(1u << below(rng, 8));
        std::memcpy(data, options.data(), OPTION_BYTES);
        return size;
    }
    std::vector<Piece> pieces = split_jpeg(data + OPTION_BYTES, size - OPTION_BYTES);
    if (what == 7 && !pieces.empty()) {
        Piece& p = pieces[below(rng, pieces.size())];
        if (p.kind != Piece::Kind::Standalone && !p.bytes.empty()) {
            std::string& b = p.bytes;
            const size_t before = b.size();
            // Room to grow for the mutation in place: 10 bytes get 36. 0xFFFD is the longest
            // payload a length field can describe, and the outer max keeps a longer one from being
            // cut.
            b.resize(std::max<size_t>(before, std::min<size_t>(before * 2 + 16, 0xFFFD)));
            b.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(b.data()), before, b.size()));
            if (p.kind == Piece::Kind::Segment)
                fix_length(p);
        }
    } else {
        const int changes = 1 + static_cast<int>(below(rng, 3));
        // A failed change costs one of the eight tries, so the loop ends even when the file has
        // nothing that fits the draws.
        for (int k = 0, tries = 0; k < changes && tries < 8; ++tries)
            k += mutate_pieces(rng, pieces) ? 1 : 0;
    }
    const size_t n = put(options, join_jpeg(pieces), data, max_size);
    // When the result is too large, put() has not touched `data`, so libFuzzer still gets the
    // input as it came.
    return n != 0 ? n : LLVMFuzzerMutate(data, size, max_size);
}

// Returns 0, for no result, when an input lacks its option bytes or any file data, or when the
// joined file is larger than `out`. The options come whole from one of the two.
size_t cross_jpeg_inputs(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2, uint8_t* out,
                         size_t max_out_size, unsigned int seed)
{
    Rng rng(seed);
    if (size1 < OPTION_BYTES || size2 < OPTION_BYTES)
        return 0;
    std::string options(reinterpret_cast<const char*>(chance(rng, 2) ? data1 : data2), OPTION_BYTES);
    std::vector<Piece> a = split_jpeg(data1 + OPTION_BYTES, size1 - OPTION_BYTES);
    std::vector<Piece> b = split_jpeg(data2 + OPTION_BYTES, size2 - OPTION_BYTES);
    if (a.empty() || b.empty())
        return 0;
    switch (below(rng, 3)) {
    case 0: { // a piece of the second in place of one of the same kind (and marker)
        const Piece& from = b[below(rng, b.size())];
        std::vector<size_t> same;
        for (size_t k = 0; k < a.size(); ++k)
            if (a[k].kind == from.kind && a[k].marker == from.marker)
                same.push_back(k);
        // With no piece of that kind and marker in the first file, the second's piece is added at
        // a random place instead.
        if (same.empty())
            a.insert(a.begin() + static_cast<std::ptrdiff_t>(below(rng, a.size() + 1)), from);
        else
            a[same[below(rng, same.size())]] = from;
        break;
    }
    case 1: { // the head of the first, the tail of the second
        // cut_a may be 0 or take the whole first file, while cut_b leaves at least one piece of
        // the second: 4 pieces of the first and the last 2 of 8 make 6.
        const size_t cut_a = below(rng, a.size() + 1), cut_b = below(rng, b.size());
        a.resize(cut_a);
        a.insert(a.end(), b.begin() + static_cast<std::ptrdiff_t>(cut_b), b.end());
        break;
    }
    default: // the second file after the first (two pictures, -y)
        a.insert(a.end(), b.begin(), b.end());
        break;
    }
    return put(options, join_jpeg(a), out, max_out_size);
}

} // namespace fuzz
