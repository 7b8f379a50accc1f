#include "parser/markers.h"

#include <cstring>

#include "core/byte_input.h"
#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "decoder/huffman_tables.h"
#include "decoder/quant_tables.h"

namespace {

// Parameter bytes of the segment whose length field comes next: the length
// minus 2 in unsigned 16 bits, so that a length of 0 or 1 reads as over-long.
uint16_t parameter_length()
{
    return static_cast<uint16_t>(read_word() - 2);
}

// APPn and COM keep the first 4096 bytes of a segment of any length.
void read_segment_head(uint16_t n)
{
    if (n <= 4096) {
        read_segment(static_cast<int16_t>(n));
        return;
    }
    read_segment(4096);
    skip_bytes(static_cast<uint16_t>(n - 4096));
}

// SOFn, RSTn, SOI, EOI and SOS: the caller decides what follows them.
bool is_callers_marker(uint8_t m)
{
    if (m >= 0xC0 && m <= 0xCF)
        return m != 0xC4 && m != 0xC8 && m != 0xCC; // DHT, JPG, DAC
    return m >= 0xD0 && m <= 0xDA;
}

} // namespace

// SOI: skips to a 0xFF, over the fill bytes, and looks at the code.
void find_start_of_image()
{
    for (;;) {
        if (read_byte() != 0xFF)
            continue;
        uint8_t m;
        do
            m = read_byte();
        while (m == 0xFF);
        if (m == 0xD8)
            return;
    }
}

// The same search where the end of the file is an answer: false there.
bool find_next_start_of_image()
{
    for (;;) {
        int16_t b = read_byte_or_end();
        if (b < 0)
            return false;
        if (b != 0xFF)
            continue;
        do
            b = read_byte_or_end();
        while (b == 0xFF);
        if (b < 0)
            return false;
        if (b == 0xD8)
            return true;
    }
}

uint16_t read_marker_segment()
{
    for (;;) {
        // Anything before a 0xFF is skipped, including the rest of a scan.
        uint8_t m = read_byte();
        if (m != 0xFF)
            continue;
        do
            m = read_byte();
        while (m == 0xFF);

        if (is_callers_marker(m))
            return m;
        switch (m) {
        case 0x00: // stuffed zero, not a marker
            break;
        case 0xC4:
            read_huffman_tables();
            break;
        case 0xDB:
            read_quant_tables();
            break;
        case 0xDC:
            read_dnl();
            break;
        case 0xDD:
            read_dri();
            break;
        case 0xE0:
            read_app0();
            break;
        case 0xFE:
            read_comment();
            break;
        default:
            if (m >= 0xE1 && m <= 0xEF) {
                skip_app_segment();
                break;
            }
            // 0x01-0xBF, JPG, DAC, DHP, EXP and JPGn.
            fatal(msg::uninterpretable_marker, m);
        }
    }
}

// T.81 B.2.5: the number of lines, when the frame header left it open.
void read_dnl()
{
    uint16_t n = parameter_length();
    if (n > 4096)
        fatal(msg::dnl_too_long, n);
    read_segment(static_cast<int16_t>(n));
    FrameHeader& frame = g_state.frame;
    frame.height = static_cast<int16_t>(word_at(g_state.segment.data)); // NL
    // Before the scan the number of lines is the picture's height, and it is
    // held to what the frame header would accept. After the scan it only
    // counts towards the next picture's place.
    if (g_state.scan_pending && frame.height <= 0)
        fatal(msg::bad_picture_size, frame.width, frame.height);
    if (g_state.settings.detail_level >= 2)
        print(msg::trace_dnl, n);
    if (g_state.settings.detail_level >= 3)
        print(msg::trace_corrected_size, frame.width, frame.height);
}

// T.81 B.2.4.4: restart interval, in MCUs; 0 turns restart markers off.
void read_dri()
{
    uint16_t n = parameter_length();
    if (n > 4096)
        fatal(msg::dri_too_long, n);
    read_segment(static_cast<int16_t>(n));
    g_state.restart_interval = word_at(g_state.segment.data); // Ri
    // MCUs until the first marker; the decoder restarts when it reaches 0.
    g_state.restart_countdown = g_state.restart_interval;
    if (g_state.settings.detail_level >= 2)
        print(msg::trace_dri, n);
    if (g_state.settings.detail_level >= 3)
        print(msg::trace_interval, static_cast<int16_t>(g_state.restart_interval));
}

void read_app0()
{
    uint16_t n = parameter_length();
    read_segment_head(n);
    if (g_state.settings.detail_level >= 2)
        print(msg::trace_app0, n);
    if (g_state.settings.detail_level < 3)
        return;
    const uint8_t* data = g_state.segment.data;
    if (std::memcmp(data, "JFIF", 5) == 0)
        print(msg::trace_jfif_version, data[5], data[6]);
    else
        print(msg::trace_not_jfif);
}

void skip_app_segment()
{
    read_segment_head(parameter_length());
}

void read_comment()
{
    uint16_t n = parameter_length();
    char* text = reinterpret_cast<char*>(g_state.segment.data);
    uint16_t kept;
    if (n < 4096) {
        read_segment(static_cast<int16_t>(n));
        kept = n;
    } else {
        read_segment(4096);
        kept = 4095;
        skip_bytes(static_cast<uint16_t>(n - 4096));
    }
    text[kept] = '\0';
    // The DOS end-of-text mark ends the comment.
    if (char* eof_mark = static_cast<char*>(std::memchr(text, 0x1A, kept)))
        *eof_mark = '\0';
    if (g_state.settings.detail_level < 2) {
        print(msg::comment, text);
    } else {
        print(msg::trace_com, n);
        print(msg::trace_comment_text, text);
    }
}
