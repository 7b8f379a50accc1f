// A re-encoding as bytes, for the web page: there the lossless re-encoding
// (with libjpeg-turbo) lives in a module of its own (web/reencoder.cpp),
// which the page fetches only for a file that needs it, and its result
// reaches the viewer's module through the page's script in this form: eleven 32-bit
// little-endian numbers, then the warning, the failure and the bytes, each
// after its 32-bit length.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/reencode.h"

namespace host {

inline void put_wire32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> reencoding_to_wire(const Reencoding& r)
{
    std::vector<uint8_t> out;
    const JpegHeader& h = r.header;
    for (int v : {static_cast<int>(h.kind), h.frame_marker, h.precision, h.width, h.height, h.components,
                  h.orientation, h.max_h_sampling})
        put_wire32(out, static_cast<uint32_t>(v));
    put_wire32(out, (r.changed ? 1u : 0u) | (r.reencoded ? 2u : 0u) | (r.damaged ? 4u : 0u));
    put_wire32(out, static_cast<uint32_t>(r.orientation_applied));
    put_wire32(out, static_cast<uint32_t>(r.trimmed_columns));
    put_wire32(out, static_cast<uint32_t>(r.trimmed_rows));
    for (const std::string* s : {&r.warning, &r.failure}) {
        put_wire32(out, static_cast<uint32_t>(s->size()));
        out.insert(out.end(), s->begin(), s->end());
    }
    put_wire32(out, static_cast<uint32_t>(r.bytes.size()));
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

// The re-encoding the bytes hold, or nothing where they are not one.
inline std::optional<Reencoding> reencoding_from_wire(std::span<const uint8_t> in)
{
    size_t at = 0;
    auto get32 = [&](uint32_t& v) {
        if (in.size() - at < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
        at += 4;
        return true;
    };
    auto get_bytes = [&](auto& into) {
        uint32_t size;
        if (!get32(size) || in.size() - at < size)
            return false;
        into.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                    in.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        return true;
    };
    uint32_t v[12];
    for (uint32_t& x : v)
        if (!get32(x))
            return std::nullopt;
    if (v[0] > static_cast<uint32_t>(JpegKind::other))
        return std::nullopt;
    Reencoding r;
    r.header.kind = static_cast<JpegKind>(v[0]);
    r.header.frame_marker = static_cast<int>(v[1]);
    r.header.precision = static_cast<int>(v[2]);
    r.header.width = static_cast<int>(v[3]);
    r.header.height = static_cast<int>(v[4]);
    r.header.components = static_cast<int>(v[5]);
    r.header.orientation = static_cast<int>(v[6]);
    r.header.max_h_sampling = static_cast<int>(v[7]);
    r.changed = v[8] & 1;
    r.reencoded = v[8] & 2;
    r.damaged = v[8] & 4;
    r.orientation_applied = static_cast<int>(v[9]);
    r.trimmed_columns = static_cast<int>(v[10]);
    r.trimmed_rows = static_cast<int>(v[11]);
    if (!get_bytes(r.warning) || !get_bytes(r.failure) || !get_bytes(r.bytes) || at != in.size())
        return std::nullopt;
    return r;
}

} // namespace host
