#include "decoder/colour.h"

#include "driver/program_state.h"

namespace {

inline void store(uint8_t* out, Rgb pixel)
{
    out[0] = pixel.red;
    out[1] = pixel.green;
    out[2] = pixel.blue;
}

inline void store_grey(uint8_t* out, uint8_t value)
{
    out[0] = value;
    out[1] = value;
    out[2] = value;
}

// Offset of sample (row, column) of a component within its plane of 16
// blocks, block (h, v) being block 4h + v.
inline uint16_t column_offset(uint16_t column)
{
    return static_cast<uint16_t>(256 * (column >> 3) + (column & 7));
}
inline uint16_t row_offset(uint16_t row)
{
    return static_cast<uint16_t>(64 * (row >> 3) + 8 * (row & 7));
}

// Column offsets of every pixel of an MCU row for one component.
struct ColumnMap {
    uint16_t offset[32];
};

inline void build_column_map(ColumnMap& map, uint16_t hc, uint16_t hmax)
{
    for (uint16_t p = 0; p < 8 * hmax; ++p)
        map.offset[p] = column_offset(sample_column(p, hc, hmax));
}

inline uint8_t* line(uint16_t r, int16_t x)
{
    return g_state.lines.rows[r] + 3 * x;
}

} // namespace

void convert_mcu(int16_t x)
{
    const FrameHeader& frame = g_state.frame;
    uint16_t hmax = frame.max_h, vmax = frame.max_v;
    ColumnMap maps[3];
    for (int c = 0; c < 3; ++c)
        build_column_map(maps[c], frame.components[c].h, hmax);
    const int16_t* y_plane = g_state.mcu.blocks[0][0];
    const int16_t* cb_plane = g_state.mcu.blocks[1][0];
    const int16_t* cr_plane = g_state.mcu.blocks[2][0];
    for (uint16_t r = 0; r < 8 * vmax; ++r) {
        const int16_t* y_row = y_plane + row_offset(sample_row(r, frame.components[0].v, vmax));
        const int16_t* cb_row = cb_plane + row_offset(sample_row(r, frame.components[1].v, vmax));
        const int16_t* cr_row = cr_plane + row_offset(sample_row(r, frame.components[2].v, vmax));
        uint8_t* out = line(r, x);
        for (uint16_t p = 0; p < 8 * hmax; ++p, out += 3)
            store(out, colour_pixel(y_row[maps[0].offset[p]], cb_row[maps[1].offset[p]],
                                    cr_row[maps[2].offset[p]]));
    }
}

void convert_mcu_11(int16_t x)
{
    const int16_t* y = g_state.mcu.blocks[0][0];
    const int16_t* cb = g_state.mcu.blocks[1][0];
    const int16_t* cr = g_state.mcu.blocks[2][0];
    for (uint16_t r = 0; r < 8; ++r) {
        uint8_t* out = line(r, x);
        for (int c = 0; c < 8; ++c, out += 3)
            store(out, colour_pixel(y[8 * r + c], cb[8 * r + c], cr[8 * r + c]));
    }
}

void convert_mcu_21(int16_t x)
{
    const int16_t* y_left = g_state.mcu.blocks[0][0];
    const int16_t* y_right = g_state.mcu.blocks[0][4];
    const int16_t* cb = g_state.mcu.blocks[1][0];
    const int16_t* cr = g_state.mcu.blocks[2][0];
    for (uint16_t r = 0; r < 8; ++r) {
        uint8_t* out = line(r, x);
        for (int c = 0; c < 8; ++c, out += 6) {
            ChromaTerms terms = chroma_terms(cb[8 * r + c], cr[8 * r + c]);
            const int16_t* y = c < 4 ? y_left + 8 * r + 2 * c : y_right + 8 * r + 2 * (c - 4);
            store(out, colour_pixel(luma_quarter(y[0]), terms));
            store(out + 3, colour_pixel(luma_quarter(y[1]), terms));
        }
    }
}

