/*
 * Parses the JPEG frame and scan header segments into g_state, checking each field that later
 * serves as a table index or sampling factor. The frame header has to be read first: the scan
 * header looks up its component ids in the frame's list and takes the quantizer numbers from
 * there. Both go through the one segment buffer, so the values are copied out into g_state.frame
 * and g_state.scan. Values out of range go to fatal with a message.
 */
#include "parser/frame_header.h"

#include "core/byte_input.h"
#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"

// T.81 B.2.2.
void read_frame_header(int16_t extended)
{
    // The length word counts its own two bytes. A length of 0 or 1 wraps to 65534 or 65535 here,
    // so the upper limit below catches it too.
    uint16_t n = static_cast<uint16_t>(read_word() - 2);
    if (n > 4096)
        fatal(msg::sof_too_long, n);
    read_segment(static_cast<int16_t>(n));
    // A segment shorter than 6 + 3 x Nf leaves the later fields to what the
    // buffer held before; they are checked like any others.
    const uint8_t* data = g_state.segment.data;
    const uint8_t precision = data[0]; // P
    // Only 8-bit samples are accepted in either kind of frame; `extended` merely selects the
    // message.
    if (precision != 8) {
        if (extended)
            fatal(msg::twelve_bit_unsupported);
        fatal(msg::bad_precision, precision);
    }

    FrameHeader& frame = g_state.frame;
    // Sizes are kept signed, so 32768 and above turn negative (40000 becomes -25536) and fail the
    // same test as zero.
    frame.height = static_cast<int16_t>(word_at(data + 1)); // Y
    frame.width = static_cast<int16_t>(word_at(data + 3));  // X
    if (frame.height <= 0 || frame.width <= 0)
        fatal(msg::bad_picture_size, frame.width, frame.height);
    frame.component_count = data[5]; // Nf
    if (frame.component_count > 4)
        fatal(msg::too_many_components, frame.component_count);

    uint16_t max_h = 0;
    uint16_t max_v = 0;
    for (uint16_t i = 0; i < frame.component_count; ++i) {
        const uint8_t* bytes = data + 6 + 3 * i;
        ComponentSpec& c = frame.components[i];
        c.id = bytes[0];          // Ci
        // One byte holds both factors: 0x21 gives h = 2 and v = 1.
        c.h = bytes[1] >> 4;      // Hi
        c.v = bytes[1] & 15;      // Vi
        c.quant_table = bytes[2]; // Tqi
        if (c.h < 1 || c.h > 4)
            fatal(msg::bad_h_sampling, c.h);
        if (c.v < 1 || c.v > 4)
            fatal(msg::bad_v_sampling, c.v);
        // read_scan_header indexes quant_tables with this number without testing its range again,
        // so the limit has to hold from here on.
        if (c.quant_table > 3)
            fatal(msg::bad_quant_id, c.quant_table);
        if (c.h > max_h)
            max_h = c.h;
        if (c.v > max_v)
            max_v = c.v;
    }
    // The maxima set the MCU size for the output code: max_v = 2 makes rows of 16 lines.
    frame.max_h = max_h;
    frame.max_v = max_v;

    const int16_t detail = g_state.settings.detail_level;
    if (detail < 2) {
        print(msg::picture_size, frame.width, frame.height);
    } else {
        print(extended ? msg::trace_sof1 : msg::trace_sof0);
        print(msg::trace_frame_size, frame.width, frame.height);
        print(msg::trace_component_count, frame.component_count);
    }
    if (detail >= 3) {
        for (uint16_t i = 0; i < frame.component_count; ++i) {
            const ComponentSpec& c = frame.components[i];
            print(msg::trace_frame_component, c.id, c.quant_table, c.h, c.v);
        }
        print(msg::trace_max_sampling, frame.max_h, frame.max_v);
    }
    g_state.scan_pending = 1;
}

// T.81 B.2.3.
void read_scan_header()
{
    uint16_t n = static_cast<uint16_t>(read_word() - 2);
    if (n > 4096)
        fatal(msg::sos_too_long, n);
    read_segment(static_cast<int16_t>(n));
    const uint8_t* data = g_state.segment.data;
    ScanHeader& scan = g_state.scan;
    g_state.scan_pending = 0;
    scan.component_count = data[0]; // Ns
    // A scan of no component would leave its tables unchecked and unused.
    if (scan.component_count == 0 || scan.component_count > 4)
        fatal(msg::too_many_scans, scan.component_count);

    // Ss, Se, Ah and Al after the list are not needed for sequential scans.
    for (uint16_t j = 0; j < scan.component_count; ++j) {
        const uint8_t* bytes = data + 1 + 2 * j;
        ScanComponent& s = scan.components[j];
        s.id = bytes[0];            // Csj
        s.dc_table = bytes[1] >> 4; // Tdj
        s.ac_table = bytes[1] & 15; // Taj
        // Only tables 0 and 1 of each class can ever be defined.
        if (s.dc_table > 1 || !g_state.dc_huffman_tables[s.dc_table].defined)
            fatal(msg::undefined_dc_table, s.dc_table);
        if (s.ac_table > 1 || !g_state.ac_huffman_tables[s.ac_table].defined)
            fatal(msg::undefined_ac_table, s.ac_table);
        // The index is stored beside the id because block output reaches the component's sampling
        // factors through it.
        int16_t index = find_component(s.id);
        if (index < 0)
            fatal(msg::undefined_component, s.id);
        s.component_index = static_cast<uint16_t>(index);
        // Whether the table exists is tested only now, since JPEG lets quantization tables arrive
        // between the frame and scan headers.
        uint16_t quant_table = g_state.frame.components[index].quant_table;
        if (!g_state.quant_tables[quant_table].defined)
            fatal(msg::undefined_quant_table, quant_table);
    }

    const int16_t detail = g_state.settings.detail_level;
    if (detail >= 2)
        print(msg::trace_sos);
    if (detail >= 3) {
        print(msg::trace_scan_count, scan.component_count);
        for (uint16_t j = 0; j < scan.component_count; ++j) {
            const ScanComponent& s = scan.components[j];
            print(msg::trace_scan_component, s.id, s.dc_table, s.ac_table);
        }
    }
}

// Linear search by id, not by position. With duplicate ids the first entry wins; -1 means that the
// frame has no such component, which callers must test before indexing.
int16_t find_component(uint16_t id)
{
    const FrameHeader& frame = g_state.frame;
    for (uint16_t i = 0; i < frame.component_count; ++i)
        if (frame.components[i].id == id)
            return static_cast<int16_t>(i);
    return -1;
}