void convert_mcu_22(int16_t x)
{
    const int16_t* cb = g_state.mcu.blocks[1][0];
    const int16_t* cr = g_state.mcu.blocks[2][0];
    for (uint16_t r = 0; r < 16; ++r) {
        const int16_t* y_left = g_state.mcu.blocks[0][r >> 3] + 8 * (r & 7);
        const int16_t* y_right = g_state.mcu.blocks[0][4 + (r >> 3)] + 8 * (r & 7);
        const int16_t* cb_row = cb + 8 * (r >> 1);
        const int16_t* cr_row = cr + 8 * (r >> 1);
        uint8_t* out = line(r, x);
        for (int c = 0; c < 8; ++c, out += 6) {
            ChromaTerms terms = chroma_terms(cb_row[c], cr_row[c]);
            const int16_t* y = c < 4 ? y_left + 2 * c : y_right + 2 * (c - 4);
            store(out, colour_pixel(luma_quarter(y[0]), terms));
            store(out + 3, colour_pixel(luma_quarter(y[1]), terms));
        }
    }
}

void convert_mcu_gray(int16_t x)
{
    const FrameHeader& frame = g_state.frame;
    uint16_t hmax = frame.max_h, vmax = frame.max_v;
    ColumnMap map;
    build_column_map(map, frame.components[0].h, hmax);
    const int16_t* y_plane = g_state.mcu.blocks[0][0];
    for (uint16_t r = 0; r < 8 * vmax; ++r) {
        const int16_t* y_row = y_plane + row_offset(sample_row(r, frame.components[0].v, vmax));
        uint8_t* out = line(r, x);
        for (uint16_t p = 0; p < 8 * hmax; ++p, out += 3)
            store_grey(out, grey_byte(y_row[map.offset[p]]));
    }
}

void convert_mcu_gray_full(int16_t x)
{
    uint16_t hmax = g_state.frame.max_h, vmax = g_state.frame.max_v;
    for (uint16_t r = 0; r < 8 * vmax; ++r) {
        uint8_t* out = line(r, x);
        for (uint16_t j = 0; j < hmax; ++j) {
            const int16_t* y = g_state.mcu.blocks[0][4 * j + (r >> 3)] + 8 * (r & 7);
            for (int c = 0; c < 8; ++c, out += 3)
                store_grey(out, grey_byte(y[c]));
        }
    }
}

void convert_mcu_eighth(int16_t x)
{
    const FrameHeader& frame = g_state.frame;
    uint16_t hmax = frame.max_h, vmax = frame.max_v;
    for (uint16_t r = 0; r < vmax; ++r) {
        uint8_t* out = line(r, static_cast<int16_t>(x / 8));
        for (uint16_t j = 0; j < hmax; ++j, out += 3) {
            int16_t samples[3];
            for (int c = 0; c < 3; ++c) {
                const ComponentSpec& component = frame.components[c];
                uint16_t block = static_cast<uint16_t>(4 * sample_column(j, component.h, hmax) +
                                                       sample_row(r, component.v, vmax));
                samples[c] = g_state.mcu.blocks[c][block][0];
            }
            store(out, colour_pixel(samples[0], samples[1], samples[2]));
        }
    }
}

void convert_block_gray(int16_t x)
{
    const FrameHeader& frame = g_state.frame;
    uint16_t hmax = frame.max_h, vmax = frame.max_v;
    const ComponentSpec& component = frame.components[0];
    for (uint16_t r = 0; r < vmax; ++r) {
        uint8_t* out = line(r, static_cast<int16_t>(x / 8));
        for (uint16_t j = 0; j < hmax; ++j, out += 3) {
            uint16_t block = static_cast<uint16_t>(4 * sample_column(j, component.h, hmax) +
                                                   sample_row(r, component.v, vmax));
            store_grey(out, grey_byte(g_state.mcu.blocks[0][block][0]));
        }
    }
}
